// LK: the LK201-type keyboard of the workstation models, on DZ line 0.
//
// Host key events become LK key codes by the key's group and the mode the
// guest gave that group: down only, down with auto-repeat (a metronome code
// per repeat), down and up (an "all up" code when the last such key is
// released), or nothing.  The bytes the guest sends are the keyboard's
// commands; a byte with bit 7 set ends one.  Replies (the keyboard ID, mode
// acknowledgements) wait in the ring toward the guest until the DZ's
// receive scan takes them.

#include <array>
#include <initializer_list>

#include "devices/serial_devices.h"
#include "framework/scp.h"
#include "framework/sim_output.h"

constexpr uint32_t LK_DBG_SERIAL = 0x1;
constexpr uint32_t LK_DBG_CMD = 0x2;

constexpr int32_t LK_GROUPS = 15;

// Group modes.
enum : int32_t { LK_MODE_DOWN = 0, LK_MODE_AUTODOWN = 1, LK_MODE_NONE = 2, LK_MODE_DOWNUP = 3 };
static const char *const lk_mode_names[4] = {"DOWN", "AUTODOWN", "NONE", "DOWNUP"};

static const char *const lk_state_names[3] = {"DOWN", "UP", "REPEAT"};

// Codes the keyboard sends of its own.
constexpr uint8_t LK_ALL_UP = 0xB3;
constexpr uint8_t LK_METRONOME = 0xB4;
constexpr uint8_t LK_INPUT_ERROR = 0xB6;
constexpr uint8_t LK_MODE_ACK = 0xBA;

static SERIAL_RING lk_output;         // toward the guest
static SERIAL_RING lk_command_ring;   // the command being received
static int32_t lk_group_mode[LK_GROUPS];
static bool lk_autorepeat = true;
static bool lk_inhibit = false;       // temporary auto-repeat inhibit
static int32_t lk_held = 0;           // keys held down in DOWNUP groups

