// Terminal multiplexer: attaching to ports and destinations, detaching, the
// connection poll, line resets and modem control.

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "framework/scp_hostcmd.h"
#include "framework/sim_event.h"
#include "framework/sim_script.h"
#include "sim_timer.h"
#include "sim_tmxr.h"
#include "sim_tmxr_private.h"


// Pause after a test listener is closed again, so the port is free.
constexpr uint32_t TEST_LISTENER_PAUSE_MS = 2;
// Compared with the host time elapsed since ring_start whenever poll_mux_listener runs with a held
// call. The check happens at a connection poll, so a caller can wait somewhat longer than this.
constexpr uint32_t RING_ANSWER_MS = 3000;
// The simulator thread sleeps for this long in tmxr_reset_ln_ex while DTR and RTS are held low, so
// the whole simulation pauses.
constexpr uint32_t SERIAL_HANGUP_MS = 500;

// RESTORE re-attaches with its mark in the switch word: settings that a
// device owns (line speeds, serial parameters) are then taken as saved.
static bool restoring()
{
    return (cmd_switches & SWMASK_RESTORE) != 0;
}

// Used for the trial listener in take_port_item and again for the real one, so both are opened
// under the same address reuse rule, chosen by the U switch.
static int listener_options()
{
    return (cmd_switches & swmask('U')) ? SOCK_OPT_REUSEADDR : 0;
}

// Reads packet and datagram from the line, so both must be set before the line is connected.
// check_group builds the same flags from the group because the line has not been changed yet at
// that point.
static int connect_options(const TMXR_LINE *line)
{
    return (line->packet ? SOCK_OPT_NODELAY : 0) | (line->datagram ? SOCK_OPT_DATAGRAM : 0);
}

// Tells whether a line may hold or start a connection. Without modem control DTR does not matter;
// with it, DTR must be up.
static bool dtr_allows(const TMXR_LINE *line)
{
    return !line->modem_control || (line->modem_bits & TMXR_MDM_DTR);
}

static void close_socket(int *sock)
{
    // The variable is emptied after closing, so calling this twice on the same socket does no harm
    // and the number cannot be closed again after the host has reused it.
    if (*sock != TMXR_NO_SOCKET)
        sock_close(*sock);
    *sock = TMXR_NO_SOCKET;
}

// Closes a ringing call the multiplexer holds.
static void clear_ringing(TMXR *mux)
{
    // The held socket, its address text and the start time belong together. The multiplexer owns
    // the address, and a start time left behind would shorten the ringing time of the next call.
    close_socket(&mux->ring_socket);
    free(mux->ring_address);
    mux->ring_address = nullptr;
    mux->ring_start = 0;
}

// Starts an attempt whose outcome poll_outgoing picks up later. The line must have a destination,
// and connecting_socket is overwritten without being closed, so a caller closes it or checks that
// it is empty first. If no socket results, the next connection poll tries again. A UDP line also
// passes its local port.
void tmxr_open_outgoing(TMXR_LINE *line, const char *why)
{
    tmxr_debug_line(TMXR_DBG_CON, line, "%s%s\n", why, line->destination);
    line->connecting_socket = sock_connect(line->destination,
                                           line->datagram ? line->listen_port : nullptr,
                                           "localhost", connect_options(line));
}

// Rebuilds the unit's file name from the current state of the multiplexer. The new heap text then
// belongs to the unit, which frees it at the next update or at detach.
void tmxr_update_attach_text(TMXR *mux, UNIT *unit)
{
    if (!unit)
        return;
    char *text = tmxr_attach_text(mux);
    free(unit->file_name);
    unit->file_name = text;
}

// Drops DTR and RTS of a line's serial port and closes it.
static void close_line_serial(TMXR_LINE *line)
{
    if (!line->serial_port)
        return;
    // The outputs are dropped here because tmxr_reset_ln_ex closes the port without touching them
    // when its flag is true.
    serial_control(line->serial_port, 0, TMXR_MDM_OUTGOING, nullptr);
    tmxr_reset_ln_ex(line, true);
}

// Closes a line's listener, connection, destination, serial port and
// loopback ring.
static void close_line_ports(TMXR_LINE *line)
{
    // The order matters: tmxr_reset_ln_ex starts a new outgoing attempt on a line that still has a
    // destination, so a network destination is cleared before the reset. A serial line keeps its
    // destination until the reset, which clears it together with the port.
    close_socket(&line->listen_socket);
    tmxr_set_text(&line->listen_port, nullptr);
    close_socket(&line->connecting_socket);
    if (!line->serial_port)
        tmxr_set_text(&line->destination, nullptr);
    if (line->serial_port)
        close_line_serial(line);
    else if (line->socket != TMXR_NO_SOCKET)
        tmxr_reset_ln_ex(line, false);
    if (line->loopback)
        tmxr_set_line_loopback(line, false);
    free(line->serial_config);
    line->serial_config = nullptr;
}

// ---------------------------------------------------------------------------
// The attach text

static std::string line_attach_text(const TMXR *mux, const TMXR_LINE *line)
{
    // A line is listed when it has a destination, a port, a log, a loopback ring or is disabled.
    // Other settings, such as a different buffer size, do not get it listed on their own.
    if (!line->destination && !line->listen_port && !line->log_name && line->connected >= 0 &&
        !line->loopback)
        return "";
    std::string text;
    // Each item is added with a comma in front; the first comma is cut off on return.
    auto add = [&text](const std::string &item) { text += "," + item; };
    // LINE= has to come first because it starts a new group when the text is parsed again, and
    // what follows belongs to that line. A one-line multiplexer needs it just for a port of the
    // line's own, which would otherwise read as the multiplexer's port.
    if (mux->line_count > 1 || line->listen_port)
        add("Line=" + std::to_string(tmxr_line_number(line)));
    if (line->connected < 0)
        add("Disabled");
    // Settings are written where they differ from the multiplexer's, since start_group gives a new
    // line group the multiplexer's values as defaults.
    if (line->modem_control != mux->modem_control)
        add(line->modem_control ? "Modem" : "NoModem");
    // With a multiplexer size of 32768, a buffered line of 32768 adds nothing, one of 1000 adds
    // "Buffered=1000", and an unbuffered line adds "UnBuffered".
    if (line->tx_buffered && line->tx_size != mux->buffered)
        add("Buffered=" + std::to_string(line->tx_size));
    else if (!line->tx_buffered && mux->buffered)
        add("UnBuffered");
    if (line->datagram != mux->datagram)
        add(line->datagram ? "UDP" : "TCP");
    if (line->packet && !mux->packet)
        add("Packet");
    std::string telnet_suffix;
    // UDP lines get no suffix: the DATAGRAM item already makes the destination raw, and
    // check_group refuses TELNET on a datagram socket.
    if (line->no_telnet != mux->no_telnet && !line->datagram)
        telnet_suffix = line->no_telnet ? ";notelnet" : ";telnet";
    if (line->listen_port)
        add(std::string(line->listen_port) + telnet_suffix);
    if (line->destination) {
        if (line->serial_port) {
            // The parameters follow the port name after a semicolon, the same form serial_open
            // gets from CONNECT=. Default parameters are left out.
            std::string config = line->serial_config ? line->serial_config : "";
            add(std::string("Connect=") + line->destination +
                (!config.empty() && config != SERIAL_DEFAULT_CONFIG ? ";" + config : ""));
        } else {
            add(std::string("Connect=") + line->destination + telnet_suffix);
        }
    }
    if (line->log_name)
        add(std::string("Log=") + line->log_name);
    if (line->loopback)
        add("Loopback");
    // The text cannot be empty here, so cutting one character is valid: each condition that gets
    // past the test at the top adds an item, namely Connect=, the port, Log=, Disabled or
    // Loopback.
    return text.substr(1);
}

// Writes the multiplexer's own items before those of the lines, because items ahead of the first
// LINE= are parsed as multiplexer settings. With port 2323 and a buffer of 1000 the text starts
// "2323,Buffered=1000". When nothing is attached the result is an empty heap text, which
// tmxr_detach_ln takes as the sign to detach the unit.
char *tmxr_attach_text(TMXR *mux)
{
    std::string text;
    if (mux->port) {
        text += mux->port;
        if (mux->no_telnet)
            text += ";notelnet";
    }
    if (mux->log_template[0])
        text += std::string(",Log=") + mux->log_template;
    if (mux->buffered)
        text += ",Buffered=" + std::to_string(mux->buffered);
    for (int32_t i = 0; i < mux->line_count; ++i) {
        std::string line = line_attach_text(mux, &mux->lines[i]);
        if (!line.empty())
            text += "," + line;
    }
    // Without a port the first item still brings its leading comma.
    if (!text.empty() && text[0] == ',')
        text.erase(0, 1);
    return strdup(text.c_str());
}

