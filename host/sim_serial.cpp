// Host serial ports on POSIX terminals (termios).

#include "sim_serial.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "framework/scp.h"
#include "framework/sim_output.h"
#include "sim_tmxr.h"

// Finds the host's serial ports, opens them as raw non-blocking terminals for multiplexer lines,
// and carries bytes, modem signals and line settings. serial_open turns a serN number or a name
// into a path through the sorted list of serial_host_ports, opens and configures the device, then
// records it in open_serial_list. That shared list refuses a second open, keeps open ports in the
// listings and links a port to the line whose configuration text it updates. Reads pass through
// serial_unmark, whose unfinished state stays in the port between calls, as does output the port
// has not yet taken.
struct SERIAL_PORT {
    int fd;
    int32_t unmark_state;        // unfinished line-condition mark of the last read
    std::string pending_output;  // bytes the port could not take yet
    bool has_modem_lines;        // false once the driver refuses modem control
};

// Ports the driver gives no modem control lines (pseudo-terminals, some
// virtual ports) refuse the modem ioctls with one of these.
static bool no_modem_lines_error(int error)
{
    // A match is treated as a missing feature: serial_control clears has_modem_lines and still
    // reports success. Other errors count as real failures.
    return error == ENOTTY || error == EINVAL;
}

// The error comes in as a value, so the caller's errno is read before printing can change it.
static void serial_error(const char *call, int error)
{
    out_fprintf(stdout, "Serial: %s fails with error %d\n", call, error);
}

// ---------------------------------------------------------------------------
// Open list

struct OPEN_SERIAL_ENTRY {
    SERIAL_PORT *port;
    // May be null. The entry does not own the line but reads and updates its serial_config, so the
    // line must outlive the open port.
    TMXR_LINE *line;
    char name[256];
    // The text given at open. serial_configure does not update it; SHOW SERIAL uses it when the
    // line has no text of its own.
    char config[64];
    char device[256];    // the host's name for the port, "" when unknown
};

// Holds its entries by value, so a pointer into the list is good until the next open or close,
// which may move them.
static std::vector<OPEN_SERIAL_ENTRY> open_serial_list;

static OPEN_SERIAL_ENTRY *find_open_entry(const SERIAL_PORT *port)
{
    // A port still being set up by serial_open is not listed yet, so null is a normal answer.
    for (OPEN_SERIAL_ENTRY &entry : open_serial_list)
        if (entry.port == port)
            return &entry;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Host port list

std::vector<std::string> serial_host_port_patterns = {"/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*"};

static std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The legacy ttySn nodes exist whether or not a UART is behind them; the
// kernel's port type (0 = none) tells.
static bool port_present(const std::string &path)
{
    std::string name = base_name(path);
    // ttyS0 goes on to the type check, while ttyUSB0 differs at its fourth character and counts as
    // present at once.
    if (name.compare(0, 4, "ttyS") != 0)
        return true;
    FILE *f = fopen(("/sys/class/tty/" + name + "/type").c_str(), "r");
    if (!f)
        return true;
    int type = 0;
    bool known = fscanf(f, "%d", &type) == 1;
    fclose(f);
    // A missing or unreadable type proves nothing, so the port is kept; a type read as 0 drops it.
    return !known || type != 0;
}

// The list is built afresh at each call and its order defines serN, so a number can move to
// another port when a device is plugged in or removed.
std::vector<SERIAL_HOST_PORT> serial_host_ports()
{
    // The limit covers found and open ports together, so the highest generic name with a row is
    // ser63.
    constexpr size_t MAX_PORTS = 64;
    std::vector<SERIAL_HOST_PORT> rows;
    for (const std::string &pattern : serial_host_port_patterns) {
        glob_t found;
        if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc && rows.size() < MAX_PORTS; ++i)
                if (port_present(found.gl_pathv[i]))
                    rows.push_back({found.gl_pathv[i], base_name(found.gl_pathv[i])});
        }
        globfree(&found);
    }
    // An open port may match no pattern, for example when it was opened by another path or its
    // node has gone. It is added here so that it keeps a row.
    for (const OPEN_SERIAL_ENTRY &entry : open_serial_list) {
        if (rows.size() >= MAX_PORTS)
            break;
        bool listed = std::any_of(rows.begin(), rows.end(), [&](const SERIAL_HOST_PORT &row) {
            return row.port_name == entry.name;
        });
        if (!listed)
            rows.push_back({entry.name, entry.config});
    }
    // Byte order, not numeric order: with ttyS0, ttyS2 and ttyS10 present, ser1 is ttyS10.
    std::sort(rows.begin(), rows.end(), [](const SERIAL_HOST_PORT &a, const SERIAL_HOST_PORT &b) {
        return strcmp(a.port_name.c_str(), b.port_name.c_str()) < 0;
    });
    return rows;
}

