// The video window on SDL2.
//
// Two threads share this state.  The process's main thread owns SDL: it runs
// the process loop (vid_process_main), which enters the window loop
// (vid_thread) while a window is open, and the input handlers.  The
// simulator thread calls every vid_ routine and reaches the window only by
// posting SDL user events; what it hands over with an event (pixel copies,
// cursor objects) belongs to the receiver.  Input comes back through the two
// rings of sim_video_ring.cpp, each locked by a semaphore that the window side
// waits for and the simulator side only tries, so polling never blocks the
// simulator.

#include <SDL.h>

#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>

#include "framework/scp.h"
#include "framework/sim_machine.h"
#include "framework/sim_output.h"
#include "host/sim_video_private.h"

// ---------------------------------------------------------------------------
// State

std::atomic<int32_t> vid_active{0};
// Written by vid_open before it posts EVENT_OPEN and then read by the window loop and the input
// handlers. It is a plain integer, so a change while the window is open would race with those
// readers.
int32_t vid_flags = 0;
const char *const vid_release_key = "Ctrl-Right-Shift";

namespace {

// User event codes.
enum : int32_t {
    // The codes travel in SDL_UserEvent.code. EVENT_DRAW carries two malloc blocks and
    // EVENT_CURSOR a cursor object plus a flag; the other codes are posted without a payload. A
    // new code with a payload needs a branch in free_event_payload, and a new code also needs a
    // case in both process_loop and handle_window_user_event.
    EVENT_REFRESH = 1,
    EVENT_CLOSE = 2,
    EVENT_CURSOR = 3,
    EVENT_WARP = 4,
    EVENT_DRAW = 5,
    EVENT_SHOW = 6,
    EVENT_OPEN = 7,
    EVENT_SIMULATOR_ENDED = 8,
    EVENT_SCREENSHOT = 9,
    EVENT_BEEP = 10,
};

// Must differ from every status a handler can return, because wait_for_result keeps sleeping for
// as long as it reads this value.
constexpr sim_status RESULT_PENDING = -1;
constexpr size_t TITLE_SIZE = 128;
constexpr size_t CAPTURED_TITLE_LENGTH = 149;

// Set by vid_thread once window, renderer and texture exist, and cleared when its loop has ended.
// vid_open waits for the first change and vid_close for the second, so this word, unlike
// vid_active, tells what the window side has really done.
std::atomic<int32_t> vid_ready{0};
int32_t vid_width = 0, vid_height = 0;
// Set by vid_open and cleared by vid_close, while the window side reads it for messages. Callers
// load it once into a local and test that copy, because it can become null between two loads.
std::atomic<DEVICE *> vid_dev{nullptr};
// Changed by the input handlers on the window side; vid_open resets it. The simulator side reads
// it in vid_set_cursor_position to leave a captured pointer alone.
std::atomic<int32_t> vid_mouse_captured{0};
std::atomic<int32_t> vid_cursor_visible{0};
// The place where the machine last put its cursor, not where the host pointer is. Without capture,
// mouse motion is measured from this point.
std::atomic<int32_t> vid_cursor_x{0}, vid_cursor_y{0};

char vid_title[TITLE_SIZE];
// Window, renderer and texture are created, used and destroyed on the process thread. The
// simulator side reaches them by posting events, and destroy_window sets them back to null so that
// the report and screenshot code can test them.
SDL_Window *vid_window = nullptr;
SDL_Renderer *vid_renderer = nullptr;
SDL_Texture *vid_texture = nullptr;
Uint32 vid_window_id = 0;
SDL_Cursor *vid_cursor = nullptr;
// Allocated when the first window opens and kept for later ones. It is atomic because vid_map_rgb
// reads it on the simulator thread while vid_thread may be storing it.
std::atomic<SDL_PixelFormat *> vid_format{nullptr};

// Down state by scancode, handed to vid_key_state to turn a press or release into the state that
// is queued. It is used on the window side and cleared for each new window.
int32_t vid_key_down[VID_SCANCODE_COUNT];
int32_t vid_mouse_b1 = 0, vid_mouse_b2 = 0, vid_mouse_b3 = 0;

VID_KEY_RING vid_key_ring;
// A semaphore with a count of one, used as a mutex for the ring above it. It exists from vid_open
// to vid_close and is null otherwise, which the poll routines test for.
SDL_sem *vid_key_lock = nullptr;
VID_MOUSE_RING vid_mouse_ring;
SDL_sem *vid_mouse_lock = nullptr;

// SHOW VIDEO and SCREENSHOT hand-overs: the caller fills them in and waits
// for the result word to leave RESULT_PENDING.
struct SHOW_REQUEST {
    FILE *st;
    UNIT *uptr;
    int32_t val;
    const void *desc;
};
// There is one slot and no lock: the caller stays blocked in vid_show until the answer is stored,
// so the process thread can read the fields without their changing. Two callers at once would
// overwrite each other.
SHOW_REQUEST vid_show_request;
std::atomic<sim_status> vid_show_result{SCPE_OK};
std::string vid_screenshot_name;
std::atomic<sim_status> vid_screenshot_result{SCPE_OK};

VID_BEEP vid_beep_tone;
SDL_AudioDeviceID vid_audio_device = 0;

// Filled in completely by vid_process_main before the simulator thread is created, so that thread
// can read it without a lock.
struct SIMULATOR_START {
    int argc;
    char **argv;
    int (*simulator_main)(int, char *[]);
    sigset_t signal_mask;   // the mask the simulator thread runs with
};
SIMULATOR_START vid_start;

// ---------------------------------------------------------------------------
// Messages

DEVICE *current_device()
{
    return vid_dev.load();
}

// The device's display name for messages, or fallback without a device.
const char *device_label(const char *fallback = "")
{
    DEVICE *dev = current_device();
    return dev ? device_display_name(dev) : fallback;
}

// A debug line of the library under any of the bits of mask.
__attribute__((format(printf, 2, 3))) void vid_debug(uint32_t mask, const char *fmt, ...)
{
    DEVICE *dev = current_device();
    if (!dev || !dbg_wanted(mask, dev))
        return;
    // The message carries just those bits of mask that are also enabled in the device, so a line
    // offered under several categories is labelled with the active ones.
    va_list args;
    va_start(args, fmt);
    dbg_vprint(mask & dev->debug_mask, dev, nullptr, fmt, args);
    va_end(args);
}

constexpr uint32_t DEBUG_OPEN_CLOSE = VVIDEO | VKEY | VMOUSE;
constexpr uint32_t DEBUG_LIFECYCLE = VVIDEO | VKEY | VMOUSE | VCURSOR;

// ---------------------------------------------------------------------------
// Posting user events

bool post_event(int32_t code, void *data1 = nullptr, void *data2 = nullptr)
{
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = SDL_USEREVENT;
    ev.user.code = code;
    ev.user.data1 = data1;
    ev.user.data2 = data2;
    // SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a negative
    // value on failure. On false nothing was queued, so a payload still belongs to the caller, who
    // has to free it.
    return SDL_PushEvent(&ev) > 0;
}

// Close, the simulator's end, SHOW VIDEO, SCREENSHOT and the bell must
// arrive: they are posted again every 10 ms until the queue takes them.
void post_event_until_taken(int32_t code)
{
    while (!post_event(code))
        SDL_Delay(10);
}

// Waits in steps of ms until the result word leaves RESULT_PENDING.
sim_status wait_for_result(std::atomic<sim_status> &result, Uint32 ms)
{
    sim_status st;
    while ((st = result.load()) == RESULT_PENDING)
        SDL_Delay(ms);
    return st;
}

// Allocated with malloc by vid_draw and released with free by whoever consumes the event, so it
// has to stay a plain struct without constructors or destructors.
struct DRAW_RECT {
    int32_t x, y, w, h;
};

// What a user event still carries when nobody will use it.
void free_event_payload(const SDL_UserEvent &ev)
{
    // The way of freeing matches the way vid_draw and vid_set_cursor allocate. For a cursor event
    // data2 is the visible flag in pointer form, not memory, and must not be freed.
    if (ev.code == EVENT_DRAW) {
        free(ev.data1);
        free(ev.data2);
    } else if (ev.code == EVENT_CURSOR && ev.data1) {
        SDL_FreeCursor(static_cast<SDL_Cursor *>(ev.data1));
    }
}

// ---------------------------------------------------------------------------
// Key map: SDL key symbol to SIM_KEY_ code

struct KEY_MAP_ROW {
    SDL_Keycode sym;
    uint32_t key;
};

// Searched from the top for keys outside the digit and letter ranges. The keypad digits go to
// codes named after their navigation function whatever Num Lock says: SDLK_KP_7 becomes
// SIM_KEY_KP_HOME.
const KEY_MAP_ROW key_map[] = {
    {SDLK_F1, SIM_KEY_F1}, {SDLK_F2, SIM_KEY_F2}, {SDLK_F3, SIM_KEY_F3},
    {SDLK_F4, SIM_KEY_F4}, {SDLK_F5, SIM_KEY_F5}, {SDLK_F6, SIM_KEY_F6},
    {SDLK_F7, SIM_KEY_F7}, {SDLK_F8, SIM_KEY_F8}, {SDLK_F9, SIM_KEY_F9},
    {SDLK_F10, SIM_KEY_F10}, {SDLK_F11, SIM_KEY_F11}, {SDLK_F12, SIM_KEY_F12},
    {SDLK_BACKQUOTE, SIM_KEY_BACKQUOTE}, {SDLK_MINUS, SIM_KEY_MINUS},
    {SDLK_EQUALS, SIM_KEY_EQUALS}, {SDLK_LEFTBRACKET, SIM_KEY_LEFT_BRACKET},
    {SDLK_RIGHTBRACKET, SIM_KEY_RIGHT_BRACKET}, {SDLK_SEMICOLON, SIM_KEY_SEMICOLON},
    {SDLK_QUOTE, SIM_KEY_SINGLE_QUOTE}, {SDLK_BACKSLASH, SIM_KEY_BACKSLASH},
    {SDLK_COMMA, SIM_KEY_COMMA}, {SDLK_PERIOD, SIM_KEY_PERIOD}, {SDLK_SLASH, SIM_KEY_SLASH},
    {SDLK_PRINTSCREEN, SIM_KEY_PRINT}, {SDLK_SCROLLLOCK, SIM_KEY_SCRL_LOCK},
    {SDLK_PAUSE, SIM_KEY_PAUSE}, {SDLK_ESCAPE, SIM_KEY_ESC},
    {SDLK_BACKSPACE, SIM_KEY_BACKSPACE}, {SDLK_TAB, SIM_KEY_TAB},
    {SDLK_RETURN, SIM_KEY_ENTER}, {SDLK_SPACE, SIM_KEY_SPACE},
    {SDLK_INSERT, SIM_KEY_INSERT}, {SDLK_DELETE, SIM_KEY_DELETE},
    {SDLK_HOME, SIM_KEY_HOME}, {SDLK_END, SIM_KEY_END},
    {SDLK_PAGEUP, SIM_KEY_PAGE_UP}, {SDLK_PAGEDOWN, SIM_KEY_PAGE_DOWN},
    {SDLK_UP, SIM_KEY_UP}, {SDLK_DOWN, SIM_KEY_DOWN},
    {SDLK_LEFT, SIM_KEY_LEFT}, {SDLK_RIGHT, SIM_KEY_RIGHT},
    {SDLK_CAPSLOCK, SIM_KEY_CAPS_LOCK}, {SDLK_NUMLOCKCLEAR, SIM_KEY_NUM_LOCK},
    {SDLK_LALT, SIM_KEY_ALT_L}, {SDLK_RALT, SIM_KEY_ALT_R},
    {SDLK_LCTRL, SIM_KEY_CTRL_L}, {SDLK_RCTRL, SIM_KEY_CTRL_R},
    {SDLK_LSHIFT, SIM_KEY_SHIFT_L}, {SDLK_RSHIFT, SIM_KEY_SHIFT_R},
    {SDLK_LGUI, SIM_KEY_WIN_L}, {SDLK_RGUI, SIM_KEY_WIN_R}, {SDLK_MENU, SIM_KEY_MENU},
    {SDLK_KP_PLUS, SIM_KEY_KP_ADD}, {SDLK_KP_MINUS, SIM_KEY_KP_SUBTRACT},
    {SDLK_KP_1, SIM_KEY_KP_END}, {SDLK_KP_2, SIM_KEY_KP_DOWN},
    {SDLK_KP_3, SIM_KEY_KP_PAGE_DOWN}, {SDLK_KP_4, SIM_KEY_KP_LEFT},
    {SDLK_KP_5, SIM_KEY_KP_5}, {SDLK_KP_6, SIM_KEY_KP_RIGHT},
    {SDLK_KP_7, SIM_KEY_KP_HOME}, {SDLK_KP_8, SIM_KEY_KP_UP},
    {SDLK_KP_9, SIM_KEY_KP_PAGE_UP}, {SDLK_KP_0, SIM_KEY_KP_INSERT},
    {SDLK_KP_PERIOD, SIM_KEY_KP_DELETE}, {SDLK_KP_ENTER, SIM_KEY_KP_ENTER},
    {SDLK_KP_MULTIPLY, SIM_KEY_KP_MULTIPLY}, {SDLK_KP_DIVIDE, SIM_KEY_KP_DIVIDE},
};

uint32_t map_key(SDL_Keycode sym)
{
    // SDL gives digits and letters their ASCII values, so both runs are contiguous and an offset
    // is enough: SDLK_c is SDLK_a + 2 and becomes SIM_KEY_A + 2. This needs the SIM_KEY_ digits
    // and letters to be consecutive as well. Keypad digits have values far above these ranges and
    // fall through to the table.
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return SIM_KEY_0 + static_cast<uint32_t>(sym - SDLK_0);
    if (sym >= SDLK_a && sym <= SDLK_z)
        return SIM_KEY_A + static_cast<uint32_t>(sym - SDLK_a);
    for (const KEY_MAP_ROW &row : key_map)
        if (row.sym == sym)
            return row.key;
    return SIM_KEY_UNKNOWN;
}

// ---------------------------------------------------------------------------
// Names for traces and SHOW VIDEO

const char *const window_event_names[] = {
    "NONE", "SHOWN", "HIDDEN", "EXPOSED", "MOVED", "RESIZED", "SIZE_CHANGED", "MINIMIZED",
    "MAXIMIZED", "RESTORED", "ENTER", "LEAVE", "FOCUS_GAINED", "FOCUS_LOST", "CLOSE",
};

// The event number is the index into the table, so the names must stay in the order of SDL's
// window event enumeration. Number 3 gives EXPOSED and 14 gives CLOSE; 15 and above, which newer
// SDL releases use, give UNKNOWN.
const char *window_event_name(int event)
{
    constexpr int count = sizeof window_event_names / sizeof window_event_names[0];
    return (event >= 0 && event < count) ? window_event_names[event] : "UNKNOWN";
}

struct NAMED_VALUE {
    Uint32 value;
    const char *name;
};

const NAMED_VALUE event_type_names[] = {
    {SDL_QUIT, "QUIT"}, {SDL_APP_TERMINATING, "APP_TERMINATING"},
    {SDL_APP_LOWMEMORY, "APP_LOWMEMORY"}, {SDL_APP_WILLENTERBACKGROUND, "APP_WILLENTERBACKGROUND"},
    {SDL_APP_DIDENTERBACKGROUND, "APP_DIDENTERBACKGROUND"},
    {SDL_APP_WILLENTERFOREGROUND, "APP_WILLENTERFOREGROUND"},
    {SDL_APP_DIDENTERFOREGROUND, "APP_DIDENTERFOREGROUND"}, {SDL_LOCALECHANGED, "LOCALECHANGED"},
    {SDL_DISPLAYEVENT, "DISPLAYEVENT"}, {SDL_WINDOWEVENT, "WINDOWEVENT"},
    {SDL_SYSWMEVENT, "SYSWMEVENT"}, {SDL_KEYDOWN, "KEYDOWN"}, {SDL_KEYUP, "KEYUP"},
    {SDL_TEXTEDITING, "TEXTEDITING"}, {SDL_TEXTINPUT, "TEXTINPUT"},
    {SDL_KEYMAPCHANGED, "KEYMAPCHANGED"}, {SDL_MOUSEMOTION, "MOUSEMOTION"},
    {SDL_MOUSEBUTTONDOWN, "MOUSEBUTTONDOWN"}, {SDL_MOUSEBUTTONUP, "MOUSEBUTTONUP"},
    {SDL_MOUSEWHEEL, "MOUSEWHEEL"}, {SDL_JOYAXISMOTION, "JOYAXISMOTION"},
    {SDL_JOYBALLMOTION, "JOYBALLMOTION"}, {SDL_JOYHATMOTION, "JOYHATMOTION"},
    {SDL_JOYBUTTONDOWN, "JOYBUTTONDOWN"}, {SDL_JOYBUTTONUP, "JOYBUTTONUP"},
    {SDL_JOYDEVICEADDED, "JOYDEVICEADDED"}, {SDL_JOYDEVICEREMOVED, "JOYDEVICEREMOVED"},
    {SDL_CONTROLLERAXISMOTION, "CONTROLLERAXISMOTION"},
    {SDL_CONTROLLERBUTTONDOWN, "CONTROLLERBUTTONDOWN"},
    {SDL_CONTROLLERBUTTONUP, "CONTROLLERBUTTONUP"},
    {SDL_CONTROLLERDEVICEADDED, "CONTROLLERDEVICEADDED"},
    {SDL_CONTROLLERDEVICEREMOVED, "CONTROLLERDEVICEREMOVED"},
    {SDL_CONTROLLERDEVICEREMAPPED, "CONTROLLERDEVICEREMAPPED"},
    {SDL_FINGERDOWN, "FINGERDOWN"}, {SDL_FINGERUP, "FINGERUP"},
    {SDL_FINGERMOTION, "FINGERMOTION"}, {SDL_DOLLARGESTURE, "DOLLARGESTURE"},
    {SDL_DOLLARRECORD, "DOLLARRECORD"}, {SDL_MULTIGESTURE, "MULTIGESTURE"},
    {SDL_CLIPBOARDUPDATE, "CLIPBOARDUPDATE"}, {SDL_DROPFILE, "DROPFILE"},
    {SDL_DROPTEXT, "DROPTEXT"}, {SDL_DROPBEGIN, "DROPBEGIN"},
    {SDL_DROPCOMPLETE, "DROPCOMPLETE"}, {SDL_AUDIODEVICEADDED, "AUDIODEVICEADDED"},
    {SDL_AUDIODEVICEREMOVED, "AUDIODEVICEREMOVED"}, {SDL_SENSORUPDATE, "SENSORUPDATE"},
    {SDL_RENDER_TARGETS_RESET, "RENDER_TARGETS_RESET"},
    {SDL_RENDER_DEVICE_RESET, "RENDER_DEVICE_RESET"}, {SDL_USEREVENT, "USEREVENT"},
};

const char *event_type_name(Uint32 type)
{
    for (const NAMED_VALUE &row : event_type_names)
        if (row.value == type)
            return row.name;
    return "UNKNOWN";
}

const NAMED_VALUE pixel_format_names[] = {
    {SDL_PIXELFORMAT_INDEX1LSB, "Index1LSB"}, {SDL_PIXELFORMAT_INDEX1MSB, "Index1MSB"},
    {SDL_PIXELFORMAT_INDEX4LSB, "Index4LSB"}, {SDL_PIXELFORMAT_INDEX4MSB, "Index4MSB"},
    {SDL_PIXELFORMAT_INDEX8, "Index8"}, {SDL_PIXELFORMAT_RGB332, "RGB332"},
    {SDL_PIXELFORMAT_RGB444, "RGB444"}, {SDL_PIXELFORMAT_RGB555, "RGB555"},
    {SDL_PIXELFORMAT_BGR555, "BGR555"}, {SDL_PIXELFORMAT_ARGB4444, "ARGB4444"},
    {SDL_PIXELFORMAT_RGBA4444, "RGBA4444"}, {SDL_PIXELFORMAT_ABGR4444, "ABGR4444"},
    {SDL_PIXELFORMAT_BGRA4444, "BGRA4444"}, {SDL_PIXELFORMAT_ARGB1555, "ARGB1555"},
    {SDL_PIXELFORMAT_RGBA5551, "RGBA5551"}, {SDL_PIXELFORMAT_ABGR1555, "ABGR1555"},
    {SDL_PIXELFORMAT_BGRA5551, "BGRA5551"}, {SDL_PIXELFORMAT_RGB565, "RGB565"},
    {SDL_PIXELFORMAT_BGR565, "BGR565"}, {SDL_PIXELFORMAT_RGB24, "RGB24"},
    {SDL_PIXELFORMAT_BGR24, "BGR24"}, {SDL_PIXELFORMAT_RGB888, "RGB888"},
    {SDL_PIXELFORMAT_RGBX8888, "RGBX8888"}, {SDL_PIXELFORMAT_BGR888, "BGR888"},
    {SDL_PIXELFORMAT_BGRX8888, "BGRX8888"}, {SDL_PIXELFORMAT_ARGB8888, "ARGB8888"},
    {SDL_PIXELFORMAT_RGBA8888, "RGBA8888"}, {SDL_PIXELFORMAT_ABGR8888, "ABGR8888"},
    {SDL_PIXELFORMAT_BGRA8888, "BGRA8888"}, {SDL_PIXELFORMAT_ARGB2101010, "ARGB2101010"},
    {SDL_PIXELFORMAT_YV12, "YV12"}, {SDL_PIXELFORMAT_IYUV, "IYUV"},
    {SDL_PIXELFORMAT_YUY2, "YUY2"}, {SDL_PIXELFORMAT_UYVY, "UYVY"},
    {SDL_PIXELFORMAT_YVYU, "YVYU"},
};

// Returns null for a format that is not in the table, unlike event_type_name, so that show_report
// can print the raw number instead.
const char *pixel_format_name(Uint32 format)
{
    for (const NAMED_VALUE &row : pixel_format_names)
        if (row.value == format)
            return row.name;
    return nullptr;
}

const char *const shown_hints[] = {
    "SDL_FRAMEBUFFER_ACCELERATION", "SDL_RENDER_DRIVER", "SDL_RENDER_OPENGL_SHADERS",
    "SDL_RENDER_DIRECT3D_THREADSAFE", "SDL_RENDER_DIRECT3D11_DEBUG", "SDL_RENDER_SCALE_QUALITY",
    "SDL_RENDER_VSYNC", "SDL_VIDEO_ALLOW_SCREENSAVER", "SDL_VIDEO_X11_XVIDMODE",
    "SDL_VIDEO_X11_XINERAMA", "SDL_VIDEO_X11_XRANDR", "SDL_GRAB_KEYBOARD",
    "SDL_MOUSE_RELATIVE_MODE_WARP", "SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS",
    "SDL_IOS_IDLE_TIMER_DISABLED", "SDL_IOS_ORIENTATIONS", "SDL_ACCELEROMETER_AS_JOYSTICK",
    "SDL_XINPUT_ENABLED", "SDL_GAMECONTROLLERCONFIG", "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS",
    "SDL_ALLOW_TOPMOST", "SDL_TIMER_RESOLUTION", "SDL_VIDEO_HIGHDPI_DISABLED",
    "SDL_MAC_CTRL_CLICK_EMULATE_RIGHT_CLICK", "SDL_VIDEO_WIN_D3DCOMPILER",
    "SDL_VIDEO_WINDOW_SHARE_PIXEL_FORMAT", "SDL_WINRT_PRIVACY_POLICY_URL",
    "SDL_WINRT_PRIVACY_POLICY_LABEL", "SDL_WINRT_HANDLE_BACK_BUTTON",
    "SDL_VIDEO_MAC_FULLSCREEN_SPACES",
};

// ---------------------------------------------------------------------------
// Window-side handlers of the user events

void present_texture()
{
    // Copies the whole texture to the window. Regions drawn by draw_region become visible at this
    // point, so a machine can send several vid_draw calls and show them together with one
    // vid_refresh. An SDL error is reported and the remaining steps still run.
    vid_debug(VVIDEO, "Video Update Event: \n");
    if (debug_stream)
        dbg_flush();
    if (SDL_RenderClear(vid_renderer))
        con_printf("%s: Video Update Event: SDL_RenderClear error: %s\n", device_label(),
                   SDL_GetError());
    if (SDL_RenderCopy(vid_renderer, vid_texture, nullptr, nullptr))
        con_printf("%s: Video Update Event: SDL_RenderCopy error: %s\n", device_label(),
                   SDL_GetError());
    SDL_RenderPresent(vid_renderer);
}

const char *visibility(int32_t visible)
{
    return visible ? "visible" : "invisible";
}

// Takes over the cursor object in the event. The new cursor is installed before the old one is
// freed, so SDL is not left using a freed object, and vid_cursor then remembers the new one for
// the next change or the window's end.
void update_cursor(const SDL_UserEvent &ev)
{
    SDL_Cursor *cursor = static_cast<SDL_Cursor *>(ev.data1);
    // Null arrives when SDL_CreateCursor failed in vid_set_cursor. The current cursor and its
    // visibility then stay as they are.
    if (!cursor)
        return;
    int32_t visible = ev.data2 != nullptr;
    vid_debug(VCURSOR,
              "Cursor Update Event: Previously %s, Now %s, New Cursor object at: %p, Old Cursor "
              "object at: %p\n",
              visibility(vid_cursor_visible), visibility(visible), static_cast<void *>(cursor),
              static_cast<void *>(vid_cursor));
    SDL_SetCursor(cursor);
    // The pointer is moved only when it is already over this window; otherwise a cursor change by
    // the machine would pull it out of another application.
    if (SDL_GetMouseFocus() == vid_window && visible)
        SDL_WarpMouseInWindow(vid_window, vid_cursor_x, vid_cursor_y);
    if (vid_cursor && vid_cursor != cursor)
        SDL_FreeCursor(vid_cursor);
    vid_cursor = cursor;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    vid_cursor_visible = visible;
}

void warp_pointer()
{
    // The target is read now and not carried in the event. If several warps are queued, each goes
    // to the latest position, so an old one cannot move the pointer back.
    vid_debug(VVIDEO, "Mouse Warp Event: Warp to: (%d,%d)\n", vid_cursor_x.load(),
              vid_cursor_y.load());
    SDL_PumpEvents();
    SDL_WarpMouseInWindow(vid_window, vid_cursor_x, vid_cursor_y);
    SDL_PumpEvents();
}

// Changes the texture but not the screen; present_texture does that. The rectangle and the pixels
// belong to this function, which frees both even when the update fails.
void draw_region(const SDL_UserEvent &ev)
{
    const DRAW_RECT *r = static_cast<const DRAW_RECT *>(ev.data1);
    vid_debug(VVIDEO, "Draw Region Event: (%d,%d,%d,%d)\n", r->x, r->y, r->w, r->h);
    SDL_Rect rect = {r->x, r->y, r->w, r->h};
    // The last argument is the length of one source row in bytes. The pixels are packed 32-bit
    // words without padding, so a region 16 wide has rows of 64 bytes.
    if (SDL_UpdateTexture(vid_texture, &rect, ev.data2, r->w * 4))
        con_printf("%s: vid_draw() - SDL_UpdateTexture error: %s\n", device_label(),
                   SDL_GetError());
    free(ev.data1);
    free(ev.data2);
}

// Declared early because the window loop's event handler calls them; process_loop uses the same
// three when no window is open.
sim_status show_report();
sim_status save_screenshot();
void start_beep();

// ---------------------------------------------------------------------------
// Input handlers (window loop)

void vid_key(const SDL_KeyboardEvent &ev)
{
    // The release combination is tested before simulation_running, so the user gets the mouse back
    // even while the machine is halted. The state of the whole keyboard is examined on each press,
    // so the keys may go down in any order, and the press that completes the combination is not
    // queued for the machine.
    if (vid_mouse_captured && (vid_flags & VID_FLAG_CAPTURE) && ev.state == SDL_PRESSED) {
        const Uint8 *keys = SDL_GetKeyboardState(nullptr);
        if (keys[SDL_SCANCODE_RSHIFT] && (keys[SDL_SCANCODE_LCTRL] || keys[SDL_SCANCODE_RCTRL])) {
            vid_debug(VKEY, "vid_key() - Cursor Release\n");
            if (SDL_SetRelativeMouseMode(SDL_FALSE) < 0)
                con_printf("%s: vid_key(): SDL_SetRelativeMouseMode error: %s\n", device_label(),
                           SDL_GetError());
            vid_mouse_captured = 0;
            return;
        }
    }
    if (!simulation_running)
        return;
    // A failed wait means the lock is not held, so the ring must not be touched and there is
    // nothing to post back.
    if (SDL_SemWait(vid_key_lock))
        return;
    const char *state_text = ev.state == SDL_PRESSED ? "PRESSED" : "RELEASED";
    // A full ring drops the new event and keeps the older ones, so the machine still sees the
    // queued keys in the order they were typed.
    if (vid_key_ring.count < VID_RING_SIZE) {
        VID_KEY_EVENT key;
        key.key = map_key(ev.keysym.sym);
        vid_debug(VKEY, "Keyboard Event: State: %s, Keysym(scancode,sym): (%d,%d) - %s\n",
                  state_text, ev.keysym.scancode, ev.keysym.sym, vid_key_name(key.key));
        key.state = vid_key_state(vid_key_down, ev.keysym.scancode, ev.state == SDL_PRESSED);
        vid_key_ring_put(&vid_key_ring, key);
    } else {
        vid_debug(VKEY, "Keyboard Event DISCARDED: State: %s, Keysym: Scancode: %d, Keysym: %d\n",
                  state_text, ev.keysym.scancode, ev.keysym.sym);
    }
    if (SDL_SemPost(vid_key_lock))
        con_printf("%s: vid_key(): SDL_SemPost error: %s\n", device_label(), SDL_GetError());
}

void vid_mouse_move(const SDL_MouseMotionEvent &first)
{
    // Motion is ignored while the window wants capture but does not have it, while no simulation
    // runs, and while the machine's cursor is invisible.
    if (((vid_flags & VID_FLAG_CAPTURE) && !vid_mouse_captured) || !simulation_running ||
        !vid_cursor_visible)
        return;
    SDL_MouseMotionEvent ev = first;
    vid_debug(VMOUSE, "Mouse Move Event: pos:(%d,%d) rel:(%d,%d) buttons:(%d,%d,%d)\n", ev.x,
              ev.y, ev.xrel, ev.yrel, (ev.state & SDL_BUTTON_LMASK) ? 1 : 0,
              (ev.state & SDL_BUTTON_MMASK) ? 1 : 0, (ev.state & SDL_BUTTON_RMASK) ? 1 : 0);
    // Motion already waiting in SDL's queue joins this event.
    SDL_Event more;
    // Relative motion adds up, while position and buttons are taken from the newest event. Steps
    // of 3 and 2 thus become one step of 5 at the last position. This happens before the lock is
    // taken, so the simulator's polling is not held off by it.
    while (SDL_PeepEvents(&more, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION) > 0) {
        ev.xrel += more.motion.xrel;
        ev.yrel += more.motion.yrel;
        ev.x = more.motion.x;
        ev.y = more.motion.y;
        ev.state = more.motion.state;
        vid_debug(VMOUSE,
                  "Mouse Move Event: Additional Event Coalesced:pos:(%d,%d) rel:(%d,%d) "
                  "buttons:(%d,%d,%d)\n",
                  more.motion.x, more.motion.y, more.motion.xrel, more.motion.yrel,
                  (more.motion.state & SDL_BUTTON_LMASK) ? 1 : 0,
                  (more.motion.state & SDL_BUTTON_MMASK) ? 1 : 0,
                  (more.motion.state & SDL_BUTTON_RMASK) ? 1 : 0);
    }
    if (SDL_SemWait(vid_mouse_lock))
        return;
    // Without capture the motion counts from where the machine last put its
    // cursor.
    if (!vid_mouse_captured) {
        // This replaces the sum collected above. With the machine's cursor at 100 and the pointer
        // at 110 the motion is 10, whatever SDL reported as relative, so the machine's cursor is
        // steered to the pointer. Under capture the summed relative motion is kept.
        ev.xrel = ev.x - vid_cursor_x;
        ev.yrel = ev.y - vid_cursor_y;
    }
    vid_mouse_b1 = (ev.state & SDL_BUTTON_LMASK) ? 1 : 0;
    vid_mouse_b2 = (ev.state & SDL_BUTTON_MMASK) ? 1 : 0;
    vid_mouse_b3 = (ev.state & SDL_BUTTON_RMASK) ? 1 : 0;
    vid_debug(VMOUSE,
              "Mouse Move Event: pos:(%d,%d) rel:(%d,%d) buttons:(%d,%d,%d) - Count: %d "
              "vid_cursor:(%d,%d)\n",
              ev.x, ev.y, ev.xrel, ev.yrel, vid_mouse_b1, vid_mouse_b2, vid_mouse_b3,
              vid_mouse_ring.count, vid_cursor_x.load(), vid_cursor_y.load());
    VID_MOUSE_EVENT motion = {ev.xrel, ev.yrel, ev.x, ev.y, vid_mouse_b1, vid_mouse_b2,
                              vid_mouse_b3};
    // The ring decides whether the motion joins a pending event, takes a new slot or is dropped;
    // the first and last cases are just traced. The button words are updated in every case, so the
    // next event carries the current buttons.
    switch (vid_mouse_ring_add_motion(&vid_mouse_ring, motion)) {
    case VID_MOTION_COALESCED:
        vid_debug(VMOUSE, "Mouse Move Event: Coalesced into pending event: (%d,%d)\n", ev.xrel,
                  ev.yrel);
        break;
    case VID_MOTION_DROPPED:
        vid_debug(VMOUSE, "Mouse Move Event Discarded: Count: %d\n", vid_mouse_ring.count);
        break;
    case VID_MOTION_APPENDED:
        break;
    }
    if (SDL_SemPost(vid_mouse_lock))
        con_printf("%s: vid_mouse_move(): SDL_SemPost error: %s\n", device_label(),
                   SDL_GetError());
}

void vid_mouse_button(const SDL_MouseButtonEvent &ev)
{
    if ((vid_flags & VID_FLAG_CAPTURE) && !vid_mouse_captured) {
        // In capture mode the first left click serves to capture the mouse. It is not passed to
        // the machine, and other buttons and releases are ignored until then.
        if (ev.state != SDL_PRESSED || ev.button != SDL_BUTTON_LEFT)
            return;
        vid_debug(VMOUSE, "vid_mouse_button() - Cursor Captured\n");
        if (SDL_SetRelativeMouseMode(SDL_TRUE) < 0)
            con_printf("%s: vid_mouse_button(): SDL_SetRelativeMouseMode error: %s\n",
                       device_label(), SDL_GetError());
        // The warp itself produces motion events. They are pumped into the queue and thrown away
        // before vid_mouse_captured is set, or the machine would see a jump it should not follow.
        SDL_WarpMouseInWindow(vid_window, vid_width / 2, vid_height / 2);
        SDL_PumpEvents();
        SDL_Event skipped;
        while (SDL_PeepEvents(&skipped, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION) > 0) {
        }
        vid_mouse_captured = 1;
        return;
    }
    if (!simulation_running)
        return;
    if (SDL_SemWait(vid_mouse_lock))
        return;
    int32_t pressed = ev.state == SDL_PRESSED ? 1 : 0;
    // SDL numbers left, middle and right as 1, 2 and 3, which index this table directly; entry 0
    // is a filler. Higher button numbers change no state, but an event with the current three
    // states is still queued for them.
    int32_t *states[] = {nullptr, &vid_mouse_b1, &vid_mouse_b2, &vid_mouse_b3};
    if (ev.button >= 1 && ev.button <= 3)
        *states[ev.button] = pressed;
    vid_debug(VMOUSE, "Mouse Button Event: State: %d, Button: %d, (%d,%d)\n", ev.state,
              ev.button, ev.x, ev.y);
    // The relative motion is 0 because a button event reports a change of buttons, not movement.
    VID_MOUSE_EVENT button = {0, 0, ev.x, ev.y, vid_mouse_b1, vid_mouse_b2, vid_mouse_b3};
    if (!vid_mouse_ring_add_button(&vid_mouse_ring, button))
        vid_debug(VMOUSE, "Mouse Button Event Discarded: Count: %d\n", vid_mouse_ring.count);
    if (SDL_SemPost(vid_mouse_lock))
        con_printf("%s: Mouse Button Event: SDL_SemPost error: %s\n", device_label(),
                   SDL_GetError());
}

// ---------------------------------------------------------------------------
// The window loop (process thread, entered through the open event)

void handle_window_event(const SDL_WindowEvent &ev)
{
    // Events that name another window, such as an earlier one that has since been destroyed, are
    // skipped.
    if (ev.windowID != vid_window_id)
        return;
    vid_debug(DEBUG_LIFECYCLE, "vid_thread() - Window Event: %d - %s\n", ev.event,
              window_event_name(ev.event));
    // Exposed means that window content was lost, and the texture still holds the picture, so
    // presenting it again is enough. With capture wanted, a pointer that enters is moved to the
    // centre of the window.
    if (ev.event == SDL_WINDOWEVENT_EXPOSED)
        present_texture();
    else if (ev.event == SDL_WINDOWEVENT_ENTER && (vid_flags & VID_FLAG_CAPTURE))
        SDL_WarpMouseInWindow(vid_window, vid_width / 2, vid_height / 2);
}

// One user event while the window is open.
void handle_window_user_event(const SDL_UserEvent &ev)
{
    switch (ev.code) {
    case EVENT_REFRESH:
        present_texture();
        break;
    case EVENT_CLOSE:
        // Nothing to do: the event exists to wake SDL_WaitEvent. vid_close clears vid_active
        // first, and the loop condition ends the loop.
        break;
    case EVENT_CURSOR:
        update_cursor(ev);
        break;
    case EVENT_WARP:
        warp_pointer();
        break;
    case EVENT_DRAW:
        draw_region(ev);
        break;
    case EVENT_SHOW:
        // Storing the result releases the simulator thread, which sleeps in vid_show until this
        // word changes. The report therefore has to be finished before the store.
        vid_show_result = show_report();
        break;
    case EVENT_SCREENSHOT:
        vid_screenshot_result = save_screenshot();
        break;
    case EVENT_BEEP:
        start_beep();
        break;
    default:
        con_printf("vid_thread(): Unexpected user event code: %d\n", ev.code);
        break;
    }
}

// A user event that arrives once the window is closing: requests whose
// callers wait are still answered, the rest is freed unused.
void handle_closing_user_event(const SDL_UserEvent &ev)
{
    // A SHOW or SCREENSHOT left unanswered would keep the simulator thread in wait_for_result for
    // good.
    if (ev.code == EVENT_SHOW || ev.code == EVENT_SCREENSHOT || ev.code == EVENT_BEEP)
        handle_window_user_event(ev);
    else
        free_event_payload(ev);
}

void destroy_window()
{
    // The texture belongs to the renderer and the renderer to the window, so they go in that
    // order. Null members are skipped, which lets vid_thread call this after a partly failed
    // start.
    if (vid_texture)
        SDL_DestroyTexture(vid_texture);
    if (vid_renderer)
        SDL_DestroyRenderer(vid_renderer);
    if (vid_window)
        SDL_DestroyWindow(vid_window);
    vid_texture = nullptr;
    vid_renderer = nullptr;
    vid_window = nullptr;
}

void set_window_title()
{
    if (!(vid_flags & VID_FLAG_CAPTURE)) {
        SDL_SetWindowTitle(vid_window, vid_title);
        return;
    }
    // The text after the title is 45 blanks, 11 characters of ReleaseKey= and 16 of key name, 72
    // in all. Within the limit of 149 a title of up to 77 characters keeps that text whole.
    std::string title = std::string(vid_title) + std::string(45, ' ') + "ReleaseKey=" +
                        vid_release_key;
    if (title.size() > CAPTURED_TITLE_LENGTH)
        title.resize(CAPTURED_TITLE_LENGTH);
    SDL_SetWindowTitle(vid_window, title.c_str());
}

// Runs on the process thread from inside process_loop and returns when the window has closed. On
// success it sets vid_ready, which releases vid_open; on a failure it returns with vid_ready still
// 0, and vid_open gives up after its time limit.
void vid_thread()
{
    vid_debug(DEBUG_LIFECYCLE, "vid_thread() - Starting\n");
    // Keys that were down when an earlier window closed sent their release elsewhere, so they must
    // not count as held in the new one.
    memset(vid_key_down, 0, sizeof vid_key_down);
    if (SDL_CreateWindowAndRenderer(vid_width, vid_height, SDL_WINDOW_SHOWN, &vid_window,
                                    &vid_renderer) < 0) {
        con_printf("%s: Error Creating Video Window: %s\n", device_label(), SDL_GetError());
        vid_window = nullptr;
        vid_renderer = nullptr;
        return;
    }
    SDL_SetRenderDrawColor(vid_renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(vid_renderer);
    SDL_RenderPresent(vid_renderer);
    // The format matches the 32-bit pixels that vid_draw copies, so draw_region can upload them
    // without conversion.
    vid_texture = SDL_CreateTexture(vid_renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, vid_width, vid_height);
    if (!vid_texture) {
        con_printf("%s: Error configuring Video environment: %s\n", device_label(),
                   SDL_GetError());
        destroy_window();
        return;
    }
    if (!vid_format)
        vid_format = SDL_AllocFormat(SDL_PIXELFORMAT_ARGB8888);
    SDL_StopTextInput();
    vid_window_id = SDL_GetWindowID(vid_window);
    set_window_title();
    // Set last: from here on vid_open returns and the machine may post drawing events, which need
    // the texture, the window id and the pixel format to be in place.
    vid_ready = 1;
    vid_debug(DEBUG_LIFECYCLE, "vid_thread() - Started\n");

    // vid_active is tested once per event, so after vid_close clears it the loop handles at most
    // the event it is waiting for. Whatever is still queued, possibly the close event itself, is
    // left to process_loop.
    while (vid_active) {
        SDL_Event ev;
        if (!SDL_WaitEvent(&ev)) {
            con_printf("%s: vid_thread() - SDL_WaitEvent error: %s\n", device_label(),
                       SDL_GetError());
            continue;
        }
        switch (ev.type) {
        case SDL_QUIT:
            vid_debug(DEBUG_LIFECYCLE, "vid_thread() - QUIT Event - %s\n", "Ignored");
            break;
        case SDL_WINDOWEVENT:
            handle_window_event(ev.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            vid_key(ev.key);
            break;
        case SDL_MOUSEMOTION:
            vid_mouse_move(ev.motion);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            vid_mouse_button(ev.button);
            break;
        case SDL_USEREVENT:
            // vid_active can drop to 0 while SDL_WaitEvent is blocked, so it is tested again
            // before a drawing request is carried out.
            if (!vid_active) {
                handle_closing_user_event(ev.user);
                break;
            }
            handle_window_user_event(ev.user);
            break;
        default:
            vid_debug(DEBUG_LIFECYCLE, "vid_thread() - Ignored Event: Type: %s(%d)\n",
                      event_type_name(ev.type), ev.type);
            break;
        }
    }
    // Cleared after the last input handler has run, because vid_close destroys the ring locks as
    // soon as it sees 0. The window itself is destroyed afterwards; a new open event waits in the
    // queue until this function has returned.
    vid_ready = 0;
    if (vid_cursor)
        SDL_FreeCursor(vid_cursor);
    vid_cursor = nullptr;
    destroy_window();
    vid_debug(DEBUG_LIFECYCLE, "vid_thread() - Exiting\n");
}

// ---------------------------------------------------------------------------
// SHOW VIDEO report, screenshot and bell (process thread)

sim_status show_report()
{
    FILE *st = vid_show_request.st;
    out_fprintf(st, "Video support using SDL: %s\n", vid_version());
    out_fprintf(st, "  SDL Events being processed on the main process thread\n");
    // The report also runs from process_loop with no window. The lines about size, release key,
    // driver and active renderer are then left out, while displays, render drivers and hints are
    // still listed.
    bool open = vid_ready && vid_window;
    if (open) {
        out_fprintf(st, "  Currently Active Video Window: (%d by %d pixels)\n", vid_width,
                    vid_height);
        out_fprintf(st, "  ");
        if (vid_flags & VID_FLAG_CAPTURE)
            out_fprintf(st, "ReleaseKey=%s", vid_release_key);
        out_fprintf(st, "\n");
        out_fprintf(st, "  SDL Video Driver: %s\n", SDL_GetCurrentVideoDriver());
    }
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(i, &mode) == 0) {
            const char *name = SDL_GetDisplayName(i);
            out_fprintf(st, "  Display %s(#%d): current display mode is %dx%dpx @ %dhz. \n",
                        name ? name : "", i, mode.w, mode.h, mode.refresh_rate);
        } else {
            out_fprintf(st, "Could not get display mode for video display #%d: %s", i,
                        SDL_GetError());
        }
    }
    out_fprintf(st, "  Available SDL Renderers:\n");
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info)) {
            out_fprintf(st, "Could not get render driver info for driver #%d: %s", i,
                        SDL_GetError());
            continue;
        }
        out_fprintf(st, "     Render #%d - %s\n", i, info.name);
        out_fprintf(st, "        Flags: 0x%X - ", info.flags);
        static const char *const flag_names[] = {"Software|", "Accelerated|", "PresentVSync|",
                                                 "TargetTexture|"};
        // Bit n of the flags selects name n. Flags of 0xA have bits 1 and 3 set and print
        // Accelerated|TargetTexture|.
        for (int bit = 0; bit < 4; ++bit)
            if (info.flags & (1u << bit))
                out_fprintf(st, "%s", flag_names[bit]);
        out_fprintf(st, "\n");
        if (info.max_texture_width || info.max_texture_height)
            out_fprintf(st, "        Max Texture: %d by %d\n", info.max_texture_width,
                        info.max_texture_height);
        out_fprintf(st, "        Pixel Formats:\n");
        for (Uint32 j = 0; j < info.num_texture_formats; ++j) {
            if (const char *name = pixel_format_name(info.texture_formats[j]))
                out_fprintf(st, "            %s\n", name);
            else
                out_fprintf(st, "            %s - 0x%X\n", "Unknown", info.texture_formats[j]);
        }
    }
    if (open) {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(vid_renderer, &info) == 0)
            out_fprintf(st, "  Currently Active Renderer: %s\n", info.name);
    }
    out_fprintf(st, "  Currently Active SDL Hints:\n");
    // Hints without a value are skipped, so the list shows just those that are set, for example
    // the render driver chosen in vid_process_main.
    for (const char *hint : shown_hints)
        if (const char *value = SDL_GetHint(hint))
            out_fprintf(st, "      %s = %s\n", hint, value);
    return SCPE_OK;
}

