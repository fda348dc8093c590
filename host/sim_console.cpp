// The simulated console: the character channel between the machine's console
// device and the operator, with the stop, break and delete characters,
// character modes, speed pacing, scripted input and output matching, and
// the SET/SHOW CONSOLE and TELNET commands.

#include "sim_console.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_expect.h"
#include "framework/scp_setshow.h"
#include "framework/sim_output.h"
#include "sim_timer.h"
#include "sim_tmxr.h"

// ---------------------------------------------------------------------------
// Settings and state

int32_t console_wru_char = 5;
// Zero is a legal setting here, unlike the other three characters, because the BRK row of SET
// CONSOLE lacks the CHAR_NONZERO flag.
int32_t console_brk_char = 0;
int32_t console_del_char = 8;
int32_t console_dbgint_char = 0;
// Bit n lets control character n through sim_tt_output_convert, so one 32-bit word covers codes 0
// to 31.
uint32_t console_pchar_mask = 0x2780;   // BEL, BS, HT, LF, CR

// The multiplexer has this single line; sim_ttinit links the two in both directions before either
// is used.
TMXR_LINE console_line;
TMXR console_mux;
bool rem_master_mode = false;
// Consulted by sim_check_console only in remote master mode. It reports the polls it has used
// through the second argument, and a status other than SCPE_OK ends the check.
sim_status (*rem_master_console_check)(int32_t seconds, int32_t *polls) = nullptr;

// Dynamic flag of the connection poll unit while the console line has no
// line unit of its own.
constexpr uint32_t UNITD_CONSOLE_POLL = 0x10000000;
// One second, the interval at which the connection poll unit reschedules itself.
constexpr double CONSOLE_POLL_USECS = 1000000.0;

static const char *con_telnet_description(DEVICE *) { return "Console telnet support"; }

// Unit 0 carries the attachment and polls for connections; unit 1 only runs console_flush_escape
// and is kept disabled by the reset routine.
UNIT con_telnet_units[2] = {
    {.action = con_telnet_svc, .flags = UNITF_ATTACHABLE},
    {.action = console_flush_escape, .flags = UNITF_DISABLED},
};

static REGTAB con_telnet_registers[] = {
    reg_scalar("WRU", &console_wru_char, 8, 8, "interrupt character"),
    reg_scalar("BRK", &console_brk_char, 8, 8, "break character"),
    reg_scalar("DEL", &console_del_char, 8, 8, "delete character "),
    reg_scalar("PCHAR", &console_pchar_mask, 8, 32, "printable character mask"),
    reg_end(),
};