// ---------------------------------------------------------------------------
// Parsing the ATTACH text

namespace {

// Items collected for the multiplexer (line -1) or one line.
struct ATTACH_GROUP {
    // -1 marks the multiplexer group; otherwise this is an index into the lines, already checked
    // against line_count by take_item.
    int32_t line = -1;
    // Holds just the part before the semicolon; the telnet suffix goes into port_no_telnet.
    std::string port;             // [interface:]port (UDP: the local port)
    bool have_port = false;
    int32_t port_no_telnet = 0;
    std::string destination;      // CONNECT= as given
    bool have_destination = false;
    int32_t destination_no_telnet = 0;
    std::string log;
    bool have_log = false;
    // LOG= and NOLOG cancel each other while the items are read, so the later one in a group wins.
    bool nolog = false;
    int32_t buffered = 0;
    // Tells an explicit UNBUFFERED, which stores size 0, from a group that did not mention
    // buffering and must leave the ring alone.
    bool buffered_given = false;
    bool loopback = false;
    bool disabled = false;
    int32_t packet = 0;
    int32_t datagram = 0;
    int32_t modem = 0;
    std::string speed;
    bool have_speed = false;
    // Found out by check_group through a trial open and read by connect_line, so a group must be
    // checked before it is applied.
    bool destination_is_serial = false;
};

// Starts a group from the multiplexer's current settings. The preceding group has been applied by
// then, so a line group inherits what the multiplexer group just set, for example raw mode from
// "2323;notelnet". The multiplexer group itself starts with telnet on.
ATTACH_GROUP start_group(const TMXR *mux, int32_t line)
{
    ATTACH_GROUP g;
    g.line = line;
    g.buffered = mux->buffered;
    g.packet = mux->packet;
    g.datagram = mux->datagram;
    g.modem = mux->modem_control;
    g.port_no_telnet = g.destination_no_telnet = line < 0 ? 0 : mux->no_telnet;
    return g;
}

enum ITEM_KIND {
    ITEM_LINE, ITEM_LOG, ITEM_LOOPBACK, ITEM_NOBUFFERED, ITEM_BUFFERED, ITEM_NOLOG,
    ITEM_NOMODEM, ITEM_MODEM, ITEM_DATAGRAM, ITEM_PACKET, ITEM_STREAM, ITEM_CONNECT,
    ITEM_DISABLED, ITEM_SPEED,
};

struct ITEM_ROW {
    const char *name;
    ITEM_KIND kind;
};

// In matching order: an abbreviation takes the first row it abbreviates.
const ITEM_ROW item_rows[] = {
    {"LINE", ITEM_LINE},         {"LOG", ITEM_LOG},           {"LOOPBACK", ITEM_LOOPBACK},
    {"NOBUFFERED", ITEM_NOBUFFERED}, {"UNBUFFERED", ITEM_NOBUFFERED},
    {"BUFFERED", ITEM_BUFFERED}, {"NOLOG", ITEM_NOLOG},       {"NOMODEM", ITEM_NOMODEM},
    {"MODEM", ITEM_MODEM},       {"DATAGRAM", ITEM_DATAGRAM}, {"UDP", ITEM_DATAGRAM},
    {"PACKET", ITEM_PACKET},     {"STREAM", ITEM_STREAM},     {"TCP", ITEM_STREAM},
    {"CONNECT", ITEM_CONNECT},   {"DISABLED", ITEM_DISABLED}, {"SPEED", ITEM_SPEED},
};

const ITEM_ROW *find_item_row(const std::string &name)
{
    // An item such as "=5" has an empty name. It counts as no keyword, and take_item goes on to
    // try it as a port.
    if (name.empty())
        return nullptr;
    for (const ITEM_ROW &row : item_rows)
        if (keyword_matches(name.c_str(), row.name))
            return &row;
    return nullptr;
}

// "text" split at its first ';': the part before and the part after (the
// flag tells whether there was a ';').
struct SPLIT_TEXT {
    std::string head;
    std::string tail;
    bool has_tail;
};

// "host:23;notelnet" gives "host:23", "notelnet" and true; "host:23" gives itself, an empty tail
// and false. The flag lets a caller tell a bare trailing semicolon from none.
SPLIT_TEXT split_semicolon(const std::string &text)
{
    size_t at = text.find(';');
    if (at == std::string::npos)
        return {text, "", false};
    return {text.substr(0, at), text.substr(at + 1), true};
}

bool parse_decimal(const std::string &text, int64_t low, int64_t high, int64_t *value)
{
    // Accepting nothing but digits keeps out signs and blanks that strtoll would allow, and ten
    // digits at most fit easily in 64 bits, so the conversion cannot overflow before the range
    // test. The caller's value is left alone on failure.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 10)
        return false;
    int64_t v = strtoll(text.c_str(), nullptr, 10);
    if (v < low || v > high)
        return false;
    *value = v;
    return true;
}

bool valid_speed(const std::string &text)
{
    // The text is tried on a temporary line, so a bad speed is found while parsing and no real
    // line is changed.
    TMXR_LINE scratch;
    return tmxr_set_line_speed(&scratch, text.c_str()) == SCPE_OK;
}

// A port item: [interface:]port[;TELNET|;NOTELNET], checked by
// opening it once.
sim_status take_port_item(ATTACH_GROUP &g, const std::string &item, bool unmatched_name)
{
    SPLIT_TEXT parts = split_semicolon(item);
    // An item that does not start with a digit and matches no keyword, such as "localhost:2323",
    // has its address and suffix examined before a socket is opened.
    if (unmatched_name) {
        char host[SOCK_TEXT_SIZE], port[SOCK_TEXT_SIZE];
        if (sock_parse_address(parts.head.c_str(), host, sizeof host, nullptr, port, sizeof port,
                               nullptr) != 0)
            return msg_status(SCPE_ARG, "Invalid Port Specifier: %s\n", item.c_str());
        std::string suffix = upper_case(parts.tail);
        if (parts.has_tail && suffix != "NOTELNET" && suffix != "TELNET")
            return msg_status(SCPE_ARG, "Invalid Specifier: %s\n", item.c_str());
    }
    int parsed = 0;
    // The listener is opened here just to find errors before the group is applied; apply_mux_group
    // or apply_line_group opens the one that stays. The parse result separates a malformed text
    // (SCPE_ARG) from a port that cannot be opened (SCPE_OPENERR).
    int sock = sock_open_listener(parts.head.c_str(), &parsed, listener_options());
    if (parsed != 0)
        return msg_status(SCPE_ARG, "Invalid Port Specifier: %s\n", item.c_str());
    if (sock == TMXR_NO_SOCKET)
        return msg_status(SCPE_OPENERR, "Can't open network port: %s\n", item.c_str());
    sock_close(sock);
    sim_os_sleep_ms(TEST_LISTENER_PAUSE_MS);
    if (parts.has_tail) {
        std::string suffix = upper_case(parts.tail);
        if (suffix == "NOTELNET")
            g.port_no_telnet = 1;
        else if (suffix == "TELNET")
            g.port_no_telnet = 0;
        else
            return msg_status(SCPE_ARG, "Invalid Specifier: %s\n", item.c_str());
    }
    // A second port item in the same group replaces the first.
    g.port = parts.head;
    g.have_port = true;
    return SCPE_OK;
}

// Handles one item of the text, in most cases by storing it in the group. The lines and the
// multiplexer are left unchanged here, so a bad item does not leave its own group half applied.
sim_status take_item(TMXR *mux, ATTACH_GROUP &g, const std::string &item, bool *new_group,
                     int32_t *new_line)
{
    *new_group = false;
    const ITEM_ROW *row = nullptr;
    std::string value;
    bool has_value = false;
    // An item that begins with a digit is taken as a port without a keyword search. Otherwise the
    // part before "=" is the keyword: "Line=2" gives the name "LINE" and the value "2".
    if (!item.empty() && !isdigit(static_cast<unsigned char>(item[0]))) {
        size_t eq = item.find('=');
        std::string name = upper_case(item.substr(0, eq));
        if (eq != std::string::npos) {
            has_value = true;
            value = skip_spaces(item.c_str() + eq + 1);
        }
        row = find_item_row(name);
        if (!row)
            return take_port_item(g, item, true);
    } else {
        return take_port_item(g, item, false);
    }
    auto unexpected = [&](const char *what, sim_status st) {
        return msg_status(st, "Unexpected %s Specifier: %s\n", what, value.c_str());
    };
    int64_t number = 0;
    switch (row->kind) {
    case ITEM_LINE:
        if (!has_value || value.empty())
            return msg_status(SCPE_2FARG, "Missing Line Specifier\n");
        // On a multiplexer with 8 lines, 0 to 7 are accepted. The current group is not touched;
        // the out flags make tmxr_open_master finish it before a group for the new line begins.
        if (!parse_decimal(value, 0, mux->line_count - 1, &number))
            return msg_status(SCPE_ARG, "Invalid Line Specifier: %s\n", value.c_str());
        *new_group = true;
        *new_line = static_cast<int32_t>(number);
        return SCPE_OK;
    case ITEM_LOG:
        if (!has_value || value.empty())
            return msg_status(SCPE_2FARG, "Missing Log Specifier\n");
        // The name is cut to fit a text of SOCK_TEXT_SIZE bytes including its terminator.
        g.log = value.substr(0, SOCK_TEXT_SIZE - 1);
        g.have_log = true;
        g.nolog = false;
        return SCPE_OK;
    case ITEM_LOOPBACK:
        if (has_value)
            return unexpected("Loopback", SCPE_2MARG);
        g.loopback = true;
        return SCPE_OK;
    case ITEM_NOBUFFERED:
        if (has_value)
            return unexpected("Unbuffered", SCPE_2MARG);
        g.buffered = 0;
        g.buffered_given = true;
        return SCPE_OK;
    case ITEM_BUFFERED:
        if (!has_value || value.empty()) {
            // BUFFERED without a value means 32768 bytes; with one, 1 to 1048576 is accepted. A
            // size of 0 has to be asked for as UNBUFFERED.
            g.buffered = TMXR_BUFFERED_DEFAULT;
        } else {
            if (!parse_decimal(value, 1, TMXR_BUFFERED_MAX, &number))
                return msg_status(SCPE_ARG, "Invalid Buffered Specifier: %s\n", value.c_str());
            g.buffered = static_cast<int32_t>(number);
        }
        g.buffered_given = true;
        return SCPE_OK;
    case ITEM_NOLOG:
        if (has_value)
            return unexpected("NoLog", SCPE_2MARG);
        g.nolog = true;
        g.have_log = false;
        return SCPE_OK;
    case ITEM_NOMODEM:
        if (has_value)
            return unexpected("NoModem", SCPE_2MARG);
        g.modem = 0;
        return SCPE_OK;
    case ITEM_MODEM:
        if (has_value)
            return unexpected("Modem", SCPE_2MARG);
        g.modem = 1;
        return SCPE_OK;
    case ITEM_DATAGRAM:
        if (has_value)
            return unexpected("Datagram", SCPE_2MARG);
        g.datagram = 1;
        // Telnet negotiation makes no sense on datagrams, so the destination becomes raw here, and
        // a TELNET suffix on it is refused later by check_group.
        g.destination_no_telnet = 1;
        return SCPE_OK;
    case ITEM_PACKET:
        if (has_value)
            return unexpected("Packet", SCPE_2MARG);
        g.packet = 1;
        return SCPE_OK;
    case ITEM_STREAM:
        if (has_value)
            return unexpected("Stream", SCPE_2MARG);
        g.datagram = 0;
        return SCPE_OK;
    case ITEM_CONNECT:
        if (!has_value || value.empty())
            return msg_status(SCPE_2FARG, "Missing Connect Specifier\n");
        g.destination = value;
        g.have_destination = true;
        return SCPE_OK;
    case ITEM_DISABLED:
        if (has_value)
            return unexpected("Disabled", SCPE_2FARG);
        g.disabled = true;
        return SCPE_OK;
    case ITEM_SPEED:
        if (!has_value || value.empty() || !valid_speed(value))
            return msg_status(SCPE_ARG, "Invalid Speed Specifier: %s\n", value.c_str());
        // When the device sets line speeds itself, a user may still scale them: "*2" passes while
        // "9600" is refused. RESTORE is exempt because the saved text must be accepted as it was.
        if (mux->speed_by_program && value[0] != '*' && !restoring())
            return msg_status(SCPE_ARG, "%s simulator programmatically sets %sport speed\n",
                              simulator_name,
                              mux->device ? (std::string(device_display_name(mux->device)) + " ").c_str()
                                          : "");
        g.speed = value;
        g.have_speed = true;
        return SCPE_OK;
    }
    // Each case above returns, so this is reached only for a kind that has no case.
    return SCPE_IERR;
}

// Checks of a finished group that come before anything is changed.
sim_status check_group(TMXR *mux, ATTACH_GROUP &g)
{
    // A disabled line must not also have something that would connect it.
    if (g.disabled && (g.have_destination || g.have_port || g.loopback)) {
        std::string connect = g.have_destination ? " CONNECT=" + g.destination : "";
        std::string port = g.have_port ? " " + g.port : "";
        return msg_status(SCPE_ARG, "Can't disable line with%s%s%s%s%s\n", connect.c_str(), "",
                          port.c_str(), "", g.loopback ? " LOOPBACK" : "");
    }
    if (!g.have_destination)
        return SCPE_OK;
    SPLIT_TEXT parts = split_semicolon(g.destination);
    sim_status st;
    // A destination is tried as a serial port first. The probe is closed at once, since
    // connect_line opens the port again with its line once the group is applied.
    if (SERIAL_PORT *probe = serial_open(g.destination.c_str(), nullptr, &st)) {
        serial_close(probe);
        g.destination_is_serial = true;
        // With modem control the simulated system sets the serial parameters, so the user may give
        // a port name alone. RESTORE may bring back saved parameters.
        if (parts.has_tail && !parts.tail.empty() && mux->modem_control && !restoring())
            return msg_status(SCPE_ARG, "Serial line parameters must be set within simulated OS: %s\n",
                              parts.tail.c_str());
        return SCPE_OK;
    }
    if (parts.has_tail) {
        std::string suffix = upper_case(parts.tail);
        // For a network destination just TELNET and NOTELNET may follow the semicolon; serial
        // parameters were dealt with by the probe above.
        if (suffix == "NOTELNET") {
            g.destination_no_telnet = 1;
        } else if (suffix == "TELNET") {
            if (g.datagram)
                return msg_status(SCPE_ARG, "Telnet invalid on Datagram socket\n");
            g.destination_no_telnet = 0;
        } else {
            return msg_status(SCPE_ARG, "Unexpected specifier: %s\n", parts.tail.c_str());
        }
    }
    // A trial attempt finds an unusable destination before anything is changed. It is closed
    // again, and connect_line starts the one that counts.
    int sock = sock_connect(parts.head.c_str(), nullptr, "localhost",
                            (g.packet ? SOCK_OPT_NODELAY : 0) | (g.datagram ? SOCK_OPT_DATAGRAM : 0));
    if (sock == TMXR_NO_SOCKET)
        return msg_status(SCPE_ARG, "Invalid destination: %s\n", parts.head.c_str());
    sock_close(sock);
    return SCPE_OK;
}

// CONNECT= for one line (line 0 of a one-line multiplexer group, or line n).
sim_status connect_line(TMXR *mux, TMXR_LINE *line, const ATTACH_GROUP &g)
{
    SPLIT_TEXT parts = split_semicolon(g.destination);
    if (g.destination_is_serial) {
        // The serial port takes over the whole line, so its listener, connection, old destination
        // and loopback ring go first.
        close_line_ports(line);
        // In a multiplexer group this line is the multiplexer's sole line, because apply_mux_group
        // refuses a destination with more than one. The shared listener would then have no line to
        // serve.
        if (g.line < 0 && mux->master != TMXR_NO_SOCKET) {
            close_socket(&mux->master);
            tmxr_set_text(&mux->port, nullptr);
        }
        sim_status st;
        SERIAL_PORT *port = serial_open(g.destination.c_str(), line, &st);
        if (!port)
            return st != SCPE_OK ? st : SCPE_OPENERR;
        // The name is stored without its parameters; line_attach_text adds those from
        // serial_config.
        tmxr_set_text(&line->destination, parts.head.c_str());
        line->serial_port = port;
        line->serial_pending = 1;   // connected at the next poll
        line->no_telnet = 1;        // a serial line carries raw data
        tmxr_init_line(line);
        line->connect_time = sim_os_msec();
        if (cmd_switches & swmask('V'))
            tmxr_report_connection(mux, line);
        return SCPE_OK;
    }
    // datagram and packet are stored before the connect because connect_options reads them from
    // the line.
    line->datagram = g.datagram;
    if (line->datagram) {
        if (!g.have_port)
            return msg_status(SCPE_ARG, "Missing listen port for Datagram socket\n");
        // For UDP this is the local port. It is kept on the line so that tmxr_open_outgoing can
        // use the same port at each later attempt.
        tmxr_set_text(&line->listen_port, g.port.c_str());
    }
    line->packet = g.packet;
    // The new socket is opened before the old attempt is closed, so a failure here leaves that
    // attempt running.
    int sock = sock_connect(parts.head.c_str(), line->datagram ? g.port.c_str() : nullptr,
                            "localhost", connect_options(line));
    if (sock == TMXR_NO_SOCKET)
        return msg_status(SCPE_ARG, "Can't open %s socket on %s%s%s\n",
                          line->datagram ? "Datagram" : "Stream", g.have_port ? g.port.c_str() : "",
                          g.have_port ? "<->" : "", parts.head.c_str());
    close_socket(&line->connecting_socket);
    tmxr_set_text(&line->destination, parts.head.c_str());
    // Under modem control the attempt may not stay open while DTR is down. The destination has
    // been stored, and tmxr_set_get_modem_bits dials it when the device raises DTR.
    if (dtr_allows(line))
        line->connecting_socket = sock;
    else
        sock_close(sock);
    line->no_telnet = g.destination_no_telnet;
    tmxr_init_line(line);
    if (g.have_speed && !line->datagram)
        tmxr_set_line_speed(line, g.speed.c_str());
    return SCPE_OK;
}

// The previous log is released before the new one is opened. If the open fails the name is cleared
// again, so line_attach_text does not list a log that is not being written.
sim_status open_line_log(TMXR_LINE *line, const char *name)
{
    tmxr_release_log(line);
    tmxr_set_text(&line->log_name, name);
    sim_status st = open_log_file(name, false, &line->log_stream, &line->log_ref);
    if (st != SCPE_OK) {
        tmxr_set_text(&line->log_name, nullptr);
        line->log_stream = nullptr;
    }
    return st;
}

void drop_line_log(TMXR_LINE *line)
{
    tmxr_set_text(&line->log_name, nullptr);
    tmxr_release_log(line);
}

// Applies a multiplexer group; *ends_attach is set by a destination.
sim_status apply_mux_group(TMXR *mux, const ATTACH_GROUP &g, bool *ends_attach)
{
    *ends_attach = false;
    if (g.disabled)
        return msg_status(SCPE_ARG, "Must specify line to disable\n");
    // ATTACH can confirm the device's modem control setting but not change it here;
    // tmxr_set_modem_control does that, and only while nothing is open.
    if (g.modem != mux->modem_control)
        return SCPE_ARG;
    if (g.have_log) {
        str_copy_bounded(mux->log_template, g.log.c_str(), sizeof mux->log_template);
        for (int32_t i = 0; i < mux->line_count; ++i) {
            // Each line needs a file of its own: template "tty.log" on a four-line multiplexer
            // gives "tty.log_0" to "tty.log_3". A one-line multiplexer uses the name unchanged.
            std::string name = mux->line_count > 1
                                   ? std::string(mux->log_template) + "_" + std::to_string(i)
                                   : std::string(mux->log_template);
            sim_status st = open_line_log(&mux->lines[i], name.c_str());
            if (st != SCPE_OK)
                return st;
        }
    }
    if (g.buffered_given) {
        // The size kept on the multiplexer is 0 for unbuffered, while the rings themselves then
        // get 256 bytes and the flag false.
        mux->buffered = g.buffered;
        for (int32_t i = 0; i < mux->line_count; ++i)
            tmxr_alloc_line_buffers(&mux->lines[i], g.buffered ? g.buffered : TMXR_DEFAULT_BUFFER,
                                    g.buffered != 0);
    }
    if (g.nolog) {
        mux->log_template[0] = '\0';
        for (int32_t i = 0; i < mux->line_count; ++i)
            drop_line_log(&mux->lines[i]);
    }
    // With UDP the port is the local end of a destination, used by connect_line, and no listener
    // is opened for it.
    if (g.have_port && !g.datagram) {
        int parsed = 0;
        // The new listener is opened before the old one is closed, so on an error the old one is
        // still in place when this returns.
        int sock = sock_open_listener(g.port.c_str(), &parsed, listener_options());
        if (parsed != 0)
            return msg_status(SCPE_ARG, "Invalid network listen port: %s\n", g.port.c_str());
        if (sock == TMXR_NO_SOCKET)
            return msg_status(SCPE_OPENERR, "Can't open network socket for listen port: %s\n",
                              g.port.c_str());
        close_socket(&mux->master);
        msg_status(SCPE_OK, "Listening on port %s\n", g.port.c_str());
        tmxr_set_text(&mux->port, g.port.c_str());
        mux->master = sock;
        mux->no_telnet = g.port_no_telnet;
        clear_ringing(mux);
        for (int32_t i = 0; i < mux->line_count; ++i) {
            TMXR_LINE *line = &mux->lines[i];
            line->packet = g.packet;
            // A serial port is given up here so that the line becomes free for calls arriving on
            // the new listener.
            if (line->serial_port)
                close_line_serial(line);
            else if (g.have_speed)
                tmxr_set_line_speed(line, g.speed.c_str());
            // A line that holds a connection keeps it: only idle lines
            // are made ready for the new listener.
            if (line->socket == TMXR_NO_SOCKET)
                tmxr_init_line(line);
        }
    }
    if (g.loopback) {
        // A multiplexer group names no line, so a loopback or a destination in it is clear only
        // when there is a single line.
        if (mux->line_count > 1)
            return msg_status(SCPE_ARG, "Ambiguous Loopback specification\n");
        msg_status(SCPE_OK, "Operating in loopback mode\n");
        for (int32_t i = 0; i < mux->line_count; ++i) {
            tmxr_set_line_loopback(&mux->lines[i], true);
            if (g.have_speed)
                tmxr_set_line_speed(&mux->lines[i], g.speed.c_str());
        }
    }
    if (g.have_destination) {
        if (mux->line_count > 1)
            return msg_status(SCPE_ARG, "Ambiguous Destination specification\n");
        sim_status st = connect_line(mux, &mux->lines[0], g);
        if (st != SCPE_OK)
            return st;
        *ends_attach = true;
        return SCPE_OK;
    }
    // The listener and loopback steps above set the speed of their lines themselves; this covers a
    // group that gives a speed without either.
    if (g.have_speed && !g.have_port && !g.loopback)
        for (int32_t i = 0; i < mux->line_count; ++i)
            tmxr_set_line_speed(&mux->lines[i], g.speed.c_str());
    return SCPE_OK;
}

// Applies a group that began with LINE=. Steps already done stay in effect when a later one fails;
// tmxr_attach cleans up if the unit was not attached before.
sim_status apply_line_group(TMXR *mux, const ATTACH_GROUP &g)
{
    TMXR_LINE *line = &mux->lines[g.line];
    line->mux = mux;
    if (g.have_log) {
        sim_status st = open_line_log(line, g.log.c_str());
        if (st != SCPE_OK)
            return msg_status(st, "Can't open log file: %s\n", g.log.c_str());
    }
    if (g.buffered_given)
        tmxr_alloc_line_buffers(line, g.buffered ? g.buffered : TMXR_DEFAULT_BUFFER,
                                g.buffered != 0);
    line->packet = g.packet;
    if (g.nolog)
        drop_line_log(line);
    if (g.have_port && !g.datagram) {
        // On a one-line multiplexer both listeners would feed the same line, so a line port is
        // refused while the shared one is open.
        if (mux->line_count == 1 && mux->master != TMXR_NO_SOCKET)
            return msg_status(SCPE_ARG,
                              "Single Line MUX can have either line specific OR MUS listener but NOT both\n");
        int parsed = 0;
        int sock = sock_open_listener(g.port.c_str(), &parsed, listener_options());
        if (parsed != 0)
            return msg_status(SCPE_ARG, "Invalid Listen Specification: %s\n", g.port.c_str());
        if (sock == TMXR_NO_SOCKET)
            return msg_status(SCPE_OPENERR, "Can't listen on port: %s\n", g.port.c_str());
        close_socket(&line->listen_socket);
        msg_status(SCPE_OK, "Line %d Listening on port %s\n", g.line, g.port.c_str());
        tmxr_set_text(&line->listen_port, g.port.c_str());
        line->listen_socket = sock;
        line->no_telnet = g.port_no_telnet;
    }
    // Comes after the listener, so a network destination's telnet setting replaces the one taken
    // from the port, and a serial destination closes the listener again.
    if (g.have_destination) {
        sim_status st = connect_line(mux, line, g);
        if (st != SCPE_OK)
            return st;
    }
    if (g.loopback) {
        tmxr_set_line_loopback(line, true);
        msg_status(SCPE_OK, "Line %d operating in loopback mode\n", g.line);
    }
    // Being nonzero, -1 makes both line_busy and the check in poll_line_listener treat the line as
    // taken, so no incoming call is put on it.
    if (g.disabled)
        line->connected = -1;
    line->modem_control = g.modem;
    if (g.have_speed && !line->datagram && !line->serial_port)
        tmxr_set_line_speed(line, g.speed.c_str());
    return SCPE_OK;
}

// Next item of the text: separated by commas or blanks.
const char *next_item(const char *p, std::string &item)
{
    // The item comes back empty only at the end of the text, which is how the loop in
    // tmxr_open_master ends. "2323, Log=a" gives "2323" and then "Log=a"; as a blank ends an item,
    // a value cannot contain one.
    while (*p == ',' || *p == ' ' || *p == '\t')
        ++p;
    item.clear();
    while (*p && *p != ',' && *p != ' ' && *p != '\t')
        item += *p++;
    return p;
}

}   // namespace

