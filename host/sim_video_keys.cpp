// Names of the host key codes, shared by the video window library and the
// keyboard model's traces (both forms of the library: with and without video).

#include <cstdio>

#include "host/sim_video.h"

static const char *const key_names[SIM_KEY_COUNT] = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "BACKQUOTE", "MINUS", "EQUALS", "LEFT_BRACKET", "RIGHT_BRACKET", "SEMICOLON",
    "SINGLE_QUOTE", "BACKSLASH", "LEFT_BACKSLASH", "COMMA", "PERIOD", "SLASH",
    "PRINT", "SCRL_LOCK", "PAUSE", "ESC", "BACKSPACE", "TAB", "ENTER", "SPACE",
    "INSERT", "DELETE", "HOME", "END", "PAGE_UP", "PAGE_DOWN", "UP", "DOWN",
    "LEFT", "RIGHT", "CAPS_LOCK", "NUM_LOCK",
    "ALT_L", "ALT_R", "CTRL_L", "CTRL_R", "SHIFT_L", "SHIFT_R", "WIN_L", "WIN_R", "MENU",
    "KP_ADD", "KP_SUBTRACT", "KP_END", "KP_DOWN", "KP_PAGE_DOWN", "KP_LEFT",
    "KP_RIGHT", "KP_HOME", "KP_UP", "KP_PAGE_UP", "KP_INSERT", "KP_DELETE",
    "KP_5", "KP_ENTER", "KP_MULTIPLY", "KP_DIVIDE",
};

const char *vid_key_name(uint32_t key)
{
    static thread_local char text[40];
    if (key < SIM_KEY_COUNT)
        snprintf(text, sizeof text, "SIM_KEY_%s", key_names[key]);
    else
        snprintf(text, sizeof text, "UNKNOWN KEY: %u", key);
    return text;
}