// The LK code and group of the host keys; every key not listed (PRINT,
// PAUSE, ESC, the Windows and menu keys, the keypad, unknown keys) sends
// code 0 in group 0.
struct LK_KEY {
    uint8_t code;
    uint8_t group;
};
struct LK_KEY_ROW {
    uint32_t key;
    LK_KEY lk;
};
static constexpr LK_KEY_ROW lk_key_rows[] = {
    // group 1: the main keys
    {SIM_KEY_0, {0xEF, 1}}, {SIM_KEY_1, {0xC0, 1}}, {SIM_KEY_2, {0xC5, 1}},
    {SIM_KEY_3, {0xCB, 1}}, {SIM_KEY_4, {0xD0, 1}}, {SIM_KEY_5, {0xD6, 1}},
    {SIM_KEY_6, {0xDB, 1}}, {SIM_KEY_7, {0xE0, 1}}, {SIM_KEY_8, {0xE5, 1}},
    {SIM_KEY_9, {0xEA, 1}},
    {SIM_KEY_A, {0xC2, 1}}, {SIM_KEY_B, {0xD9, 1}}, {SIM_KEY_C, {0xCE, 1}},
    {SIM_KEY_D, {0xCD, 1}}, {SIM_KEY_E, {0xCC, 1}}, {SIM_KEY_F, {0xD2, 1}},
    {SIM_KEY_G, {0xD8, 1}}, {SIM_KEY_H, {0xDD, 1}}, {SIM_KEY_I, {0xE6, 1}},
    {SIM_KEY_J, {0xE2, 1}}, {SIM_KEY_K, {0xE7, 1}}, {SIM_KEY_L, {0xEC, 1}},
    {SIM_KEY_M, {0xE3, 1}}, {SIM_KEY_N, {0xDE, 1}}, {SIM_KEY_O, {0xEB, 1}},
    {SIM_KEY_P, {0xF0, 1}}, {SIM_KEY_Q, {0xC1, 1}}, {SIM_KEY_R, {0xD1, 1}},
    {SIM_KEY_S, {0xC7, 1}}, {SIM_KEY_T, {0xD7, 1}}, {SIM_KEY_U, {0xE1, 1}},
    {SIM_KEY_V, {0xD3, 1}}, {SIM_KEY_W, {0xC6, 1}}, {SIM_KEY_X, {0xC8, 1}},
    {SIM_KEY_Y, {0xDC, 1}}, {SIM_KEY_Z, {0xC3, 1}},
    {SIM_KEY_BACKQUOTE, {0xBF, 1}}, {SIM_KEY_MINUS, {0xF9, 1}}, {SIM_KEY_EQUALS, {0xF5, 1}},
    {SIM_KEY_LEFT_BRACKET, {0xFA, 1}}, {SIM_KEY_RIGHT_BRACKET, {0xF6, 1}},
    {SIM_KEY_SEMICOLON, {0xF2, 1}}, {SIM_KEY_SINGLE_QUOTE, {0xFB, 1}},
    {SIM_KEY_BACKSLASH, {0xF7, 1}}, {SIM_KEY_LEFT_BACKSLASH, {0xE8, 1}},
    {SIM_KEY_COMMA, {0xE8, 1}}, {SIM_KEY_PERIOD, {0xED, 1}}, {SIM_KEY_SLASH, {0xF3, 1}},
    {SIM_KEY_SPACE, {0xD4, 1}},
    {SIM_KEY_NUM_LOCK, {0xA1, 2}},
    {SIM_KEY_BACKSPACE, {0xBC, 3}}, {SIM_KEY_TAB, {0xBE, 3}},
    {SIM_KEY_ENTER, {0xBD, 4}},
    {SIM_KEY_CAPS_LOCK, {0xB0, 5}}, {SIM_KEY_SCRL_LOCK, {0xB1, 5}},
    {SIM_KEY_ALT_L, {0xB1, 5}}, {SIM_KEY_ALT_R, {0xB1, 5}},
    {SIM_KEY_SHIFT_L, {0xAE, 6}}, {SIM_KEY_SHIFT_R, {0xAE, 6}},
    {SIM_KEY_CTRL_L, {0xAF, 6}}, {SIM_KEY_CTRL_R, {0xAF, 6}},
    {SIM_KEY_LEFT, {0xA7, 7}}, {SIM_KEY_RIGHT, {0xA8, 7}},
    {SIM_KEY_DOWN, {0xA9, 8}}, {SIM_KEY_UP, {0xAA, 8}},
    {SIM_KEY_INSERT, {0x8A, 9}}, {SIM_KEY_HOME, {0x8B, 9}}, {SIM_KEY_PAGE_UP, {0x8C, 9}},
    {SIM_KEY_DELETE, {0x8D, 9}}, {SIM_KEY_END, {0x8E, 9}}, {SIM_KEY_PAGE_DOWN, {0x8F, 9}},
    {SIM_KEY_F1, {0x56, 10}}, {SIM_KEY_F2, {0x57, 10}}, {SIM_KEY_F3, {0x58, 10}},
    {SIM_KEY_F4, {0x59, 10}}, {SIM_KEY_F5, {0x5A, 10}},
    {SIM_KEY_F6, {0x64, 11}}, {SIM_KEY_F7, {0x65, 11}}, {SIM_KEY_F8, {0x66, 11}},
    {SIM_KEY_F9, {0x67, 11}}, {SIM_KEY_F10, {0x68, 11}},
    {SIM_KEY_F11, {0x71, 12}}, {SIM_KEY_F12, {0x72, 12}},
};

// The rows as a table indexed by the host key code.
static constexpr std::array<LK_KEY, SIM_KEY_COUNT> lk_key_map = [] {
    std::array<LK_KEY, SIM_KEY_COUNT> map{};
    for (const LK_KEY_ROW &row : lk_key_rows)
        map[row.key] = row.lk;
    return map;
}();

// ---------------------------------------------------------------------------
// Bytes toward the guest

sim_status lk_queue_byte(uint8_t byte)
{
    return lk_output.add(byte) ? SCPE_OK : SCPE_EOF;
}