// Works through the text group by group: items are collected until LINE= or the end, then the
// group is checked and applied. A failure in a later group therefore leaves the earlier ones in
// effect, and undoing them is left to tmxr_attach.
sim_status tmxr_open_master(TMXR *mux, const char *text)
{
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        line->mux = mux;
        // Each line starts from the multiplexer's modem setting again; a MODEM or NOMODEM item in
        // its own group may change it afterwards.
        line->modem_control = mux->modem_control;
        if (line->bps_factor == 0.0)
            line->bps_factor = 1.0;
        tmxr_ensure_line_buffers(line);
    }
    // A call held from before the attach is dropped, even when the text turns out to be empty or
    // wrong.
    clear_ringing(mux);
    tmxr_debug_mux(TMXR_DBG_TRC, mux, "tmxr_open_master()\n");
    if (!text || !*skip_spaces(text))
        return SCPE_ARG;

    // Items before the first LINE= belong to the multiplexer as a whole.
    ATTACH_GROUP group = start_group(mux, -1);
    // The check runs first because it also works out values the apply step needs, such as
    // destination_is_serial and the destination's telnet mode.
    auto finish_group = [mux](ATTACH_GROUP &g, bool *ends_attach) {
        *ends_attach = false;
        sim_status st = check_group(mux, g);
        if (st != SCPE_OK)
            return st;
        return g.line < 0 ? apply_mux_group(mux, g, ends_attach) : apply_line_group(mux, g);
    };
    std::string item;
    const char *p = text;
    for (;;) {
        p = next_item(p, item);
        if (item.empty())
            break;
        bool new_group = false;
        int32_t new_line = -1;
        sim_status st = take_item(mux, group, item, &new_group, &new_line);
        if (st != SCPE_OK)
            return st;
        if (new_group) {
            bool ends_attach;
            st = finish_group(group, &ends_attach);
            if (st != SCPE_OK)
                return st;
            // Once a one-line multiplexer has its destination the attach is complete, and the text
            // after this LINE= is not read.
            if (ends_attach) {
                tmxr_add_to_open_list(mux);
                return SCPE_OK;
            }
            // Started after the previous group was applied, so its defaults come from the updated
            // multiplexer.
            group = start_group(mux, new_line);
        }
    }
    bool ends_attach;
    // The last group has no LINE= after it to finish it. With a text that has no LINE= at all,
    // this is where the multiplexer group is applied.
    sim_status st = finish_group(group, &ends_attach);
    if (st == SCPE_OK)
        tmxr_add_to_open_list(mux);
    return st;
}