sim_status save_screenshot()
{
    // Also reached from process_loop when no window is open; the caller then gets SCPE_UDIS at
    // once instead of waiting.
    if (!vid_ready || !vid_renderer)
        return msg_status(SCPE_UDIS, "No video display is active\n");
    std::string name = vid_screenshot_file_name(vid_screenshot_name.c_str());
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
    // These masks describe ARGB8888 as a 32-bit word, the format requested from
    // SDL_RenderReadPixels below, so the rows land in the surface as they are.
    SDL_Surface *surface = SDL_CreateRGBSurface(0, vid_width, vid_height, 32, 0x00FF0000,
                                                0x0000FF00, 0x000000FF, 0xFF000000);
#else
    SDL_Surface *surface = SDL_CreateRGBSurface(0, vid_width, vid_height, 32, 0x0000FF00,
                                                0x00FF0000, 0xFF000000, 0x000000FF);
#endif
    if (!surface)
        return SCPE_MEM;
    // A picture that could not be read is not saved as if it had been.
    int failed = SDL_RenderReadPixels(vid_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                      surface->pixels, surface->pitch);
    // The final 1 makes SDL close the file stream after writing. The surface is freed on both
    // paths before the result is examined.
    if (!failed)
        failed = SDL_SaveBMP_RW(surface, SDL_RWFromFile(name.c_str(), "wb"), 1);
    SDL_FreeSurface(surface);
    if (failed)
        return msg_status(SCPE_IOERR, "Error saving screenshot to %s: %s\n", name.c_str(),
                          SDL_GetError());
    if (!quiet_mode)
        con_printf("Screenshot saved to %s\n", name.c_str());
    return SCPE_OK;
}