static MODTAB con_telnet_modifiers[] = {
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

static DEBTAB con_telnet_debug[] = {
    {"TRC", CON_DBG_TRC, "routine calls"},
    {"XMT", CON_DBG_XMT, "Transmitted Data"},
    {"RCV", CON_DBG_RCV, "Received Data"},
    {"RET", CON_DBG_RET, "Returned Received Data"},
    {"ASY", CON_DBG_ASY, "asynchronous activity"},
    {"CON", CON_DBG_CON, "connection activity"},
    {"EXP", CON_DBG_EXP, "Expect match activity"},
    {"SND", CON_DBG_SND, "Send (Inject) data activity"},
    {nullptr, 0, nullptr},
};

DEVICE con_telnet_dev = {
    .name = "CON-TELNET", .units = con_telnet_units, .registers = con_telnet_registers,
    .modifiers = con_telnet_modifiers, .unit_count = 2,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .reset = con_telnet_reset, .attach = con_telnet_attach, .detach = con_telnet_detach,
    .flags = DEVF_DEBUG | DEVF_NOT_SAVED, .debug_table = con_telnet_debug,
    .description = con_telnet_description,
};

// True as soon as a listening socket is open, even when nobody has connected yet;
// console_line.connected tells the two cases apart.
bool console_is_telnet()
{
    return console_mux.master != TMXR_NO_SOCKET;
}

bool console_is_serial()
{
    return console_line.serial_port != nullptr;
}

static bool console_is_remote()
{
    return console_is_telnet() || console_is_serial();
}

static bool console_line_buffered()
{
    return console_line.tx_buffered != 0;
}

// Radix of console character values: that of the first device's data.
static uint32_t console_value_radix()
{
    // The null test comes first because the device list may be empty; octal is the fallback for
    // every radix other than 16.
    return device_list[0] && device_list[0]->data_radix == 16 ? 16 : 8;
}

// The character as shown in a trace: itself when printable, else '.'.
static int trace_char(int32_t c)
{
    // The mask drops flag bits above the character, so a value marked valid or break still shows
    // its plain character.
    return is_print_ascii(c & 0xFF) ? (c & 0xFF) : '.';
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

sim_status sim_ttinit()
{
    // The device, multiplexer, line, send and expect contexts are all tied together before the
    // host terminal is initialised, whose status becomes the result.
    register_internal_device(&con_telnet_dev);
    console_mux.line_count = 1;
    console_mux.lines = &console_line;
    console_mux.device = &con_telnet_dev;
    console_mux.unit = &con_telnet_units[0];
    console_line.mux = &console_mux;
    console_send.debug_device = &con_telnet_dev;
    console_send.debug_mask = CON_DBG_SND;
    console_send.delay = 1000;
    console_expect.debug_device = &con_telnet_dev;
    console_expect.debug_mask = CON_DBG_EXP;
    return sim_os_ttinit();
}

void sim_ttclose()
{
    // The remote connection is closed before the host terminal is shut down.
    if (console_is_remote())
        tmxr_close_master(&console_mux);
    sim_os_ttclose();
}

// ---------------------------------------------------------------------------
// Input and output

int32_t sim_poll_kbd()
{
    int32_t c;
    // Scripted input comes first: it is delivered ahead of the speed pacing, the host keyboard and
    // the remote line.
    if (send_poll_input(&console_send, &c))
        return c;
    if (!rem_master_mode) {
        // With a speed set, a poll that comes too early returns "no character" without reading the
        // keyboard, so a typed key is left for a later poll.
        if (console_line.rx_bps && console_line.rx_next_time > sim_clock_now())
            return 0;
        c = 0;
        if (console_is_interactive()) {
            c = sim_os_poll_kbd();
            // The stop key never reaches the machine: it becomes a stop request and the poll
            // reports no character.
            if (c == SCPE_STOP) {
                stop_requested = true;
                return 0;
            }
        }
        if (!console_is_remote()) {
            if (c == 0)
                return 0;
            // Earliest time for the next character, in instructions: at 1,000,000 instructions per
            // second and an rx_delay of 1000 microseconds it lies 1000 instructions ahead. The
            // integer cast drops the fraction.
            if (console_line.rx_bps)
                console_line.rx_next_time = static_cast<double>(static_cast<int64_t>(
                    sim_clock_now() +
                    sim_timer_inst_per_sec() * console_line.rx_delay / 1000000.0));
            if (dbg_wanted(CON_DBG_RCV, &con_telnet_dev))
                dbg_device(CON_DBG_RCV, &con_telnet_dev, "sim_poll_kbd() returning: '%c' (0x%02X)\n",
                           trace_char(c), c & 0xFF);
            return c;
        }
        // A key typed on the host terminal of a remote console only stops.
        if (!console_line.connected) {
            // Without a connection an unbuffered line is an error that the caller sees as
            // SCPE_LOST. A buffered line tries to accept a connection instead, and reports no
            // character when there is none.
            if (!console_line_buffered())
                return SCPE_LOST;
            if (tmxr_poll_conn(&console_mux) < 0)
                return 0;
            console_line.rx_enabled = 1;
        }
    }
    // Pending bytes must be fetched into the line before one can be taken from it. Remote master
    // mode comes straight here, skipping the pacing and the host keyboard.
    tmxr_poll_rx(&console_mux);
    int32_t v = tmxr_getc_ln(&console_line);
    if (v == 0)
        return 0;
    // Keeps the eight data bits and the break flag and drops other bits. CON_CHAR_VALID is added
    // so that a received NUL still differs from 0, which means no character.
    return (v & (CON_CHAR_BREAK | 0xFF)) | CON_CHAR_VALID;
}

sim_status sim_putchar(int32_t c)
{
    // Matching sees each character before it is sent, so a halt rule can fire even when the output
    // then fails with SCPE_LOST.
    expect_check_byte(&console_expect, c);
    if (console_is_remote()) {
        if (!console_line.connected) {
            // An unbuffered line without a connection loses the character. With a buffer the code
            // tries to accept a connection and then queues the character whether or not that
            // worked.
            if (!console_line_buffered())
                return SCPE_LOST;
            if (tmxr_poll_conn(&console_mux) >= 0)
                console_line.rx_enabled = 1;
        }
        sim_status r = tmxr_putc_ln(&console_line, c);
        tmxr_poll_tx(&console_mux);
        return r;
    }
    // Reached only for the host terminal, since the remote branch has returned by now; the console
    // log therefore does not receive remote output from here.
    if (log_stream)
        fputc(c & 0xFF, log_stream);
    if (dbg_wanted(CON_DBG_XMT, &con_telnet_dev))
        dbg_device(CON_DBG_XMT, &con_telnet_dev, "sim_putchar('%c' (0x%02X)\n", trace_char(c),
                   c & 0xFF);
    console_write_char(c);
    return SCPE_OK;
}

// Bit n of 0x6996 is the parity of the nibble n (1 = odd number of ones).
static bool odd_parity(int32_t c)
{
    constexpr uint32_t nibble_parity = 0x6996;
    // Combining the parities of both nibbles gives that of the byte. For 0x43, nibble 3 gives 0
    // and nibble 4 gives 1, so the result is odd; for 0x41 both give 1 and the result is even.
    return (((nibble_parity >> (c & 0xF)) ^ (nibble_parity >> ((c >> 4) & 0xF))) & 1) != 0;
}

// Turns a typed character into what the machine's terminal would send: the mode picks the data
// bits and case, then the parity setting decides bit 7. Eight-bit mode returns early and ignores
// parity.
int32_t sim_tt_input_convert(int32_t c, uint32_t mode)
{
    uint32_t char_mode = mode & TT_MODE_MASK;
    if (char_mode == TT_MODE_8B)
        return c & 0xFF;
    c &= 0x7F;
    if (char_mode == TT_MODE_UC) {
        // Folds lower case by subtracting 32, so 'a' (0x61) becomes 'A' (0x41); other characters
        // stay as they are.
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        if (mode & TT_UC_HIGH)
            c |= 0x80;
    }
    switch (mode & TT_PAR_MASK) {
    // Mark parity sets bit 7 whatever the data.
    case TT_PAR_MARK:
        c |= 0x80;
        break;
    // Makes the number of ones even: 0x43 has three ones and becomes 0xC3, while 0x41 has two and
    // stays.
    case TT_PAR_EVEN:
        if (odd_parity(c))
            c |= 0x80;
        break;
    // The opposite rule: 0x41 becomes 0xC1 and 0x43 stays.
    case TT_PAR_ODD:
        if (!odd_parity(c))
            c |= 0x80;
        break;
    default:
        break;
    }
    return c;
}

// Turns a character from the machine into one to print, or -1 when nothing should be printed, so
// callers must test for a negative result before sending it. Eight-bit and seven-bit modes never
// suppress anything.
int32_t sim_tt_output_convert(int32_t c, uint32_t mode)
{
    uint32_t char_mode = mode & TT_MODE_MASK;
    if (char_mode == TT_MODE_8B)
        return c & 0xFF;
    c &= 0x7F;
    if (char_mode == TT_MODE_7B)
        return c;
    if (char_mode == TT_MODE_UC) {
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        // Letters have been folded already, so codes still at 0x60 or above are the accent, the
        // braces, bar and tilde, and delete; with this flag they are suppressed.
        if ((mode & TT_UC_HIGH) && c >= 0x60)
            return -1;
    }
    // Delete never prints here, and a control character needs its mask bit: with the default
    // 0x2780, CR (bit 13) passes and ESC (bit 27) does not. Testing c < 0x20 first keeps the shift
    // below 32.
    if (c == 0x7F || (c < 0x20 && !(console_pchar_mask & (1u << c))))
        return -1;
    return c;
}

// ---------------------------------------------------------------------------
// Run-mode preparation

sim_status sim_check_console(int32_t seconds)
{
    // Shared by the remote master check and the waiting loop below, so both draw on the same
    // allowance of seconds.
    int32_t polls = 0;
    if (rem_master_mode && rem_master_console_check) {
        sim_status st = rem_master_console_check(seconds, &polls);
        if (st != SCPE_OK)
            return st;
    }
    // A serial console gets one attempt to connect and is never waited for.
    if (console_is_serial() && tmxr_poll_conn(&console_mux) >= 0)
        console_line.rx_enabled = 1;
    // Only a Telnet console has an operator to wait for; all other consoles are ready at once.
    if (!console_is_telnet() || console_is_serial())
        return SCPE_OK;
    // A buffered line may run without an operator. The connected flag is read again after the
    // receive poll, which can change it.
    if (console_line.connected || console_line_buffered()) {
        tmxr_poll_rx(&console_mux);
        if (console_line.connected)
            return SCPE_OK;
        con_printf("Running with Buffered Console\r\n");
        return SCPE_OK;
    }
    // One attempt per second. With seconds at 30 and polls starting at 0, the waiting message
    // appears at polls 0, 10 and 20, and SCPE_TTMO follows the thirtieth failure. "Running" is
    // printed only when at least one wait took place.
    for (int32_t first = polls; polls < seconds; ++polls) {
        if (tmxr_poll_conn(&console_mux) >= 0) {
            console_line.rx_enabled = 1;
            if (polls != first)
                con_printf("Running\r\n");
            return SCPE_OK;
        }
        // While waiting, the operator can give up with the stop key on the host terminal or
        // through a stop request raised elsewhere.
        if (sim_os_poll_kbd() == SCPE_STOP || stop_requested)
            return SCPE_STOP;
        if (polls % 10 == 0)
            con_printf("Waiting for console Telnet connection\r\n");
        sim_os_sleep_ms(1000);
    }
    return SCPE_TTMO;
}

sim_status sim_ttrun()
{
    UNIT *poll = &con_telnet_units[0];
    // A line without an input unit of its own is polled through unit 0, which swaps its
    // multiplexer flag for the console one. This must be settled before the host terminal enters
    // run mode.
    if (!console_line.input_unit) {
        poll->dyn_flags &= ~UNITD_MUX_POLL;
        poll->dyn_flags |= UNITD_CONSOLE_POLL;
    }
    return sim_os_ttrun();
}

// ---------------------------------------------------------------------------
// CON-TELNET

sim_status con_telnet_svc(UNIT *unit)
{
    // Returning without rescheduling ends the polling once the console is local again; the SET
    // commands restart it after a successful attach.
    if (!console_is_remote())
        return SCPE_OK;
    if (tmxr_poll_conn(&console_mux) >= 0)
        console_line.rx_enabled = 1;
    // Rescheduled whether or not a connection was found, so a later or repeated connection is
    // picked up within about a second.
    tmxr_activate_after(unit, CONSOLE_POLL_USECS);
    // Output that was buffered while nobody was connected is sent out here, without waiting for
    // the machine to print again.
    if (console_line.connected)
        tmxr_send_buffered_data(&console_line);
    return SCPE_OK;
}

sim_status con_telnet_reset(DEVICE *dev)
{
    // Runs the service routine directly, so a reset also restarts the poll when the console is
    // remote and does nothing more when it is local.
    dev->units[1].flags |= UNITF_DISABLED;
    return con_telnet_svc(&dev->units[0]);
}

sim_status con_telnet_attach(UNIT *unit, const char *text)
{
    return tmxr_attach(&console_mux, unit, text);
}

sim_status con_telnet_detach(UNIT *)
{
    return console_is_telnet() ? tmxr_close_master(&console_mux) : SCPE_OK;
}

// ---------------------------------------------------------------------------
// SET CONSOLE

size_t decode_tilde_escapes(char *out, const char *in)
{
    // The output is never longer than the input, so a buffer of strlen(in) + 1 bytes is enough.
    // "~M~J" gives the two bytes CR and LF, and "~~" gives one tilde.
    size_t n = 0;
    while (*in) {
        if (*in != '~') {
            out[n++] = *in++;
            continue;
        }
        char next = in[1];
        // A tilde at the very end is dropped. Stopping here also keeps the step of two below from
        // passing the terminator.
        if (next == '\0')
            break;
        // Keeping the low five bits makes the control code, in either case: 'M' (0x4D) and 'm'
        // (0x6D) both give 0x0D. "~@" gives a NUL inside the result, so callers must use the
        // returned length. A tilde before some other character, as in "~1", vanishes together with
        // it.
        if ((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') ||
            strchr("@[\\]^_", next))
            out[n++] = static_cast<char>(next & 0x1F);
        else if (next == '~')
            out[n++] = '~';
        in += 2;
    }
    out[n] = '\0';
    return n;
}

// The low byte of a SET row's argument indexes this table, and the SHOW rows use its first three
// entries, so the order must match both tables.
static int32_t *const console_char_settings[] = {
    &console_wru_char, &console_brk_char, &console_del_char, &console_dbgint_char,
};
// Set beside the index in a row's argument when zero is not acceptable: 0x102 means entry 2, which
// may not be zero.
constexpr int32_t CHAR_NONZERO = 0x100;

static sim_status set_console_char(int32_t arg, const char *value)
{
    if (!value || !*value)
        return SCPE_2FARG;
    sim_status st;
    // The number is read in the machine's radix and limited to seven bits: on an octal machine
    // "177" is the largest value, 127.
    sim_value v = parse_unsigned(value, console_value_radix(), 127, &st);
    if (st != SCPE_OK || ((arg & CHAR_NONZERO) && v == 0))
        return SCPE_ARG;
    *console_char_settings[arg & 0xFF] = static_cast<int32_t>(v);
    return SCPE_OK;
}

static sim_status set_console_pchar(int32_t, const char *value)
{
    if (!value || !*value)
        return SCPE_2FARG;
    sim_status st;
    sim_value v = parse_unsigned(value, console_value_radix(), 0xFFFFFFFF, &st);
    // A mask that lets neither LF nor CR through is refused, since the console could then never
    // start a new line.
    if (st != SCPE_OK || !(v & ((1u << 10) | (1u << 13))))
        return SCPE_ARG;
    console_pchar_mask = static_cast<uint32_t>(v);
    return SCPE_OK;
}

static sim_status set_console_speed(int32_t, const char *value)
{
    // A missing value is passed on as an empty string, leaving the verdict to tmxr_set_line_speed.
    return tmxr_set_line_speed(&console_line, value ? value : "");
}

static sim_status set_telnet_row(int32_t arg, const char *value)
{
    return set_telnet_command(arg, value);
}

static sim_status set_notelnet_row(int32_t arg, const char *value)
{
    return set_notelnet_command(arg, value);
}

// The element's keyword, and "=value" when it had one, for tmxr_open_master.
static std::string element_text(const char *keyword, const char *value)
{
    // Rebuilds the text the multiplexer parses: "LOG" with value "a.txt" becomes "LOG=a.txt", and
    // without a value just "LOG".
    std::string text = keyword;
    if (value)
        text += std::string("=") + value;
    return text;
}

static sim_status set_console_line_log(int32_t, const char *value)
{
    return tmxr_open_master(&console_mux, element_text("LOG", value).c_str());
}

static sim_status set_console_line_nolog(int32_t, const char *value)
{
    return tmxr_open_master(&console_mux, element_text("NOLOG", value).c_str());
}

static sim_status set_console_buffered(int32_t, const char *value)
{
    return tmxr_open_master(&console_mux, element_text("BUFFERED", value).c_str());
}

static sim_status set_console_unbuffered(int32_t, const char *value)
{
    return tmxr_open_master(&console_mux, element_text("UNBUFFERED", value).c_str());
}

static sim_status activate_console_poll()
{
    return tmxr_activate_after(&con_telnet_units[0], CONSOLE_POLL_USECS);
}

static const CONSOLE_SET_ROW console_log_rows[] = {
    {"LOG", set_console_line_log, 0},
    {"NOLOG", set_console_line_nolog, 0},
    {nullptr, nullptr, 0},
};

// Elements that match no row here are taken by set_telnet_command as text to attach.
static const CONSOLE_SET_ROW telnet_option_rows[] = {
    {"LOG", set_console_line_log, 0},
    {"NOLOG", set_console_line_nolog, 0},
    {"BUFFERED", set_console_buffered, 0},
    {"NOBUFFERED", set_console_unbuffered, 0},
    {"UNBUFFERED", set_console_unbuffered, 0},
    {nullptr, nullptr, 0},
};

static const CONSOLE_SET_ROW *find_console_row(const CONSOLE_SET_ROW *rows, const char *word)
{
    // An empty word, as between two commas, matches no row. Otherwise the first match wins, so
    // table order decides when a word fits several keywords.
    if (!*word)
        return nullptr;
    for (; rows->keyword; ++rows)
        if (keyword_matches(word, rows->keyword))
            return rows;
    return nullptr;
}

// One element of a comma list: the whole text, the keyword upper-cased and
// the value (NULL without '=').
struct LIST_ELEMENT {
    char text[CMD_LINE_SIZE];
    char keyword[CMD_LINE_SIZE];
    const char *value;
};

static const char *next_element(const char *cursor, LIST_ELEMENT *element)
{
    cursor = scan_token(cursor, element->text, sizeof element->text, ',', false, false, 0);
    str_copy_bounded(element->keyword, element->text, sizeof element->keyword);
    element->value = nullptr;
    if (char *eq = strchr(element->keyword, '=')) {
        *eq = '\0';
        // The value points into the untouched text at the same offset, so this function does not
        // change its case: "log=Abc" gives keyword "LOG" and value "Abc". It becomes stale when
        // the element is filled again.
        element->value = element->text + (eq - element->keyword) + 1;
    }
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char *p = element->keyword; *p; ++p)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    return cursor;
}

// Runs a comma list over option rows; other elements go to `other`.
template <typename Other>
static sim_status run_option_list(const char *text, const CONSOLE_SET_ROW *rows, Other other)
{
    LIST_ELEMENT element;
    const char *cursor = skip_spaces(text);
    while (*cursor) {
        cursor = next_element(cursor, &element);
        const CONSOLE_SET_ROW *row = find_console_row(rows, element.keyword);
        // The list stops at the first failure, and elements already handled stay in effect.
        sim_status st = row ? row->action(row->arg, element.value) : other(element);
        if (st != SCPE_OK)
            return st;
    }
    return SCPE_OK;
}

sim_status set_telnet_command(int32_t, const char *text)
{
    if (!text || !*skip_spaces(text))
        return SCPE_2FARG;
    // Options and the address may be mixed in one list: "LOG=a.txt,2323" first opens the log and
    // then attaches with "2323".
    return run_option_list(text, telnet_option_rows, [](const LIST_ELEMENT &element) {
        // The old listener has to go first, because the multiplexer holds a single master socket.
        if (console_is_telnet())
            tmxr_close_master(&console_mux);
        sim_status st = tmxr_attach(&console_mux, &con_telnet_units[0], element.text);
        if (st == SCPE_OK)
            activate_console_poll();
        return st;
    });
}

sim_status set_notelnet_command(int32_t, const char *text)
{
    if (text && *skip_spaces(text))
        return SCPE_2MARG;
    return console_is_telnet() ? tmxr_close_master(&console_mux) : SCPE_OK;
}

static sim_status set_console_serial(int32_t, const char *text)
{
    if (!text || !*skip_spaces(text))
        return SCPE_2FARG;
    return run_option_list(text, console_log_rows, [](const LIST_ELEMENT &element) {
        sim_status open_status = SCPE_OK;
        // A trial open that only checks the port. Since it comes before the current connection is
        // closed, a bad name leaves a working serial console as it was.
        SERIAL_PORT *port = serial_open(element.text, nullptr, &open_status);
        if (!port || open_status != SCPE_OK) {
            if (port)
                serial_close(port);
            return SCPE_ARG;
        }
        // The trial handle must be released before tmxr_attach opens the same port for itself.
        serial_close(port);
        // Closed only now that the new port is known to open.
        if (console_is_serial())
            tmxr_close_master(&console_mux);
        std::string connect = std::string("Connect=") + element.text;
        sim_status st = tmxr_attach(&console_mux, &con_telnet_units[0], connect.c_str());
        console_line.rx_enabled = 1;
        if (st == SCPE_OK)
            activate_console_poll();
        return st;
    });
}

static sim_status set_console_noserial(int32_t, const char *text)
{
    if (text && *skip_spaces(text))
        return SCPE_2MARG;
    return console_is_serial() ? tmxr_close_master(&console_mux) : SCPE_OK;
}

static sim_status set_console_log(int32_t, const char *value)
{
    return set_log(0, value ? value : "");
}

static sim_status set_console_nolog(int32_t, const char *value)
{
    return set_nolog(0, value ? value : "");
}

static sim_status set_console_debug(int32_t, const char *value)
{
    return set_debug(0, value ? value : "");
}

static sim_status set_console_nodebug(int32_t, const char *value)
{
    return set_nodebug(0, value ? value : "");
}

// The handlers test only for zero or nonzero, so this tells HALT from NOHALT and RESPONSE from
// NORESPONSE while sharing one function.
constexpr int32_t CONSOLE_SETTING_ON = 0x8001;

static sim_status set_console_halt(int32_t flag, const char *text)
{
    if (!flag) {
        expect_clear_all(&console_expect);
        return SCPE_OK;
    }
    if (!text || !*text)
        return SCPE_2FARG;
    // A new halt text replaces all earlier console rules instead of adding to them.
    expect_clear_all(&console_expect);
    // The extra byte is for the terminator the decoder writes; resize then trims the string to the
    // decoded length.
    std::string decoded(strlen(text) + 1, '\0');
    decoded.resize(decode_tilde_escapes(decoded.data(), text));
    std::string match = (cmd_switches & swmask('A') ? "\n" : "") + decoded +
                        (cmd_switches & swmask('I') ? "" : "\n");
    // The rule parser expects quoted command text, so the raw bytes are quoted again; passing the
    // size keeps embedded NULs.
    char *quoted = quote_for_display(reinterpret_cast<const uint8_t *>(match.data()),
                                     match.size());
    if (!quoted)
        return SCPE_MEM;
    // The switches are global, so the parser is given P alone and the user's set is put back
    // before returning, whether or not the rule was accepted.
    uint32_t saved_switches = cmd_switches;
    cmd_switches = swmask('P');
    sim_status st = expect_parse_rule(&console_expect, quoted);
    cmd_switches = saved_switches;
    free(quoted);
    return st;
}

static sim_status set_console_response(int32_t flag, const char *text)
{
    if (!flag) {
        send_clear(&console_send);
        return SCPE_OK;
    }
    if (!text || !*text)
        return SCPE_2FARG;
    std::string decoded(strlen(text) + 1, '\0');
    decoded.resize(decode_tilde_escapes(decoded.data(), text));
    // The decoded size is passed rather than relying on a terminator, so a "~@" in the response is
    // queued as a NUL.
    return send_queue_input(&console_send, reinterpret_cast<const uint8_t *>(decoded.data()),
                            static_cast<uint32_t>(decoded.size()), 0, 0);
}

static sim_status set_console_delay(int32_t, const char *value)
{
    if (!value || !*value)
        return SCPE_2FARG;
    sim_status st;
    // The limit is the largest 32-bit signed value, so the cast to int below loses nothing, and
    // the longest rule, "HALTAFTER=2147483647", fits the 40-byte buffer.
    sim_value delay = parse_unsigned(value, 10, 2147483647, &st);
    if (st != SCPE_OK)
        return st;
    char rule[40];
    snprintf(rule, sizeof rule, "HALTAFTER=%d", static_cast<int>(delay));
    return expect_command(1, rule);
}

// For the four character rows the low byte selects the setting and 0x100 forbids zero.
static const CONSOLE_SET_ROW set_console_rows[] = {
    {"WRU", set_console_char, 0x100},
    {"BRK", set_console_char, 0x001},
    {"DEL", set_console_char, 0x102},
    {"DBGINT", set_console_char, 0x103},
    {"PCHAR", set_console_pchar, 0},
    {"SPEED", set_console_speed, 0},
    {"TELNET", set_telnet_row, 0},
    {"NOTELNET", set_notelnet_row, 0},
    {"SERIAL", set_console_serial, 0},
    {"NOSERIAL", set_console_noserial, 0},
    {"LOG", set_console_log, 0},
    {"NOLOG", set_console_nolog, 0},
    {"DEBUG", set_console_debug, 0},
    {"NODEBUG", set_console_nodebug, 0},
    {"HALT", set_console_halt, CONSOLE_SETTING_ON},
    {"NOHALT", set_console_halt, 0},
    {"DELAY", set_console_delay, 0},
    {"RESPONSE", set_console_response, CONSOLE_SETTING_ON},
    {"NORESPONSE", set_console_response, 0},
    {nullptr, nullptr, 0},
};

sim_status set_option_list(const char *text, const CONSOLE_SET_ROW *rows)
{
    if (!text || !*skip_spaces(text))
        return SCPE_2FARG;
    // An element that matches no row ends the list with SCPE_NOPARAM.
    return run_option_list(text, rows, [](const LIST_ELEMENT &) { return SCPE_NOPARAM; });
}

sim_status set_console_command(int32_t, const char *text)
{
    return set_option_list(text, set_console_rows);
}

// ---------------------------------------------------------------------------
// SHOW CONSOLE

static sim_status show_console_char(FILE *st, DEVICE *, UNIT *, int32_t arg, const char *value)
{
    static const char *const names[] = {"WRU", "BRK", "DEL"};
    if (value)
        return SCPE_2MARG;
    int32_t c = *console_char_settings[arg];
    if (console_value_radix() == 16)
        out_fprintf(st, "%s = 0x%X", names[arg], c);
    else
        out_fprintf(st, "%s = 0%o", names[arg], c);
    // Three forms follow the number: a printable character in quotes, codes 0 to 26 as a caret
    // letter (5 + 64 is 'E', so "^E"), and nothing for the remaining codes.
    if (is_print_ascii(c))
        out_fprintf(st, " = '%c'\n", c);
    else if (c > 26)
        out_fprintf(st, "\n");
    else
        out_fprintf(st, " = ^%c\n", c + 64);
    return SCPE_OK;
}

// Indexed by bit number, so the order must stay that of the control codes.
static const char *const pchar_names[32] = {
    "NUL(^@)", "SOH(^A)", "STX(^B)", "ETX(^C)", "EOT(^D)", "ENQ(^E)", "ACK(^F)", "BEL(^G)",
    "BS(^H)",  "HT(^I)",  "LF(^J)",  "VT(^K)",  "FF(^L)",  "CR(^M)",  "SO(^N)",  "SI(^O)",
    "DLE(^P)", "DC1(^Q)", "DC2(^R)", "DC3(^S)", "DC4(^T)", "NAK(^U)", "SYN(^V)", "ETB(^W)",
    "CAN(^X)", "EM(^Y)",  "SUB(^Z)", "ESC",     "FS",      "GS",      "RS",      "US",
};

static sim_status show_console_pchar(FILE *st, DEVICE *, UNIT *, int32_t, const char *value)
{
    if (value)
        return SCPE_2MARG;
    out_fprintf(st, console_value_radix() == 16 ? "pchar mask = %X" : "pchar mask = %o",
                console_pchar_mask);
    if (console_pchar_mask) {
        // The opening brace serves as the first separator and a comma as the later ones. Going
        // from high bits to low, the default mask prints in octal as "pchar mask = 23600
        // {CR(^M),LF(^J),HT(^I),BS(^H),BEL(^G)}".
        const char *separator = " {";
        for (int bit = 31; bit >= 0; --bit) {
            if (console_pchar_mask & (1u << bit)) {
                out_fprintf(st, "%s%s", separator, pchar_names[bit]);
                separator = ",";
            }
        }
        out_fprintf(st, "}");
    }
    out_fprintf(st, "\n");
    return SCPE_OK;
}

static sim_status show_console_speed(FILE *st, DEVICE *, UNIT *, int32_t, const char *value)
{
    if (value)
        return SCPE_2MARG;
    // Prints nothing when no speed is set, so a full SHOW CONSOLE then has no speed line.
    if (!console_line.rx_bps)
        return SCPE_OK;
    out_fprintf(st, "Speed = %d", static_cast<int>(console_line.rx_bps));
    // The factor appears only when it differs from 1: 9600 with a factor of 10 shows as "Speed =
    // 9600*10 bps".
    if (console_line.bps_factor != 1.0)
        out_fprintf(st, "*%.0f", console_line.bps_factor);
    out_fprintf(st, " bps\n");
    return SCPE_OK;
}

static sim_status show_console_log(FILE *st, DEVICE *, UNIT *, int32_t, const char *value)
{
    if (value)
        return SCPE_2MARG;
    if (console_line.log_stream)
        out_fprintf(st, "Log File being written to %s\n",
                    console_line.log_name ? console_line.log_name : "");
    else
        out_fprintf(st, "No Logging\n");
    return SCPE_OK;
}

static sim_status show_console_debug(FILE *st, DEVICE *, UNIT *, int32_t, const char *value)
{
    if (value)
        return SCPE_2MARG;
    return show_device_debug(st, &con_telnet_dev, con_telnet_dev.units, 0, "");
}

static sim_status show_console_buffered(FILE *st, DEVICE *, UNIT *, int32_t, const char *value)
{
    if (value)
        return SCPE_2MARG;
    if (console_line_buffered())
        out_fprintf(st, "Buffer Size = %d\n", console_line.tx_size);
    else
        out_fprintf(st, "Unbuffered\n");
    return SCPE_OK;
}

static sim_status show_console_expect(FILE *st, DEVICE *, UNIT *, int32_t, const char *value)
{
    if (value)
        return SCPE_2MARG;
    out_fprintf(st, "Console Expect processing:\n");
    return expect_show(st, &console_expect, "");
}

static sim_status show_console_input(FILE *st, DEVICE *, UNIT *, int32_t, const char *value)
{
    if (value)
        return SCPE_2MARG;
    out_fprintf(st, "Console Send processing:\n");
    return send_show(st, &console_send);
}

// Marks rows that are second names for a display already in the table, so that a full SHOW CONSOLE
// does not print it twice.
constexpr int32_t SHOW_ONLY_BY_NAME = -1;

static const SHOWTAB show_console_rows[] = {
    {"WRU", show_console_char, 0, nullptr, nullptr},
    {"BRK", show_console_char, 1, nullptr, nullptr},
    {"DEL", show_console_char, 2, nullptr, nullptr},
    {"PCHAR", show_console_pchar, 0, nullptr, nullptr},
    {"SPEED", show_console_speed, 0, nullptr, nullptr},
    {"LOG", show_console_log, 0, nullptr, nullptr},
    {"TELNET", show_telnet_command, 0, nullptr, nullptr},
    {"DEBUG", show_console_debug, 0, nullptr, nullptr},
    {"BUFFERED", show_console_buffered, 0, nullptr, nullptr},
    {"EXPECT", show_console_expect, 0, nullptr, nullptr},
    {"HALT", show_console_expect, SHOW_ONLY_BY_NAME, nullptr, nullptr},
    {"INPUT", show_console_input, 0, nullptr, nullptr},
    {"RESPONSE", show_console_input, SHOW_ONLY_BY_NAME, nullptr, nullptr},
    {"DELAY", show_console_expect, SHOW_ONLY_BY_NAME, nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

sim_status show_console_command(FILE *st, DEVICE *dev, UNIT *unit, int32_t, const char *text)
{
    const char *cursor = skip_spaces(text ? text : "");
    if (!*cursor) {
        for (const SHOWTAB *row = show_console_rows; row->name; ++row) {
            if (row->arg == SHOW_ONLY_BY_NAME)
                continue;
            // The null value satisfies the handlers, which reject a value that is given.
            sim_status r = row->action(st, dev, unit, row->arg, nullptr);
            if (r != SCPE_OK)
                return r;
        }
        return SCPE_OK;
    }
    LIST_ELEMENT element;
    while (*cursor) {
        cursor = next_element(cursor, &element);
        const SHOWTAB *row = show_console_rows;
        // The empty-keyword test makes a blank element run on to the end row, which yields
        // SCPE_NOPARAM.
        while (row->name && !(element.keyword[0] && keyword_matches(element.keyword, row->name)))
            ++row;
        if (!row->name)
            return SCPE_NOPARAM;
        // A value given to a plain display, as in "WRU=5", is passed along so that the handler can
        // refuse it with SCPE_2MARG.
        sim_status r = row->action(st, dev, unit, row->arg, element.value);
        if (r != SCPE_OK)
            return r;
    }
    return SCPE_OK;
}

sim_status show_telnet_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *value)
{
    if (value && *skip_spaces(value))
        return SCPE_2MARG;
    // Serial is tested first, in line with sim_check_console, which also treats a console with
    // both as serial.
    if (console_is_serial()) {
        out_fprintf(st, "Connected to ");
        tmxr_show_line_connection(st, &console_line);
        tmxr_show_line_statistics(st, &console_line);
    } else if (console_is_telnet()) {
        // Listening without a client: there is no peer to show, so only the port and the
        // statistics are printed.
        if (console_line.socket == TMXR_NO_SOCKET) {
            out_fprintf(st, "Listening on port %s\n", console_mux.port ? console_mux.port : "");
            tmxr_show_line_statistics(st, &console_line);
        } else {
            out_fprintf(st, "Listening on port %s, connection from %s\n",
                        console_mux.port ? console_mux.port : "",
                        console_line.peer_address ? console_line.peer_address : "");
            tmxr_show_line_connection(st, &console_line);
            tmxr_show_line_statistics(st, &console_line);
        }
    } else {
        out_fprintf(st, "Connected to console window\n");
    }
    return SCPE_OK;
}