// ---------------------------------------------------------------------------
// Attach and detach

static void mark_poll_unit(UNIT *unit, TMXR *mux)
{
    // The flag and the link are set together: the link leads from the unit back to its
    // multiplexer.
    unit->dyn_flags |= UNITD_MUX_POLL;
    unit->lib_link = mux;
}

sim_status tmxr_attach(TMXR *mux, UNIT *unit, const char *text)
{
    // Device and unit are filled in when the device's static data did not name them, so the first
    // attach decides them.
    if (!mux->device)
        mux->device = device_of_unit(unit);
    if (!mux->unit)
        mux->unit = unit;
    // Taken before the open, because a failed attach may be cleaned up only if there was no
    // earlier attachment whose connections would be lost.
    bool was_attached = (unit->flags & UNITF_ATTACHED) != 0;
    sim_status st = tmxr_open_master(mux, text);
    if (st != SCPE_OK) {
        // A first attach that failed part way leaves no listener or
        // connection behind that nothing could detach.
        if (!was_attached)
            tmxr_close_master(mux);
        return st;
    }
    // The unit shows a text rebuilt from the resulting state rather than the one typed, so
    // settings from earlier attaches appear as well.
    tmxr_update_attach_text(mux, unit);
    unit->flags |= UNITF_ATTACHED;
    unit->lib_link = mux;
    unit->dyn_flags |= UNITD_MUX_POLL | UNITD_TMXR_ATTACHED;
    const TMXR_LINE *first = mux->line_count > 0 ? &mux->lines[0] : nullptr;
    // A one-line multiplexer gets the flag only if it has no shared listener, no outgoing attempt
    // under way and no serial port, for example when its line has a listener of its own.
    if (mux->line_count > 1 ||
        (mux->master == TMXR_NO_SOCKET && first &&
         first->connecting_socket == TMXR_NO_SOCKET && !first->serial_port))
        unit->dyn_flags |= UNITD_MULTI_ATTACH;
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        line->expect.debug_device = mux->device;
        line->expect.debug_mask = TMXR_DBG_EXP;
        line->send.debug_device = mux->device;
        line->send.debug_mask = TMXR_DBG_SEND;
        // Filled in this order because a missing output unit falls back to the input unit, which
        // must be known by then. Units chosen by the device are kept.
        if (!line->input_unit)
            line->input_unit = mux->unit;
        if (!line->output_unit)
            line->output_unit = line->input_unit;
        mark_poll_unit(line->input_unit, mux);
        mark_poll_unit(line->output_unit, mux);
    }
    tmxr_add_to_open_list(mux);
    return SCPE_OK;
}