// "serN" or "serNN" (any case): the row number, else -1.
static int generic_port_number(const char *name)
{
    // "ser7" and "ser07" both give 7. "serial" is too long and "ser1a" fails the second digit
    // test, so both give -1 and are handled as names.
    size_t length = strlen(name);
    if (length < 4 || length > 5 || strncasecmp(name, "ser", 3) != 0)
        return -1;
    if (!isdigit(static_cast<unsigned char>(name[3])))
        return -1;
    if (length == 5 && !isdigit(static_cast<unsigned char>(name[4])))
        return -1;
    return atoi(name + 3);
}

// ---------------------------------------------------------------------------
// Configuration

sim_status serial_parse_config(const char *text, SERIAL_CONFIG *config)
{
    // "9600-8N1" is taken as 9600, one skipped character, 8, N and 1. Some checks come after the
    // fields are stored, so config may be partly filled when SCPE_ARG is returned.
    if (!text || !*text)
        text = SERIAL_DEFAULT_CONFIG;
    const char *p = text;
    // Moves p past the digits and stores a value only on success. At least one digit is needed, so
    // an empty field fails.
    auto number = [&p](uint32_t *value) {
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
        unsigned long v = 0;
        while (isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + static_cast<unsigned long>(*p++ - '0');
            if (v > 0xFFFFFFFFul)
                return false;
        }
        *value = static_cast<uint32_t>(v);
        return true;
    };
    uint32_t stop = 0;
    if (!number(&config->rate))
        return SCPE_ARG;
    if (*p)
        ++p;   // the separator
    if (!number(&config->char_size))
        return SCPE_ARG;
    config->parity = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    if (*p)
        ++p;
    if (!number(&stop))
        return SCPE_ARG;
    // The digit scan stops at a dot, so "1.5" arrives here with stop at 1 and ".5" left over. A
    // plain "0" also selects one and a half.
    if (strcmp(p, ".5") == 0)
        config->stop_bits = SerialStopBits::one_and_half;
    else if (*p)
        return SCPE_ARG;
    else if (stop == 1)
        config->stop_bits = SerialStopBits::one;
    else if (stop == 2)
        config->stop_bits = SerialStopBits::two;
    else if (stop == 0)
        config->stop_bits = SerialStopBits::one_and_half;
    else
        return SCPE_ARG;
    // Catches texts such as "2.5", which have the right suffix but the wrong digit before it.
    if (config->stop_bits == SerialStopBits::one_and_half && stop > 1)
        return SCPE_ARG;
    if (config->char_size < 5 || config->char_size > 8)
        return SCPE_ARG;
    // strchr also finds the terminating NUL, so a zero parity needs its own test.
    if (!strchr("EMNOS", config->parity) || config->parity == '\0')
        return SCPE_ARG;
    return SCPE_OK;
}

// Pairs a rate in bits per second with the constant termios wants for it. serial_configure refuses
// a rate that has no row.
struct SERIAL_RATE {
    uint32_t rate;
    speed_t code;
};

static const SERIAL_RATE serial_rates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600},
};