sim_status lk_get_byte(uint8_t *out)
{
    if (!lk_output.take(out))
        return SCPE_EOF;
    if (dbg_wanted(LK_DBG_SERIAL, &lk_dev))
        dbg_device(LK_DBG_SERIAL, &lk_dev, "lk -> vax: %02X (%s)\n", *out,
                   lk_output.count ? "more" : "end");
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Commands from the guest

void lk_set_defaults()
{
    static const int32_t defaults[LK_GROUPS] = {
        -1, LK_MODE_AUTODOWN, LK_MODE_AUTODOWN, LK_MODE_AUTODOWN, LK_MODE_DOWN,
        LK_MODE_DOWN, LK_MODE_DOWNUP, LK_MODE_AUTODOWN, LK_MODE_AUTODOWN, LK_MODE_DOWNUP,
        LK_MODE_AUTODOWN, LK_MODE_AUTODOWN, LK_MODE_AUTODOWN, LK_MODE_AUTODOWN,
        LK_MODE_AUTODOWN,
    };
    for (int32_t group = 1; group < LK_GROUPS; ++group)   // group 0 keeps its mode
        lk_group_mode[group] = defaults[group];
}

static void lk_trace_command(const char *text)
{
    if (dbg_wanted(LK_DBG_CMD, &lk_dev))
        dbg_device(LK_DBG_CMD, &lk_dev, "%s", text);
}

static void lk_queue_bytes(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t byte : bytes)
        lk_queue_byte(byte);
}

// A peripheral command (an odd first byte).
static void lk_peripheral_command(uint8_t c)
{
    switch (c) {
    case 0x11: lk_trace_command("LED on\n"); break;
    case 0x13: lk_trace_command("LED off\n"); break;
    case 0x1B: lk_trace_command("enable keyclick, volume = \n"); break;
    case 0x23: lk_trace_command("enable bell, volume = \n"); break;
    case 0x89: lk_trace_command("inhibit keyboard transmission\n"); break;
    case 0x8B:
        lk_trace_command("resume keyboard transmission\n");
        lk_output.clear();
        break;
    case 0x99: lk_trace_command("disable keyclick\n"); break;
    case 0x9F: lk_trace_command("sound keyclick\n"); break;
    case 0xA1: lk_trace_command("disable bell\n"); break;
    case 0xA7:
        lk_trace_command("sound bell\n");
        vid_beep();   // without a window nothing sounds
        break;
    case 0xAB:
        lk_trace_command("request keyboard ID\n");
        lk_queue_bytes({0x01, 0x00});
        break;
    case 0xB9: lk_trace_command("disable ctrl keyclick\n"); break;
    case 0xBB: lk_trace_command("enable ctrl keyclick\n"); break;
    case 0xC1:
        lk_trace_command("temporary auto-repeat inhibit\n");
        lk_inhibit = true;
        break;
    case 0xCB: lk_trace_command("jump to test mode\n"); break;
    case 0xD3:
        lk_trace_command("reinstate defaults\n");
        lk_set_defaults();
        lk_autorepeat = true;
        lk_inhibit = false;
        lk_queue_byte(LK_MODE_ACK);
        break;
    case 0xD9:
        lk_trace_command("change all auto-repeat to down only\n");
        for (int32_t &mode : lk_group_mode)
            if (mode == LK_MODE_AUTODOWN)
                mode = LK_MODE_DOWN;
        break;
    case 0xE1:
        lk_trace_command("disable auto-repeat across keyboard\n");
        lk_autorepeat = false;
        break;
    case 0xE3:
        lk_trace_command("enable auto-repeat across keyboard\n");
        lk_autorepeat = true;
        break;
    case 0xFD:
        lk_trace_command("jump to power-up\n");
        lk_queue_bytes({0x01, 0x00, 0x00, 0x00});
        break;
    default:
        con_printf("lk: unknown cmd %02X\n", c);
        break;
    }
}