// Closes everything the lines and the multiplexer hold and returns them to the unattached state.
// It copes with a partly opened multiplexer, which tmxr_attach relies on after a failed first
// attach.
sim_status tmxr_close_master(TMXR *mux)
{
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        // Without its destination the reset below starts no new attempt.
        close_socket(&line->connecting_socket);
        if (!line->serial_port)
            tmxr_set_text(&line->destination, nullptr);
        if (line->socket != TMXR_NO_SOCKET) {
            // Reported before the reset, which closes the socket and frees the peer's address.
            tmxr_report_disconnection(line);
            tmxr_reset_ln(line);
        }
        if (line->serial_port)
            close_line_serial(line);
        tmxr_set_text(&line->destination, nullptr);
        // Also ends the disabled state (-1), so a later attach has to ask for DISABLED again.
        line->connected = 0;
        line->serial_pending = 0;
        close_socket(&line->listen_socket);
        tmxr_set_text(&line->listen_port, nullptr);
        if (line->loopback)
            tmxr_set_line_loopback(line, false);
        free(line->serial_config);
        line->serial_config = nullptr;
        free(line->peer_address);
        line->peer_address = nullptr;
        free(line->telnet_options);
        line->telnet_options = nullptr;
        line->connect_time = 0;
        // The next tmxr_open_master provides buffers again through tmxr_ensure_line_buffers.
        tmxr_free_line_buffers(line);
        line->tx_buffered = 0;
        line->modem_bits = 0;
    }
    close_socket(&mux->master);
    tmxr_set_text(&mux->port, nullptr);
    clear_ringing(mux);
    tmxr_remove_from_open_list(mux);
    return SCPE_OK;
}