sim_status serial_configure(SERIAL_PORT *port, const char *config_text)
{
    // Starts from the port's present termios settings and changes size, parity, stop bits and
    // speed, so the raw mode and the marking chosen in serial_open_device survive.
    const char *text = (config_text && *config_text) ? config_text : SERIAL_DEFAULT_CONFIG;
    if (OPEN_SERIAL_ENTRY *entry = find_open_entry(port)) {
        // The line keeps the configuration it was last given, applied or not.
        if (entry->line) {
            free(entry->line->serial_config);
            entry->line->serial_config = strdup(text);
        }
    }
    SERIAL_CONFIG config;
    if (serial_parse_config(text, &config) != SCPE_OK)
        return SCPE_ARG;
    struct termios tio;
    if (tcgetattr(port->fd, &tio) != 0) {
        serial_error("tcgetattr", errno);
        return SCPE_IOERR;
    }
    const SERIAL_RATE *rate = nullptr;
    for (const SERIAL_RATE &row : serial_rates)
        if (row.rate == config.rate)
            rate = &row;
    // The host's UARTs give one and a half stop bits only with 5-bit
    // characters (where two are asked for); other sizes cannot have them.
    if (!rate || (config.stop_bits == SerialStopBits::one_and_half && config.char_size != 5))
        return SCPE_ARG;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // Old choices are cleared before new ones are set; a leftover PARODD or CMSPAR would turn one
    // parity into another.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    // The parser lets through sizes 5 to 8, so the index is 0 to 3: size 8 takes sizes[3], CS8.
    tio.c_cflag |= sizes[config.char_size - 5];
    switch (config.parity) {
    case 'E':
        tio.c_cflag |= PARENB;
        break;
    case 'O':
        tio.c_cflag |= PARENB | PARODD;
        break;
    // CMSPAR makes the parity bit constant: 1 together with PARODD (mark), 0 without it (space).
    case 'M':
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 'S':
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (config.stop_bits != SerialStopBits::one)
        tio.c_cflag |= CSTOPB;
    cfsetispeed(&tio, rate->code);
    cfsetospeed(&tio, rate->code);
    // TCSANOW applies the change without waiting for queued output. EINVAL is passed on as a bad
    // argument rather than an I/O failure.
    if (tcsetattr(port->fd, TCSANOW, &tio) != 0) {
        if (errno == EINVAL)
            return SCPE_ARG;
        serial_error("tcsetattr", errno);
        return SCPE_IOERR;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Opening and closing

// Opens the device and puts it into raw, non-blocking mode with BREAK and
// line conditions marked in the data; NULL when it cannot.
static SERIAL_PORT *serial_open_device(const char *name)
{
    // O_NONBLOCK keeps the open from waiting for carrier, O_NOCTTY keeps the port from becoming
    // the controlling terminal, and O_CLOEXEC keeps it out of programs started later.
    int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A device that is missing or not permitted is an ordinary outcome and gives null without
        // a message.
        if (errno != ENOENT && errno != EACCES && errno != ENXIO && errno != ENODEV)
            serial_error("open", errno);
        return nullptr;
    }
    auto fail = [fd](const char *call, int error, bool quiet) -> SERIAL_PORT * {
        if (!quiet)
            serial_error(call, error);
        close(fd);
        return nullptr;
    };
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return fail("tcgetattr", errno, errno == EINVAL);
    // Not shared: nobody else may open the port while it is ours.
    ioctl(fd, TIOCEXCL);
    // The order matters: cfmakeraw clears PARMRK, so marking is switched on afterwards. With
    // IGNBRK, BRKINT and ISTRIP off, a BREAK then arrives as 0377 0 0 and a data byte 0377 comes
    // doubled, the form serial_unmark decodes.
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | INPCK);
    tio.c_iflag |= PARMRK;
    tio.c_cflag |= CREAD | CLOCAL;
    // Without HUPCL, closing the port does not drop the modem lines; without CRTSCTS, the driver
    // leaves RTS to serial_control.
    tio.c_cflag &= ~(HUPCL | CRTSCTS);
    // A zero minimum and a zero timer let a read return at once with what has arrived, even
    // nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail("tcsetattr", errno, false);
    return new SERIAL_PORT{fd, 0, {}, true};
}

SERIAL_PORT *serial_open(const char *text, TMXR_LINE *line, sim_status *status)
{
    *status = SCPE_OK;
    // "ser0;9600-7E1" gives the name ser0 and the configuration 9600-7E1. The name ends at the
    // first space or semicolon, and text between a space and the semicolon is ignored.
    std::string name;
    const char *p = text ? text : "";
    while (*p && *p != ' ' && *p != ';')
        name += *p++;
    std::string config;
    if (const char *semicolon = strchr(p, ';'))
        config = skip_spaces(semicolon + 1);
    if (config.empty())
        config = SERIAL_DEFAULT_CONFIG;

    std::string device_name;
    std::vector<SERIAL_HOST_PORT> ports = serial_host_ports();
    int generic = generic_port_number(name.c_str());
    if (generic >= 0) {
        if (static_cast<size_t>(generic) >= ports.size()) {
            *status = SCPE_OPENERR;
            return nullptr;
        }
        device_name = ports[static_cast<size_t>(generic)].device_name;
        name = ports[static_cast<size_t>(generic)].port_name;
    } else {
        // The device name must match exactly, the path in any case, and a device match wins. A
        // name that matches neither is opened as a path, with an empty device name.
        auto by_device = std::find_if(ports.begin(), ports.end(), [&](const SERIAL_HOST_PORT &r) {
            return r.device_name == name;
        });
        auto by_port = std::find_if(ports.begin(), ports.end(), [&](const SERIAL_HOST_PORT &r) {
            return strcasecmp(r.port_name.c_str(), name.c_str()) == 0;
        });
        if (by_device != ports.end()) {
            device_name = by_device->device_name;
            name = by_device->port_name;
        } else if (by_port != ports.end()) {
            device_name = by_port->device_name;
            name = by_port->port_name;
        }
    }
    // A listed port's name is its path by now, whichever form was typed, so ser0 and ttyUSB0 for
    // the same open port are both refused.
    for (const OPEN_SERIAL_ENTRY &entry : open_serial_list) {
        if (entry.name == name) {
            *status = SCPE_OPENERR;
            return nullptr;
        }
    }
    SERIAL_PORT *port = serial_open_device(name.c_str());
    if (!port) {
        *status = SCPE_OPENERR;
        return nullptr;
    }
    // The port is not on the open list yet, so this call sets the device and leaves the line's
    // serial_config alone.
    sim_status st = serial_configure(port, config.c_str());
    if (st == SCPE_OK && line)
        st = tmxr_set_config_line(line, config.c_str());

    if (st != SCPE_OK) {
        serial_close(port);
        *status = st;
        return nullptr;
    }
    if (line && !config.empty()) {
        free(line->serial_config);
        line->serial_config = strdup(config.c_str());
    }
    OPEN_SERIAL_ENTRY entry = {port, line, {}, {}, {}};
    str_copy_bounded(entry.name, name.c_str(), sizeof entry.name);
    str_copy_bounded(entry.config, config.c_str(), sizeof entry.config);
    str_copy_bounded(entry.device, device_name.c_str(), sizeof entry.device);
    // Listing comes last, so a failed open leaves no entry behind.
    open_serial_list.push_back(entry);
    return port;
}

void serial_close(SERIAL_PORT *port)
{
    if (!port)
        return;
    // Output still waiting in pending_output is lost with the record, and the caller's pointer is
    // dead afterwards.
    close(port->fd);
    open_serial_list.erase(std::remove_if(open_serial_list.begin(), open_serial_list.end(),
                                          [port](const OPEN_SERIAL_ENTRY &e) {
                                              return e.port == port;
                                          }),
                           open_serial_list.end());
    delete port;
}

const char *serial_device_name(const SERIAL_PORT *port)
{
    // The result points into the open list, so it must be copied if it is needed past the next
    // open or close.
    const OPEN_SERIAL_ENTRY *entry = find_open_entry(port);
    return entry ? entry->device : "";
}

// ---------------------------------------------------------------------------
// Modem control

sim_status serial_control(SERIAL_PORT *port, int32_t set, int32_t clear, int32_t *out)
{
    // DTR and RTS are the two lines that can be driven, and one line cannot be both set and
    // cleared: set 1 with clear 2 passes, set 1 with clear 1 does not.
    if (clear > 3 || set > 3 || (set & clear) || set < 0 || clear < 0)
        return SCPE_ARG;
    struct STEP {
        bool wanted;
        unsigned long request;
        int bit;
    };
    // TIOCMBIS and TIOCMBIC change just the bit passed, so the other lines need not be read and
    // written back.
    const STEP steps[] = {
        {(set & SERIAL_DTR) != 0, TIOCMBIS, TIOCM_DTR},
        {(clear & SERIAL_DTR) != 0, TIOCMBIC, TIOCM_DTR},
        {(set & SERIAL_RTS) != 0, TIOCMBIS, TIOCM_RTS},
        {(clear & SERIAL_RTS) != 0, TIOCMBIC, TIOCM_RTS},
    };
    for (const STEP &step : steps) {
        // Once the driver has refused, the remaining steps are skipped, and the status later reads
        // as 0 with SCPE_OK.
        if (!step.wanted || !port->has_modem_lines)
            continue;
        int bit = step.bit;
        if (ioctl(port->fd, step.request, &bit) != 0) {
            if (no_modem_lines_error(errno)) {
                port->has_modem_lines = false;
                continue;
            }
            serial_error("ioctl(TIOCMSET)", errno);
            return SCPE_IOERR;
        }
    }
    if (!out)
        return SCPE_OK;
    *out = 0;
    if (!port->has_modem_lines)
        return SCPE_OK;
    int status = 0;
    if (ioctl(port->fd, TIOCMGET, &status) != 0) {
        if (no_modem_lines_error(errno)) {
            port->has_modem_lines = false;
            return SCPE_OK;
        }
        serial_error("ioctl(TIOCMGET)", errno);
        return SCPE_IOERR;
    }
    if (status & TIOCM_CTS)
        *out |= SERIAL_CTS;
    if (status & TIOCM_DSR)
        *out |= SERIAL_DSR;
    if (status & TIOCM_RNG)
        *out |= SERIAL_RNG;
    if (status & TIOCM_CAR)
        *out |= SERIAL_DCD;
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Data

int32_t serial_unmark(uint8_t *buffer, int32_t n, uint8_t *brk, int32_t *state)
{
    // State 0 is plain data, 1 follows a 0377, 2 follows 0377 0. The input A 0377 0 0 B gives A,
    // NUL, B with brk 0, 1, 0 and a length of 3.
    int32_t out = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t c = buffer[i];
        switch (*state) {
        case 0:
            if (c == 0377) {
                *state = 1;
                continue;
            }
            break;
        case 1:
            *state = 0;
            if (c == 0) {
                *state = 2;
                continue;
            }
            if (c != 0377) {
                // Not a mark this driver makes: keep both bytes as data.
                brk[out] = 0;
                buffer[out++] = 0377;
            }
            // A doubled 0377 comes here with c still 0377, and the common tail stores it once as
            // data.
            break;
        default:
            *state = 0;
            if (c == 0) {
                brk[out] = 1;
                buffer[out++] = 0;
                continue;
            }
            break;   // a byte received with a framing or parity error
        }
        brk[out] = 0;
        buffer[out++] = c;
    }
    return out;
}

int32_t serial_read(SERIAL_PORT *port, uint8_t *buffer, int32_t n, uint8_t *brk)
{
    if (n <= 0)
        return 0;
    memset(brk, 0, static_cast<size_t>(n));
    ssize_t got = read(port->fd, buffer, static_cast<size_t>(n));
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        serial_error("read", errno);
        return -1;
    }
    // The result can be 0 although bytes came in: a read that brings just 0377 stores the state
    // and leaves the mark for the next call.
    return serial_unmark(buffer, static_cast<int32_t>(got), brk, &port->unmark_state);
}

