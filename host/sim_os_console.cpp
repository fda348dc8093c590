// The host console layer on a POSIX terminal: raw keys while the machine
// runs, the terminal's own modes at the prompt, interrupt and termination
// signals, and the console output writer.
//
// The terminal's modes are saved when a run starts and put back when it ends,
// at exit and on fatal signals, so an abnormal end never leaves the user's
// terminal without echo.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "sim_console.h"
#include "sim_timer.h"
#include "sim_tmxr.h"

std::atomic<bool> termination_requested{false};

static struct termios saved_input_modes;
static volatile sig_atomic_t input_modes_saved = 0;
static volatile sig_atomic_t in_run_mode = 0;

// Keys read but not yet delivered (a BREAK arrives as three bytes).
static unsigned char key_buffer[64];
static size_t key_fill = 0;
static size_t key_next = 0;

// Console output writer state.
constexpr size_t ESCAPE_BUFFER_SIZE = 32;
static char escape_buffer[ESCAPE_BUFFER_SIZE];
static size_t escape_fill = 0;
static uint32_t last_bell_ms = 0;
constexpr uint32_t BELL_INTERVAL_MS = 500;
constexpr double ESCAPE_FLUSH_USECS = 8000;

static void trace(const char *text)
{
    if (dbg_wanted(CON_DBG_TRC, &con_telnet_dev))
        dbg_device(CON_DBG_TRC, &con_telnet_dev, "%s", text);
}

bool host_stdin_is_console()
{
    return isatty(STDIN_FILENO) != 0;
}

// ---------------------------------------------------------------------------
// Putting the terminal back

static void restore_input_modes()
{
    if (in_run_mode && input_modes_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_input_modes);
    in_run_mode = 0;
}

// A fatal signal: the terminal gets its modes back, then the signal takes its
// default course (the handler is reset on entry).
static void fatal_signal_handler(int sig)
{
    restore_input_modes();
    raise(sig);
}

static void install_fatal_signal_handlers()
{
    static const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = fatal_signal_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : fatal_signals)
        sigaction(sig, &sa, nullptr);
}

sim_status sim_os_ttinit()
{
    trace("sim_os_ttinit()\n");
    if (host_stdin_is_console() && tcgetattr(STDIN_FILENO, &saved_input_modes) == 0)
        input_modes_saved = 1;
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit(restore_input_modes);
        install_fatal_signal_handlers();
    }
    return SCPE_OK;
}

void sim_os_ttclose()
{
    console_flush_escape(nullptr);
    restore_input_modes();
}

// ---------------------------------------------------------------------------
// Run mode and command mode

sim_status sim_os_ttrun()
{
    trace("sim_os_ttrun()\n");
    if (!console_is_interactive())
        return SCPE_OK;
    struct termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) != 0) {
        return msg_status(SCPE_TTYERR, "tcgetattr() error: 0x%X\n",
                          static_cast<unsigned>(errno));
    }
    saved_input_modes = modes;
    input_modes_saved = 1;
    // Keys arrive one by one as typed: no line editing, no echo, no signal
    // keys (Ctrl-C and the stop character go to the machine), no flow
    // control, CR as CR.  A BREAK is marked in the data (0377 0 0).
    modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | ICRNL | INLCR | IGNCR | ISTRIP |
                                            IXON | IXOFF | INPCK);
    modes.c_iflag |= PARMRK;
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    in_run_mode = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) {
        in_run_mode = 0;
        return msg_status(SCPE_TTYERR, "tcsetattr() error: 0x%X\n",
                          static_cast<unsigned>(errno));
    }
    key_fill = key_next = 0;
    return SCPE_OK;
}

sim_status sim_os_ttcmd()
{
    trace("sim_os_ttcmd() - BSDTTY\n");
    // An escape sequence still pending belongs before whatever the prompt
    // writes next.
    console_flush_escape(nullptr);
    if (console_is_interactive() && in_run_mode) {
        in_run_mode = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &saved_input_modes) != 0)
            return SCPE_TTYERR;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Keyboard