sim_status tmxr_detach(TMXR *mux, UNIT *unit)
{
    // Detaching a unit that is not attached succeeds and changes nothing.
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_OK;
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        for (UNIT *u : {line->input_unit, line->output_unit}) {
            if (u) {
                // The units lose the flag and the link, but the line keeps its unit pointers, so
                // the next attach or first poll can mark the same units again.
                u->dyn_flags &= ~UNITD_MUX_POLL;
                u->lib_link = nullptr;
            }
        }
        expect_clear_all(&line->expect);
        send_clear(&line->send);
    }
    tmxr_close_master(mux);
    free(unit->file_name);
    unit->file_name = nullptr;
    unit->lib_link = nullptr;
    // Zero makes the next tmxr_poll_conn count as a first poll, which links the poll units again
    // through link_poll_units.
    mux->last_poll = 0;
    unit->flags &= ~UNITF_ATTACHED;
    unit->dyn_flags &= ~(UNITD_MUX_POLL | UNITD_TMXR_ATTACHED);
    return SCPE_OK;
}

// Frees one line and brings the attach text up to date. If that leaves the text empty, nothing
// else is attached and the whole multiplexer is detached, so the unit does not stay attached with
// nothing open.
sim_status tmxr_detach_ln(TMXR_LINE *line)
{
    tmxr_trace_line(line, "tmxr_detach_ln()");
    close_line_ports(line);
    TMXR *mux = line->mux;
    if (!mux)
        return SCPE_OK;
    UNIT *unit = line->input_unit ? line->input_unit : mux->unit;
    if (!unit)
        return SCPE_OK;
    tmxr_update_attach_text(mux, unit);
    if (!unit->file_name || !unit->file_name[0])
        tmxr_detach(mux, unit);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Line resets

sim_status tmxr_reset_ln_ex(TMXR_LINE *line, bool close_serial)
{
    tmxr_trace_line(line, "tmxr_reset_ln_ex()");
    if (line->log_stream)
        fflush(line->log_stream);
    // Queued output is sent while the socket or port is still open; what cannot go out now does
    // not hold up the reset.
    tmxr_send_buffered_data(line);
    tmxr_debug_line(TMXR_DBG_CON, line, "tmxr_reset_ln_ex(%s)\n", close_serial ? "TRUE" : "FALSE");
    // Three cases: a network or unused line closes its socket; a serial line is closed for good
    // when asked; otherwise the serial port stays open and at most hangs up its modem.
    if (!line->serial_port) {
        close_socket(&line->socket);
        free(line->telnet_options);
        // The option record describes one telnet session, so the next connection must begin
        // without it.
        line->telnet_options = nullptr;
        line->connected = 0;
        line->connect_time = 0;
        line->tx_enabled = 1;
    } else if (close_serial) {
        serial_close(line->serial_port);
        line->serial_port = nullptr;
        line->serial_pending = 0;
        line->connected = 0;
        // With the destination gone the line is no longer a serial line, and the reconnect step
        // below does not try to dial the port name.
        tmxr_set_text(&line->destination, nullptr);
        tmxr_set_text(&line->serial_config, nullptr);
        line->connect_time = 0;
        line->tx_enabled = 1;
    } else if (!line->modem_control) {
        // Drop the modem's DTR and RTS for a moment so a modem on the port
        // hangs up.
        serial_control(line->serial_port, 0, TMXR_MDM_OUTGOING, nullptr);
        sim_os_sleep_ms(SERIAL_HANGUP_MS);
        // Raised again so that the port can take the next call. With modem control this pulse is
        // skipped, because DTR and RTS are then the device's to drive.
        serial_control(line->serial_port, TMXR_MDM_OUTGOING, 0, nullptr);
    }
    free(line->peer_address);
    line->peer_address = nullptr;
    // A network line with a destination dials again at once, unless modem control is on and DTR is
    // down. Code that wants a line closed for good therefore clears the destination before calling
    // this.
    if (line->destination && !line->serial_port) {
        close_socket(&line->connecting_socket);
        if (dtr_allows(line))
            tmxr_open_outgoing(line, "tmxr_reset_ln_ex() - connecting to ");
    }
    tmxr_init_line(line);
    return SCPE_OK;
}

sim_status tmxr_reset_ln(TMXR_LINE *line)
{
    tmxr_trace_line(line, "tmxr_reset_ln()");
    return tmxr_reset_ln_ex(line, false);
}

sim_status tmxr_close_ln(TMXR_LINE *line)
{
    tmxr_trace_line(line, "tmxr_close_ln()");
    return tmxr_reset_ln_ex(line, true);
}

// ---------------------------------------------------------------------------
// The connection poll

static bool line_busy(const TMXR_LINE *line)
{
    return line->connected || line->destination || line->listen_socket != TMXR_NO_SOCKET ||
           line->serial_pending || (line->modem_control && !(line->modem_bits & TMXR_MDM_DTR));
}

// A line that is disabled (-1), has a destination or listener, or waits for its serial report is
// not idle and does not ring.
static bool line_idle(const TMXR_LINE *line)
{
    return !line->connected && !line->destination && line->listen_socket == TMXR_NO_SOCKET &&
           !line->serial_pending;
}

// Idle lines without destination or listener stop ringing.
static void stop_ringing(TMXR *mux, const TMXR_LINE *except)
{
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        if (line != except && line_idle(line))
            line->modem_bits &= ~TMXR_MDM_RNG;
    }
}

// The line an incoming connection takes, or NULL when all are busy.
static TMXR_LINE *choose_line(TMXR *mux)
{
    // With four lines and the order 1, 0, -1 the lines are tried as 1, 0, 2, 3. An invalid entry
    // ends the use of the list, so a list shorter than line_count must end with one.
    bool ordered = mux->line_order != nullptr;
    for (int32_t k = 0; k < mux->line_count; ++k) {
        int32_t index = k;
        if (ordered) {
            int32_t wanted = mux->line_order[k];
            if (wanted >= 0 && wanted < mux->line_count)
                index = wanted;
            else
                ordered = false;   // from the first invalid entry on, k itself
        }
        if (!line_busy(&mux->lines[index]))
            return &mux->lines[index];
    }
    return nullptr;
}

// An incoming connection on the multiplexer's port; returns the line index,
// -1 none, -2 ringing.
static int32_t poll_mux_listener(TMXR *mux)
{
    int sock;
    char *address = nullptr;
    // A held call is handled before new ones are accepted, so one call rings at a time. Its socket
    // and address move into local variables, and each path below passes them on, puts them back or
    // releases them.
    if (mux->ring_socket != TMXR_NO_SOCKET) {
        sock = mux->ring_socket;
        address = mux->ring_address;
        mux->ring_socket = TMXR_NO_SOCKET;
        mux->ring_address = nullptr;
    } else {
        sock = sock_accept(mux->master, &address, mux->packet ? SOCK_OPT_NODELAY : 0);
        if (sock == TMXR_NO_SOCKET)
            return -1;
        // Counted on acceptance, so a held call is not counted again at later polls, while one
        // refused as busy still counts.
        ++mux->sessions;
    }
    tmxr_debug_mux(TMXR_DBG_CON, mux, "tmxr_poll_conn() - Connection from %s\n",
                   address ? address : "");
    if (TMXR_LINE *line = choose_line(mux)) {
        tmxr_connect_incoming(mux, line, sock, address, mux->no_telnet);
        return tmxr_line_number(line);
    }
    bool rang = false;
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        // choose_line would already have taken an idle line without modem control, so the lines
        // rung here are those whose device has not raised DTR. Raising it answers the call through
        // tmxr_set_get_modem_bits.
        if (line_idle(line) && !(line->modem_bits & TMXR_MDM_DTR)) {
            line->modem_bits |= TMXR_MDM_RNG;
            rang = true;
            tmxr_debug_line(TMXR_DBG_CON, line, "tmxr_poll_conn() - Ringing line\n");
        }
    }
    if (!rang) {
        tmxr_notify_socket(sock, "All connections busy\r\n");
        tmxr_debug_mux(TMXR_DBG_CON, mux, "tmxr_poll_conn() - All connections busy\n");
        sock_close(sock);
        free(address);
        return -1;
    }
    uint32_t now = sim_os_msec();
    // With ring_start 10000, a poll at 12000 keeps the call and one at 13000 gives up. The
    // unsigned subtraction stays right when the millisecond counter wraps.
    if (mux->ring_start && now - mux->ring_start >= RING_ANSWER_MS) {
        stop_ringing(mux, nullptr);
        mux->ring_start = 0;
        tmxr_notify_socket(sock, "No answer on any connection\r\n");
        tmxr_debug_mux(TMXR_DBG_CON, mux, "tmxr_poll_conn() - No Answer - All connections busy\n");
        sock_close(sock);
        free(address);
    } else {
        // The call goes back to the multiplexer, and its start time is set only once so that the
        // limit counts from the first ring.
        mux->ring_socket = sock;
        mux->ring_address = address;
        if (!mux->ring_start)
            mux->ring_start = now;
    }
    return -2;
}