// Called by SDL on its audio thread. When vid_beep_fill returns false the device pauses itself and
// stays paused until start_beep resumes it.
void SDLCALL fill_beep(void *userdata, Uint8 *stream, int length)
{
    if (!vid_beep_fill(&vid_beep_tone, stream, length))
        SDL_PauseAudioDevice(vid_audio_device, 1);
}

void prepare_beep()
{
    vid_beep_build(&vid_beep_tone);
    SDL_AudioSpec want;
    memset(&want, 0, sizeof want);
    want.freq = VID_BEEP_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 2048;
    want.callback = fill_beep;
    // Without an audio device the bell is silent; nothing else changes.
    vid_audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
}

void start_beep()
{
    if (!vid_audio_device)
        return;
    // The lock keeps the callback from running while the position is rewound. A bell that arrives
    // during another one thus starts the tone again from its beginning.
    SDL_LockAudioDevice(vid_audio_device);
    vid_beep_tone.position = 0;
    SDL_UnlockAudioDevice(vid_audio_device);
    SDL_PauseAudioDevice(vid_audio_device, 0);
}

// ---------------------------------------------------------------------------
// The process loop

// The simulator thread: the framework's main, then the window is closed (also
// when the framework ended early, before its own shutdown closed it) and the
// process loop is told.
int SDLCALL simulator_thread_main(void *)
{
    // The thread inherits the blocked signals of its creator. Restoring the saved mask makes it
    // the thread that receives the interrupt and termination signals.
    pthread_sigmask(SIG_SETMASK, &vid_start.signal_mask, nullptr);
    int status = vid_start.simulator_main(vid_start.argc, vid_start.argv);
    // This must come before the end event. vid_close waits until the window loop has finished, so
    // the event reaches process_loop; the window loop would report it as unexpected and swallow
    // it, and the process would not end.
    vid_close();
    post_event_until_taken(EVENT_SIMULATOR_ENDED);
    return status;
}