// Next byte typed: 0..255, -1 when none is waiting, -2 on an input error.
static int next_key_byte()
{
    if (key_next < key_fill)
        return key_buffer[key_next++];
    key_fill = key_next = 0;
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&pfd, 1, 0);
    if (ready < 0)
        return errno == EINTR ? -1 : -2;
    if (ready == 0 || !(pfd.revents & (POLLIN | POLLHUP | POLLERR)))
        return -1;
    ssize_t n = read(STDIN_FILENO, key_buffer, sizeof key_buffer);
    if (n < 0)
        return (errno == EAGAIN || errno == EINTR) ? -1 : -2;
    if (n == 0)
        return -1;
    key_fill = static_cast<size_t>(n);
    return key_buffer[key_next++];
}

int32_t sim_os_poll_kbd()
{
    trace("sim_os_poll_kbd()\n");
    // A standard input that is no terminal belongs to the command reader:
    // the rest of a piped script is never taken as keys.
    if (!console_is_interactive())
        return 0;
    for (;;) {
        int b = next_key_byte();
        if (b == -1)
            return 0;
        if (b == -2)
            return SCPE_TTYERR;
        int32_t value = b;
        if (b == 0xFF) {
            // Marked input: 0377 0377 is the byte 0377 (skipped like any
            // 0377), 0377 0 0 a BREAK, 0377 0 c a character with an error.
            int second = next_key_byte();
            if (second != 0)
                continue;
            int third = next_key_byte();
            if (third < 0)
                continue;
            value = third == 0 ? (console_brk_char | CON_CHAR_BREAK) : third;
        }
        if ((value & 0x7F) == console_del_char)
            value = (value & CON_CHAR_BREAK) | 127;
        if ((value & 0x7F) == console_wru_char)
            return SCPE_STOP;
        if ((console_brk_char && (value & 0x7F) == console_brk_char) ||
            (value & CON_CHAR_BREAK))
            return CON_CHAR_BREAK;
        return value | CON_CHAR_VALID;
    }
}

// ---------------------------------------------------------------------------
// Output

static void write_bytes(const char *bytes, size_t length)
{
    if (length == 0)
        return;
    fwrite(bytes, 1, length, stdout);
    fflush(stdout);
}

static void write_escape_buffer()
{
    write_bytes(escape_buffer, escape_fill);
    escape_fill = 0;
}

sim_status console_write_char(int32_t c)
{
    c &= 0xFF;
    char byte = static_cast<char>(c);
    switch (c) {
    case 0:
    case 127:
        return SCPE_OK;
    case 7: {
        uint32_t now = sim_os_msec();
        if (now - last_bell_ms > BELL_INTERVAL_MS) {
            write_bytes(&byte, 1);
            last_bell_ms = now;
        }
        return SCPE_OK;
    }
    case 27:
    case 155: {
        UNIT *flush_unit = &con_telnet_units[1];
        if (escape_fill) {
            write_escape_buffer();
            event_cancel(flush_unit);
        }
        escape_buffer[0] = byte;
        escape_fill = 1;
        flush_unit->action = console_flush_escape;
        tmxr_activate_after(flush_unit, ESCAPE_FLUSH_USECS);
        return SCPE_OK;
    }
    default:
        if (!escape_fill) {
            write_bytes(&byte, 1);
        } else if (escape_fill < ESCAPE_BUFFER_SIZE) {
            escape_buffer[escape_fill++] = byte;
        } else {
            write_escape_buffer();
            write_bytes(&byte, 1);
        }
        return SCPE_OK;
    }
}

sim_status console_flush_escape(UNIT *)
{
    write_escape_buffer();
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Signals

static void interrupt_handler(int)
{
    stop_requested = true;
}

static void termination_handler(int)
{
    termination_requested = true;
    stop_requested = true;
}

static bool install(int sig, void (*handler)(int), struct sigaction *previous = nullptr)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no SA_RESTART: a blocked read returns
    return sigaction(sig, &sa, previous) == 0;
}

void host_install_interrupt_handler()
{
    install(SIGINT, interrupt_handler);
    signal(SIGPIPE, SIG_IGN);
}

void host_install_termination_handlers()
{
    install(SIGTERM, termination_handler);
    install(SIGHUP, termination_handler);
}

static struct sigaction sigterm_outside_run;
static bool sigterm_saved = false;

bool host_install_run_sigterm()
{
    sigterm_saved = install(SIGTERM, interrupt_handler, &sigterm_outside_run);
    return sigterm_saved;
}

void host_restore_sigterm()
{
    if (sigterm_saved)
        sigaction(SIGTERM, &sigterm_outside_run, nullptr);
    sigterm_saved = false;
}