// Connections waiting on a line's own listener; the line index or -1.
static int32_t poll_line_listener(TMXR *mux, TMXR_LINE *line)
{
    if (line->listen_socket == TMXR_NO_SOCKET)
        return -1;
    // Refused callers are dealt with one after another in the same poll; the loop ends when none
    // is waiting or one has been connected.
    for (;;) {
        char *address = nullptr;
        int sock = sock_accept(line->listen_socket, &address, line->packet ? SOCK_OPT_NODELAY : 0);
        if (sock == TMXR_NO_SOCKET)
            return -1;
        char *local = nullptr;
        char *peer = nullptr;
        sock_names(sock, &local, &peer);
        tmxr_debug_line(TMXR_DBG_CON, line,
                        "tmxr_poll_conn() - Incoming Line Connection from %s (%s->%s)\n",
                        address ? address : "", local ? local : "", peer ? peer : "");
        free(local);
        free(peer);
        ++mux->sessions;
        auto refuse = [&](const char *notice) {
            tmxr_notify_socket(sock, notice);
            sock_close(sock);
            free(address);
        };
        // A line with a destination accepts calls from that destination alone. The first parse
        // compares it with the caller's address and fails on a mismatch; the second, without an
        // address, just gets the expected host name for the debug text.
        if (line->destination) {
            char host[SOCK_TEXT_SIZE], port[SOCK_TEXT_SIZE];
            if (sock_parse_address(line->destination, host, sizeof host, nullptr, port, sizeof port,
                                   address ? address : "") != 0) {
                sock_parse_address(line->destination, host, sizeof host, nullptr, port, sizeof port,
                                   nullptr);
                tmxr_debug_line(TMXR_DBG_CON, line,
                                "tmxr_poll_conn() - Rejecting line connection from: %s, Expected: %s\n",
                                address ? address : "", host);
                refuse("Rejecting connection from unexpected source\r\n");
                continue;
            }
            // The expected peer has called in, so the line's own attempt to reach it is given up
            // and the two sides do not end up with two connections.
            if (line->connecting_socket != TMXR_NO_SOCKET) {
                tmxr_debug_line(TMXR_DBG_CON, line,
                                "tmxr_poll_conn() - aborting outgoing line connection attempt to: %s\n",
                                line->destination);
                close_socket(&line->connecting_socket);
            }
        }
        // A disabled line (-1) is refused here too.
        if (line->connected) {
            tmxr_debug_line(TMXR_DBG_CON, line, "tmxr_poll_conn() - Line connection busy\n");
            refuse("Line connection busy\r\n");
            continue;
        }
        if (dtr_allows(line)) {
            tmxr_connect_incoming(mux, line, sock, address, line->no_telnet);
            return tmxr_line_number(line);
        }
        tmxr_debug_line(TMXR_DBG_CON, line, "tmxr_poll_conn() - Line connection not available\n");
        refuse("Line connection not available\r\n");
    }
}

// The state of a line's outgoing attempt; the line index once connected.
static int32_t poll_outgoing(TMXR_LINE *line)
{
    if (line->connecting_socket == TMXR_NO_SOCKET)
        return -1;
    switch (sock_check_connect(line->connecting_socket)) {
    case -1:
        tmxr_debug_line(TMXR_DBG_CON, line, "tmxr_poll_conn() - Outgoing Line Connection to %s failed\n",
                        line->destination);
        tmxr_debug_line(TMXR_DBG_CON, line, "tmxr_reset_ln()\n");
        tmxr_reset_ln_ex(line, false);   // starts the next attempt
        return -1;
    case 1: {
        line->connected = 1;
        // The socket changes its role and connecting_socket is emptied, so a later reset closes it
        // once, as the connection.
        line->socket = line->connecting_socket;
        line->connecting_socket = TMXR_NO_SOCKET;
        tmxr_set_text(&line->peer_address, line->destination);
        line->connect_time = sim_os_msec();
        char *local = nullptr;
        char *peer = nullptr;
        sock_names(line->socket, &local, &peer);
        tmxr_debug_line(TMXR_DBG_CON, line,
                        "tmxr_poll_conn() - Outgoing Line Connection to %s (%s->%s) established\n",
                        line->destination, local ? local : "", peer ? peer : "");
        free(local);
        free(peer);
        if (!line->no_telnet)
            tmxr_start_telnet(line);
        return tmxr_line_number(line);
    }
    // The attempt is still under way; the next poll looks at it again.
    default:
        return -1;
    }
}

// First poll after attach: the poll units learn their multiplexer.
static void link_poll_units(TMXR *mux)
{
    UNIT *unit = mux->unit;
    mark_poll_unit(unit, mux);
    if (mux->poll_interval == 0)
        mux->poll_interval = 1;
    bool attached = (unit->dyn_flags & UNITD_TMXR_ATTACHED) != 0;
    // If the unit was not attached through tmxr_attach, pending events of the poll units are
    // cancelled.
    if (!attached)
        event_cancel(unit);
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        // The address of each pointer is used so that a missing input or output unit can be filled
        // in with the multiplexer's unit.
        for (UNIT **u : {&line->input_unit, &line->output_unit}) {
            if (!*u)
                *u = unit;
            mark_poll_unit(*u, mux);
            if (!attached)
                event_cancel(*u);
        }
    }
}

// Reports at most one new connection per call and returns as soon as it has one. last_poll is
// already set by then, so the lines after it wait until the next interval. The device calls this
// from its poll service and handles the returned line index.
int32_t tmxr_poll_conn(TMXR *mux)
{
    if (mux->last_poll == 0) {
        if (!mux->unit)
            return -1;
        link_poll_units(mux);
    }
    uint32_t now = sim_os_msec();
    uint32_t interval = static_cast<uint32_t>(mux->poll_interval ? mux->poll_interval : 1) * 1000u;
    // With the default interval of one second and a last poll at 5000, calls before 6000 return -1
    // without touching a socket. The difference is unsigned and so survives a wrap of the counter.
    if (mux->last_poll != 0 && now - mux->last_poll < interval)
        return -1;
    // The result lies between 1 and 0x7FFFFFFE: a Park-Miller generator must not be seeded with 0
    // or with its modulus 0x7FFFFFFF.
    random_seed = static_cast<int32_t>(now % 0x7FFFFFFE) + 1;
    tmxr_debug_mux(TMXR_DBG_TRC, mux, "tmxr_poll_conn()\n");
    // 0 is kept for "not polled yet", so a clock reading of exactly 0 is stored as 1.
    mux->last_poll = now ? now : 1;
    int32_t result = -1;
    if (mux->master != TMXR_NO_SOCKET) {
        int32_t got = poll_mux_listener(mux);
        if (got >= 0)
            return got;
        result = got;
    }
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        int32_t dice = random_park_miller();
        // A serial port or a loopback line has no socket to accept, so its connection is announced
        // here, once, as the flag is cleared.
        if (line->serial_pending) {
            line->serial_pending = 0;
            line->connected = 1;
            return i;
        }
        if (line->loopback)
            continue;
        // Listener and outgoing attempt in an order that changes from poll to
        // poll, so two lines connecting to each other meet whichever side's
        // attempt completes first.
        for (int32_t step = 0; step < 2; ++step) {
            // A dice value of 6 gives the listener first and the outgoing attempt second; 7 gives
            // the reverse. Both are looked at unless the first one connects.
            bool listener_first = (((dice & 0xFF) + step) & 1) == 0;
            int32_t got = listener_first ? poll_line_listener(mux, line) : poll_outgoing(line);
            if (got >= 0)
                return got;
        }
        // Starts an attempt where none is running, for example after an earlier one could not get
        // a socket.
        if (line->destination && line->socket == TMXR_NO_SOCKET &&
            line->connecting_socket == TMXR_NO_SOCKET && !line->serial_port && dtr_allows(line))
            tmxr_open_outgoing(line, "tmxr_poll_conn() - establishing outgoing connection to: ");
    }
    // A call that is still held takes effect over the plain "none" result, so the device learns
    // that a line is ringing.
    return mux->ring_socket != TMXR_NO_SOCKET ? -2 : result;
}

// ---------------------------------------------------------------------------
// Modem control