void process_loop()
{
    for (;;) {
        SDL_Event ev;
        if (!SDL_WaitEvent(&ev)) {
            con_printf("main() - ` error: %s\n", SDL_GetError());
            continue;
        }
        // Without a window there is no consumer for input or window events, so they are dropped.
        if (ev.type != SDL_USEREVENT)
            continue;
        switch (ev.user.code) {
        case EVENT_OPEN:
            // The nested loop takes over the event queue here. While a window is open this switch
            // sees nothing, which is why the window loop answers the report, screenshot and bell
            // events itself.
            vid_thread();
            break;
        case EVENT_SHOW:
            vid_show_result = show_report();
            break;
        case EVENT_SCREENSHOT:
            vid_screenshot_result = save_screenshot();
            break;
        case EVENT_BEEP:
            start_beep();
            break;
        case EVENT_SIMULATOR_ENDED:
            return;
        case EVENT_REFRESH:
        case EVENT_CLOSE:
        case EVENT_CURSOR:
        case EVENT_WARP:
        case EVENT_DRAW:
            // Left over from a window that has closed.
            free_event_payload(ev.user);
            break;
        default:
            con_printf("main(): Unexpected User event: %d\n", ev.user.code);
            return;
        }
    }
}

}   // namespace

// Runs on the process's main thread and returns the simulator's own status. It blocks signals,
// starts SDL, starts the simulator thread and then serves events until that thread announces its
// end. A return of 1 before that means SDL or the thread could not be started.
int vid_process_main(int argc, char *argv[], int (*simulator_main)(int, char *[]))
{
    vid_start.argc = argc;
    vid_start.argv = argv;
    vid_start.simulator_main = simulator_main;
    // The framework owns the interrupt and termination signals: they go to
    // the simulator thread, whose blocking reads they must end, and SDL
    // installs no handlers of its own.
    sigset_t framework_signals;
    sigemptyset(&framework_signals);
    sigaddset(&framework_signals, SIGINT);
    sigaddset(&framework_signals, SIGTERM);
    sigaddset(&framework_signals, SIGHUP);
    // New threads inherit the signal mask, so this comes before SDL_Init and the thread creation;
    // threads that SDL starts from here on have these signals blocked too. The previous mask is
    // saved for the simulator thread.
    pthread_sigmask(SIG_BLOCK, &framework_signals, &vid_start.signal_mask);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // The simulator does not start at all when there can be no window.
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "SDL Video subsystem can't initialize\n");
        return 1;
    }
    SDL_Thread *simulator = SDL_CreateThread(simulator_thread_main, "tavi-main", nullptr);
    if (!simulator) {
        fprintf(stderr, "SDL_CreateThread error: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    // The simulator is already running at this point. A bell it asks for meanwhile waits in the
    // event queue until process_loop starts, when the tone has been built.
    prepare_beep();
    process_loop();
    int status = 0;
    // The simulator posts its end event just before returning, so this wait is short in that case;
    // it also collects the thread's return value.
    SDL_WaitThread(simulator, &status);
    if (vid_audio_device)
        SDL_CloseAudioDevice(vid_audio_device);
    vid_audio_device = 0;
    SDL_Quit();
    return status;
}

// ---------------------------------------------------------------------------
// Routines of the device models (simulator thread)

sim_status vid_open(DEVICE *dev, int32_t width, int32_t height, int32_t flags)
{
    // Opening twice is not an error: the existing window stays with its device, size and flags,
    // and the new arguments are ignored.
    if (vid_active)
        return SCPE_OK;
    std::string title = simulator_name ? simulator_name : "";
    // The 7 covers the three characters of the separator, the terminator and some room. The two
    // names may total 120 characters, which makes 123 with the separator, below the 128 of
    // vid_title. With longer names the device name is left out, and snprintf cuts a simulator name
    // that is too long by itself.
    if (dev && title.size() + strlen(dev->name) + 7 < TITLE_SIZE)
        title = title + " - " + dev->name;
    snprintf(vid_title, sizeof vid_title, "%s", title.c_str());
    vid_flags = flags;
    vid_width = width;
    vid_height = height;
    // The state, the cleared rings and the locks must be in place before the open event is posted:
    // the window loop ends at once if vid_active is 0, and the input handlers wait on the locks.
    vid_active = 1;
    vid_mouse_captured = 0;
    vid_cursor_visible = (flags & VID_FLAG_CAPTURE) ? 1 : 0;
    vid_ring_clear(&vid_key_ring);
    vid_ring_clear(&vid_mouse_ring);
    vid_key_lock = SDL_CreateSemaphore(1);
    vid_mouse_lock = SDL_CreateSemaphore(1);
    vid_dev = dev;
    vid_ready = 0;
    post_event(EVENT_OPEN);
    // Nineteen steps of 100 ms allow the window about 1.9 seconds to appear. A failed start is not
    // signalled separately, so it also takes the whole time before SCPE_OPENERR is returned.
    for (int wait = 0; !vid_ready && wait < 19; ++wait)
        SDL_Delay(100);
    if (!vid_ready) {
        vid_close();
        return SCPE_OPENERR;
    }
    vid_debug(DEBUG_OPEN_CLOSE, "vid_open() - Success\n");
    return SCPE_OK;
}

sim_status vid_close()
{
    // Makes a second close harmless, which simulator_thread_main relies on when the framework has
    // already closed the window.
    if (!vid_active)
        return SCPE_OK;
    // Cleared before the close event is posted. In the other order the window loop could take the
    // event, still see vid_active set and go back to sleep with nothing left to wake it.
    vid_active = 0;
    if (vid_ready) {
        vid_debug(DEBUG_OPEN_CLOSE, "vid_close()\n");
        post_event_until_taken(EVENT_CLOSE);
        vid_dev = nullptr;
    }
    // The input handlers use the two locks until the window loop has ended, so the locks are
    // destroyed after this wait. It needs the process thread to be running its loop, so vid_close
    // must not be called from that thread while a window is open.
    while (vid_ready)
        SDL_Delay(10);
    SDL_DestroySemaphore(vid_mouse_lock);
    SDL_DestroySemaphore(vid_key_lock);
    vid_mouse_lock = nullptr;
    vid_key_lock = nullptr;
    return SCPE_OK;
}

sim_status vid_poll_kbd(VID_KEY_EVENT *ev)
{
    // SCPE_EOF stands for three cases alike: no window open, the ring locked by the window side at
    // this moment, and an empty ring. The caller simply polls again later, and a locked ring loses
    // no event.
    if (!vid_key_lock || SDL_SemTryWait(vid_key_lock) != 0)
        return SCPE_EOF;
    bool taken = vid_key_ring_take(&vid_key_ring, ev);
    SDL_SemPost(vid_key_lock);
    return taken ? SCPE_OK : SCPE_EOF;
}

sim_status vid_poll_mouse(VID_MOUSE_EVENT *ev)
{
    if (!vid_mouse_lock || SDL_SemTryWait(vid_mouse_lock) != 0)
        return SCPE_EOF;
    VID_TAKE_RESULT taken = vid_mouse_ring_take(&vid_mouse_ring, ev);
    // The ring discarded events instead of delivering one, so the caller gets SCPE_EOF and ev must
    // not be used.
    if (taken == VID_TAKE_BOUNCED)
        vid_debug(VMOUSE, "vid_poll_mouse: ignoring bouncing events\n");
    if (SDL_SemPost(vid_mouse_lock))
        con_printf("%s: vid_poll_mouse(): SDL_SemPost error: %s\n", device_label(),
                   SDL_GetError());
    return taken == VID_TAKE_EVENT ? SCPE_OK : SCPE_EOF;
}

// The pixels are copied before the event is posted, so the caller may reuse its buffer as soon as
// this returns. w and h must not be negative and pixels must hold w * h words; a region of 16 by
// 16 copies 1024 bytes. When memory runs out or the queue refuses the event, the region is
// reported and dropped, not retried.
void vid_draw(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t *pixels)
{
    vid_debug(VVIDEO, "vid_draw(%d, %d, %d, %d)\n", x, y, w, h);
    size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(uint32_t);
    DRAW_RECT *rect = static_cast<DRAW_RECT *>(malloc(sizeof(DRAW_RECT)));
    // malloc(0) may return null, which would look like a failed allocation for an empty region.
    void *copy = malloc(bytes ? bytes : 1);
    if (!rect || !copy) {
        con_printf("%s: vid_draw() memory allocation error\n", device_label("Video Device"));
        free(rect);
        free(copy);
        return;
    }
    *rect = {x, y, w, h};
    memcpy(copy, pixels, bytes);
    if (!post_event(EVENT_DRAW, rect, copy)) {
        con_printf("%s: vid_draw() SDL_PushEvent error: %s\n", device_label("Video Device"),
                   SDL_GetError());
        free(rect);
        free(copy);
    }
}

void vid_refresh()
{
    vid_debug(VVIDEO, "vid_refresh() - Queueing Refresh Event\n");
    if (!post_event(EVENT_REFRESH))
        con_printf("%s: vid_refresh() SDL_PushEvent error: %s\n", device_label(),
                   SDL_GetError());
}

sim_status vid_set_cursor(int32_t visible, const uint8_t *data, const uint8_t *mask)
{
    // The size is fixed at 16 by 16 with the hot spot in the top left corner, so data and mask
    // must each hold 32 bytes, two per row.
    SDL_Cursor *cursor = SDL_CreateCursor(data, mask, 16, 16, 0, 0);
    vid_debug(VCURSOR, "vid_set_cursor(%s, %d, %d) Setting New Cursor\n", visibility(visible),
              16, 16);
    DEVICE *dev = current_device();
    if (dev && dbg_wanted(VCURSOR, dev)) {
        for (int row = 0; row < 16; ++row) {
            char line[17];
            for (int col = 0; col < 16; ++col) {
                // The leftmost pixel is the highest bit of its byte. Row 3, column 10 is in byte 3
                // * 2 + 1 = 7, bit 7 - 2 = 5.
                int byte = row * 2 + col / 8, bit = 7 - col % 8;
                int d = (data[byte] >> bit) & 1, m = (mask[byte] >> bit) & 1;
                // Data and mask bits form an index from 0 to 3 following SDL's cursor rules: 0 is
                // transparent, 1 white, 2 inverted and 3 black.
                line[col] = "TWIB"[d * 2 + m];
            }
            line[16] = '\0';
            vid_debug(VCURSOR, "Cursor:  %s\n", line);
        }
    }
    // The visible flag travels in the pointer itself, null for hidden, so nothing has to be
    // allocated or freed for it. If the event cannot be queued, the cursor still belongs to this
    // function and is freed below.
    if (!post_event(EVENT_CURSOR, cursor, reinterpret_cast<void *>(visible ? 1 : 0))) {
        con_printf("%s: vid_set_cursor() SDL_PushEvent error: %s\n", device_label("Video Device"),
                   SDL_GetError());
        if (cursor)
            SDL_FreeCursor(cursor);
    }
    return SCPE_OK;
}

void vid_set_cursor_position(int32_t x, int32_t y)
{
    // Under capture the pointer delivers relative motion and is not tied to a position on the
    // screen, so there is nothing to follow. An unchanged position needs no warp either.
    if (vid_mouse_captured || (x == vid_cursor_x && y == vid_cursor_y))
        return;
    vid_debug(VCURSOR, "vid_set_cursor_position(%d, %d) - Cursor position changed\n", x, y);
    if (SDL_SemWait(vid_mouse_lock)) {
        con_printf("%s: vid_set_cursor_position(): SDL_SemWait error: %s\n", device_label(),
                   SDL_GetError());
    } else {
        // Queued motion stays relative to the new cursor position.
        int32_t dx = vid_cursor_x - x, dy = vid_cursor_y - y;
        // If the cursor moves from 100 to 110, dx is -10 and a queued motion of 15 becomes 5, so
        // it still ends at 115. Without this the machine would add the old distance to the new
        // position.
        for (int32_t i = 0; i < vid_mouse_ring.count; ++i) {
            VID_MOUSE_EVENT &ev = vid_mouse_ring.events[vid_mouse_ring_index(&vid_mouse_ring, i)];
            vid_debug(VCURSOR, "Pending Mouse Motion Event Adjusted from: (%d, %d) to (%d, %d)\n",
                      ev.x_rel, ev.y_rel, ev.x_rel + dx, ev.y_rel + dy);
            ev.x_rel += dx;
            ev.y_rel += dy;
        }
        if (SDL_SemPost(vid_mouse_lock))
            con_printf("%s: vid_set_cursor_position(): SDL_SemPost error: %s\n", device_label(),
                       SDL_GetError());
    }
    vid_cursor_x = x;
    vid_cursor_y = y;
    // An invisible cursor leaves the host pointer where it is; the stored position alone is
    // updated and serves as the base for later motion.
    if (vid_cursor_visible) {
        if (!post_event(EVENT_WARP))
            con_printf("%s: vid_set_cursor_position() SDL_PushEvent error: %s\n",
                       device_label(), SDL_GetError());
        vid_debug(VCURSOR, "vid_set_cursor_position() - Warp Queued\n");
    } else {
        vid_debug(VCURSOR, "vid_set_cursor_position() - Warp Skipped\n");
    }
}

void vid_beep()
{
    // Holds up the simulator thread for the length of the tone plus 100 ms, whether or not there
    // is an audio device, so successive bells do not run into each other.
    post_event_until_taken(EVENT_BEEP);
    SDL_Delay(VID_BEEP_DURATION_MS + 100);
}

uint32_t vid_map_rgb(uint8_t red, uint8_t green, uint8_t blue)
{
    // Before the first window opens there is no SDL format, and vid_argb_pixel builds the pixel
    // instead. A device can therefore prepare its colours before calling vid_open.
    if (SDL_PixelFormat *format = vid_format.load())
        return SDL_MapRGB(format, red, green, blue);
    return vid_argb_pixel(red, green, blue);
}

// ---------------------------------------------------------------------------
// Routines of the framework (simulator thread)

sim_status vid_show(FILE *st, UNIT *uptr, int32_t val, const void *desc)
{
    vid_show_request = {st, uptr, val, desc};
    // Must be set before the event is posted. Set afterwards, it could overwrite an answer that
    // had already arrived, and the wait would not end.
    vid_show_result = RESULT_PENDING;
    post_event_until_taken(EVENT_SHOW);
    return wait_for_result(vid_show_result, 20);
}

sim_status vid_screenshot(const char *filename)
{
    // Copied into a string that stays unchanged while this call waits, so the process thread can
    // read it without a lock. The name must not be null, because a std::string cannot be assigned
    // from a null pointer.
    vid_screenshot_name = filename;
    vid_screenshot_result = RESULT_PENDING;
    post_event_until_taken(EVENT_SCREENSHOT);
    return wait_for_result(vid_screenshot_result, 20);
}

const char *vid_version()
{
    // The text lives in a static buffer, so the pointer stays valid and must not be freed, but a
    // later call writes the buffer again. Both versions are shown only when the headers and the
    // loaded library differ.
    static char text[120];
    SDL_version compiled, running;
    SDL_VERSION(&compiled);
    SDL_GetVersion(&running);
    if (compiled.major == running.major && compiled.minor == running.minor &&
        compiled.patch == running.patch)
        snprintf(text, sizeof text, "SDL Version %d.%d.%d", compiled.major, compiled.minor,
                 compiled.patch);
    else
        snprintf(text, sizeof text, "SDL Version (Compiled: %d.%d.%d, Runtime: %d.%d.%d)",
                 compiled.major, compiled.minor, compiled.patch, running.major, running.minor,
                 running.patch);
    return text;
}

// ---------------------------------------------------------------------------
// For the library's tests

uint32_t vid_map_key_named(const char *sdl_key_name)
{
    // SDL returns SDLK_UNKNOWN for a name it does not know, which is in no range or table row and
    // therefore gives SIM_KEY_UNKNOWN.
    return map_key(SDL_GetKeyFromName(sdl_key_name));
}

uint32_t vid_map_key_of_scancode(int32_t scancode)
{
    // The translation goes through SDL's current keyboard layout, so the same scancode can give
    // different keys on different layouts.
    return map_key(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)));
}

int32_t vid_test_mouse_captured()
{
    return vid_mouse_captured;
}

int32_t vid_test_cursor_visible()
{
    return vid_cursor_visible;
}