// Runs the command in the command ring: its first byte says what it is;
// the rest (parameters) is not used.
static void lk_command()
{
    uint8_t c = 0;
    lk_command_ring.take(&c);
    lk_command_ring.clear();
    if (c & 1) {
        lk_peripheral_command(c);
        return;
    }
    int32_t group = (c >> 3) & 0xF;
    if (group == 15) {
        lk_trace_command("set auto-repeat timing\n");
        return;
    }
    lk_group_mode[group] = (c >> 1) & 3;
    if (dbg_wanted(LK_DBG_CMD, &lk_dev))
        dbg_device(LK_DBG_CMD, &lk_dev, "set group %d, mode = %s\n", group,
                   lk_mode_names[lk_group_mode[group]]);
    lk_queue_byte(LK_MODE_ACK);
}

void lk_put_host_byte(uint8_t byte)
{
    if (dbg_wanted(LK_DBG_SERIAL, &lk_dev))
        dbg_device(LK_DBG_SERIAL, &lk_dev, "vax -> lk: %02X\n", byte);
    if (byte == 0)
        return;
    if (lk_command_ring.full()) {
        // An overlong command is dropped and reported to the guest.
        lk_command_ring.clear();
        lk_queue_byte(LK_INPUT_ERROR);
        return;
    }
    lk_command_ring.add(byte);
    if (byte & 0x80)
        lk_command();
}

// ---------------------------------------------------------------------------
// Host key events

void lk_poll(const VID_KEY_EVENT *event)
{
    LK_KEY key = event->key < lk_key_map.size() ? lk_key_map[event->key] : LK_KEY{0, 0};
    int32_t mode = lk_group_mode[key.group];
    uint32_t state = event->state <= SIM_KEYPRESS_REPEAT ? event->state : SIM_KEYPRESS_UP;
    if (dbg_wanted(LK_DBG_SERIAL, &lk_dev))
        dbg_device(LK_DBG_SERIAL, &lk_dev,
                   "lk_poll() Event - Key: (group=%d, code=%02X), Mode: %s - auto-repeat inhibit: %s - state: %s\n",
                   key.group, key.code, lk_mode_names[mode], lk_inhibit ? "TRUE" : "FALSE",
                   lk_state_names[state]);
    if (state != SIM_KEYPRESS_REPEAT)
        lk_inhibit = false;
    switch (mode) {
    case LK_MODE_DOWN:
        if (state == SIM_KEYPRESS_DOWN)
            lk_queue_byte(key.code);
        break;
    case LK_MODE_AUTODOWN:
        if (state == SIM_KEYPRESS_DOWN)
            lk_queue_byte(key.code);
        else if (state == SIM_KEYPRESS_REPEAT && lk_autorepeat && !lk_inhibit)
            lk_queue_byte(LK_METRONOME);
        break;
    case LK_MODE_DOWNUP:
        if (state == SIM_KEYPRESS_DOWN) {
            ++lk_held;
            lk_queue_byte(key.code);
        } else if (state == SIM_KEYPRESS_UP) {
            if (lk_held > 0)
                --lk_held;
            lk_queue_byte(lk_held == 0 ? LK_ALL_UP : key.code);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The device

sim_status lk_reset(DEVICE *)
{
    lk_set_defaults();
    lk_output.clear();
    lk_command_ring.clear();
    lk_held = 0;
    lk_autorepeat = true;
    lk_inhibit = false;
    return SCPE_OK;
}

static const char *lk_description(DEVICE *)
{
    return "  VCB01 - LK Keyboard interface";
}

static UNIT lk_unit = {};

DEBTAB serial_peripheral_debug[] = {
    {"SERIAL", LK_DBG_SERIAL, "Serial port data"},
    {"CMD", LK_DBG_CMD, "Commands"},
    {nullptr, 0, nullptr},
};

DEVICE lk_dev = {
    .name = "LK", .units = &lk_unit, .unit_count = 1, .addr_radix = 10, .addr_width = 31,
    .addr_step = 1, .data_radix = 8, .data_width = 8, .reset = lk_reset,
    .flags = DEVF_DISABLED | DEVF_DEBUG, .debug_table = serial_peripheral_debug,
    .description = lk_description,
};