static void trace_modem_bits(const TMXR_LINE *line, int32_t bits)
{
    // The order follows the bit values, so names[b] belongs to 1 << b: bits 0x21 print as "DTR
    // DSR".
    static const char *const names[] = {"DTR", "RTS", "DCD", "RNG", "CTS", "DSR"};
    std::string text;
    for (int b = 0; b < 6; ++b)
        if (bits & (1 << b))
            text += std::string(text.empty() ? "" : " ") + names[b];
    tmxr_debug_line(TMXR_DBG_MDM, line, "%s - Line %d - %p\n", text.c_str(), tmxr_line_number(line),
                    static_cast<const void *>(line));
}

// A raised DTR answers the call ringing on an idle line.
static void answer_ringing_call(TMXR *mux, TMXR_LINE *line)
{
    // The caller has checked that a call is held and that this line is free. Socket and address
    // move to the line, and the multiplexer's fields are emptied so that the next poll does not
    // treat the call as still ringing.
    line->connected = 1;
    line->socket = mux->ring_socket;
    mux->ring_socket = TMXR_NO_SOCKET;
    free(line->peer_address);
    line->peer_address = mux->ring_address;
    mux->ring_address = nullptr;
    mux->ring_start = 0;
    tmxr_init_line(line);
    line->no_telnet = mux->no_telnet;
    if (!line->no_telnet)
        tmxr_start_telnet(line);
    tmxr_report_connection(mux, line);
    line->modem_bits &= ~TMXR_MDM_RNG;
    line->connect_time = sim_os_msec();
    // The other lines stop ringing because the one held call has been answered.
    stop_ringing(mux, line);
}

// Ends a line's connection or attempt because DTR dropped.
static void hang_up(TMXR_LINE *line)
{
    if (line->socket != TMXR_NO_SOCKET)
        tmxr_report_disconnection(line);
    // DTR is already clear in modem_bits, so under modem control the reset does not dial again.
    // Without modem control a line with a destination starts a new attempt.
    tmxr_reset_ln(line);
}

// Applies the device's outputs, works out the inputs the simulated modem shows, and then acts on a
// change of DTR. With modem control the result is SCPE_OK or the serial port's status; without it
// SCPE_INCOMP is returned, though the bits are still kept and reported. A call with neither set
// nor clear just reads the bits.
sim_status tmxr_set_get_modem_bits(TMXR_LINE *line, int32_t set, int32_t clear, int32_t *out)
{
    tmxr_trace_line(line, "tmxr_set_get_modem_bits()");
    // The device may change DTR and RTS alone, and asking to set and clear the same bit is refused
    // before anything changes.
    if ((set & ~TMXR_MDM_OUTGOING) || (clear & ~TMXR_MDM_OUTGOING) || (set & clear))
        return SCPE_ARG;
    TMXR *mux = line->mux;
    int32_t before = line->modem_bits;
    line->modem_bits = (before | set) & ~clear;
    // Compared with the bits from before the call, so setting DTR again while it is up neither
    // dials nor answers a second time.
    bool dtr_raised = (line->modem_bits & TMXR_MDM_DTR) && !(before & TMXR_MDM_DTR);
    bool dtr_dropped = !(line->modem_bits & TMXR_MDM_DTR) && (before & TMXR_MDM_DTR);
    int32_t incoming;
    if (line->socket != TMXR_NO_SOCKET || line->serial_port || line->loopback) {
        // Raising DTR and RTS on a connected line gives 0x37: both outputs plus DCD, CTS and DSR.
        // With DTR down the line shows RNG, DCD and DSR, as a call waiting to be answered.
        if (line->modem_bits & TMXR_MDM_DTR)
            incoming = TMXR_MDM_DSR | TMXR_MDM_DCD |
                       ((line->modem_bits & TMXR_MDM_RTS) ? TMXR_MDM_CTS : 0);
        else
            incoming = TMXR_MDM_RNG | TMXR_MDM_DCD | TMXR_MDM_DSR;
    } else {
        // Done before the carrier test below, since answering sets connected. The RNG bit from
        // before the call shows that this line was one of those being rung.
        if (dtr_raised && !line->connected && (before & TMXR_MDM_RNG) && !line->destination &&
            line->listen_socket == TMXR_NO_SOCKET && mux && mux->ring_socket != TMXR_NO_SOCKET)
            answer_ringing_call(mux, line);
        if (!line->connected)
            line->modem_bits &= ~(TMXR_MDM_DCD | TMXR_MDM_CTS);
        // An unconnected line shows DSR when something could bring it a call: its own or the
        // shared listener, or a UDP pair of local port and destination.
        bool listening = line->listen_socket != TMXR_NO_SOCKET ||
                         (mux && mux->master != TMXR_NO_SOCKET) ||
                         (line->listen_port && line->destination);
        incoming = listening ? TMXR_MDM_DSR : 0;
    }
    line->modem_bits |= incoming;
    if (line->modem_bits != before)
        trace_modem_bits(line, line->modem_bits);
    if (out)
        *out = line->modem_bits;
    if (line->modem_control) {
        if (!set && !clear)
            return SCPE_OK;
        if (line->loopback) {
            // The ring acts as a modem that connects as soon as DTR rises. connected stays 0 until
            // the next poll turns serial_pending into a reported connection; dropping DTR cancels
            // either state.
            if (dtr_raised) {
                line->serial_pending = 1;   // reported as connected by the next poll
                line->connected = 0;
            } else if (dtr_dropped) {
                line->serial_pending = 0;
                line->connected = 0;
            }
            return SCPE_OK;
        }
        if (line->serial_port)
            return serial_control(line->serial_port, set, clear, out);
        // With neither a connection nor an attempt, raising DTR dials the destination. Otherwise
        // there is something to end, and dropping DTR hangs it up.
        if (line->socket == TMXR_NO_SOCKET && line->connecting_socket == TMXR_NO_SOCKET) {
            if (dtr_raised && line->destination)
                tmxr_open_outgoing(line,
                                   "tmxr_set_get_modem_bits() - establishing outgoing connection to: ");
        } else if (dtr_dropped) {
            hang_up(line);
        }
        return SCPE_OK;
    }
    if (dtr_dropped && (line->socket != TMXR_NO_SOCKET || line->connecting_socket != TMXR_NO_SOCKET))
        hang_up(line);
    if (line->serial_port && !line->loopback && out) {
        // Setting and clearing nothing reads the real port's signals, which replace the simulated
        // ones when the read succeeds.
        int32_t port_bits = 0;
        if (serial_control(line->serial_port, 0, 0, &port_bits) == SCPE_OK)
            *out = port_bits;
    }
    return SCPE_INCOMP;
}

sim_status tmxr_set_modem_control(TMXR *mux, bool on)
{
    int32_t value = on ? 1 : 0;
    if (mux->modem_control == value)
        return SCPE_OK;
    // The setting decides how DTR affects listeners, connections and attempts, so it may change
    // only while the multiplexer and all its lines have nothing open.
    if (mux->master != TMXR_NO_SOCKET)
        return SCPE_ALATT;
    for (int32_t i = 0; i < mux->line_count; ++i) {
        const TMXR_LINE *line = &mux->lines[i];
        if (line->socket != TMXR_NO_SOCKET || line->listen_socket != TMXR_NO_SOCKET ||
            line->serial_port || line->connecting_socket != TMXR_NO_SOCKET)
            return SCPE_ALATT;
    }
    mux->modem_control = value;
    for (int32_t i = 0; i < mux->line_count; ++i)
        mux->lines[i].modem_control = value;
    return SCPE_OK;
}

// Sets serial parameters and the matching line speed from one text. With an open port the
// parameters go to the port first, and the speed follows only if the port took them. Without one
// the text is remembered, and forgotten again if its speed is not valid.
sim_status tmxr_set_config_line(TMXR_LINE *line, const char *config)
{
    tmxr_trace_line(line, "tmxr_set_config_line()");
    sim_status st;
    if (line->serial_port) {
        st = serial_configure(line->serial_port, config);
        if (st == SCPE_OK)
            st = tmxr_set_line_speed(line, config);
    } else {
        tmxr_set_text(&line->serial_config, config);
        st = tmxr_set_line_speed(line, config);
        if (st != SCPE_OK)
            tmxr_set_text(&line->serial_config, nullptr);
    }
    // The attach text includes serial parameters, so it is rebuilt to keep SHOW and SAVE in step
    // with the new setting.
    if (line->mux && line->mux->unit && (line->mux->unit->flags & UNITF_ATTACHED))
        tmxr_update_attach_text(line->mux, line->mux->unit);
    return st;
}