int32_t serial_write(SERIAL_PORT *port, const uint8_t *data, int32_t n)
{
    // New data joins the tail, so bytes go out in order. A return of n means accepted, not sent;
    // the caller must not send the same bytes again.
    port->pending_output.append(reinterpret_cast<const char *>(data), static_cast<size_t>(n));
    while (!port->pending_output.empty()) {
        ssize_t written = write(port->fd, port->pending_output.data(), port->pending_output.size());
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            serial_error("write", errno);
            // This also drops bytes that earlier calls had reported as accepted.
            port->pending_output.clear();
            return -1;
        }
        // With 10 bytes pending and 4 written, 6 stay at the front for the next turn.
        port->pending_output.erase(0, static_cast<size_t>(written));
    }
    return n;
}

// ---------------------------------------------------------------------------
// SHOW SERIAL

sim_status show_serial_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *)
{
    std::vector<SERIAL_HOST_PORT> ports = serial_host_ports();
    out_fprintf(st, "Serial devices:\n");
    if (ports.empty()) {
        out_fprintf(st, "  no serial devices are available.\n");
        out_fprintf(st, "You may need to run with privilege or set device permissions\n");
        out_fprintf(st, "to access local serial ports\n");
    } else {
        int width = 0;
        for (const SERIAL_HOST_PORT &row : ports)
            width = std::max(width, static_cast<int>(row.port_name.size()));
        for (size_t i = 0; i < ports.size(); ++i) {
            bool named = !ports[i].device_name.empty();
            // The index printed here is the row serial_open looks up for serN.
            out_fprintf(st, " ser%d\t%-*s%s%s%s\n", static_cast<int>(i), width,
                        ports[i].port_name.c_str(), named ? " (" : "",
                        ports[i].device_name.c_str(), named ? ")" : "");
        }
    }
    if (!open_serial_list.empty()) {
        out_fprintf(st, "Open Serial Devices:\n");
        for (const OPEN_SERIAL_ENTRY &entry : open_serial_list) {
            const TMXR_LINE *line = entry.line;
            const TMXR *mux = line ? line->mux : nullptr;
            const char *device = mux && mux->device ? device_display_name(mux->device) : "";
            // The number is the line's distance from the start of the multiplexer's array. An
            // entry without a line or multiplexer shows as Ln00 with an empty device name.
            int number = mux ? static_cast<int>(line - mux->lines) : 0;
            bool named = entry.device[0] != '\0';
            out_fprintf(st, " %s\tLn%02d %s%s%s%s\tConfig: %s\n", device, number,
                        line && line->destination ? line->destination : entry.name,
                        named ? " (" : "", entry.device, named ? ")" : "",
                        line && line->serial_config ? line->serial_config : entry.config);
        }
    }
    return SCPE_OK;
}
