// Terminal multiplexer: line records, the receive and transmit paths with
// their buffers, telnet, loopback and datagram framing, the traffic dump and
// the lookup of lines by name.

#include "sim_tmxr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_script.h"
#include "sim_timer.h"
#include "sim_tmxr_private.h"

// Moves characters between emulated terminal devices and their peers, which may be a socket, a
// serial port or an in-memory loopback ring. tmxr_poll_rx reads into a line's receive buffer and
// strips telnet protocol bytes there; tmxr_getc_ln then hands out one character at a time. In the
// other direction tmxr_putc_ln queues into a transmit ring that tmxr_send_buffered_data drains,
// called from tmxr_poll_tx or directly. Ring positions, pacing times and the telnet state live in
// TMXR_LINE, so receiving and sending affect each other through it. A multiplexer must be on the
// open list before its lines can be found by name.
DEBTAB tmxr_debug_table[] = {
    {"XMT", TMXR_DBG_XMT, "Transmit Data"},
    {"RCV", TMXR_DBG_RCV, "Received Data"},
    {"RET", TMXR_DBG_RET, "Returned Received Data"},
    {"MODEM", TMXR_DBG_MDM, "Modem Signals"},
    {"CONNECT", TMXR_DBG_CON, "Connection Activities"},
    {"ASYNC", TMXR_DBG_ASY, "Asynchronous Activities"},
    {"TRACE", TMXR_DBG_TRC, "trace routine calls"},
    {"XMTPKT", TMXR_DBG_PXMT, "Transmit Packet Data"},
    {"RCVPKT", TMXR_DBG_PRCV, "Received Packet Data"},
    {"EXPECT", TMXR_DBG_EXP, "Expect Activities"},
    {"SEND", TMXR_DBG_SEND, "Send Activities"},
    {nullptr, 0, nullptr},
};

// Output of a command run for a remote-console line goes to that line.
static void tmxr_redirect_write(void *line, const char *text, size_t length)
{
    // Carriage returns are added because the command output ends its lines with a bare newline,
    // which a terminal would show as a staircase.
    tmxr_write_text(static_cast<TMXR_LINE *>(line), text, length, true);
}

// EXPECT and SEND name lines "DEV:n".
static sim_status tmxr_locate_contexts(const char *text, SEND_CTX **send, EXPECT_CTX **expect)
{
    // The line pointer is passed as null: only the contexts embedded in the line are wanted here.
    return tmxr_locate_line(text, nullptr, send, expect);
}

// The library's hooks into the framework, in place before start-up runs.
static const bool tmxr_hooks_installed = [] {
    // Runs as the initialiser of a static object, so the hooks are set without any call from the
    // framework.
    mux_library_debug_table = tmxr_debug_table;
    output_redirect_write = tmxr_redirect_write;
    expect_line_hooks = {tmxr_locate_contexts, tmxr_line_ctx_name};
    return true;
}();

// ---------------------------------------------------------------------------
// Debug output

static void debug_vline(uint32_t mask, DEVICE *dev, const char *fmt, va_list args)
{
    // The message is formatted first and then passed through "%s", so a percent sign in the
    // finished text is not taken as a conversion.
    std::string text;
    if (!format_text(text, fmt, args))
        return;
    dbg_device(mask, dev, "%s", text.c_str());
}

// Filters by mask before formatting, so a disabled category costs one test and no string work.
void tmxr_debug_line(uint32_t mask, const TMXR_LINE *line, const char *fmt, ...)
{
    if (!tmxr_line_wants(mask, line))
        return;
    va_list args;
    va_start(args, fmt);
    debug_vline(mask, tmxr_line_debug_device(line), fmt, args);
    va_end(args);
}

// Counterpart of tmxr_debug_line for events of the whole multiplexer; the output goes to the
// multiplexer's own device.
void tmxr_debug_mux(uint32_t mask, const TMXR *mux, const char *fmt, ...)
{
    if (!tmxr_mux_wants(mask, mux))
        return;
    va_list args;
    va_start(args, fmt);
    debug_vline(mask, mux->device, fmt, args);
    va_end(args);
}

void tmxr_trace_line(const TMXR_LINE *line, const char *routine)
{
    tmxr_debug_line(TMXR_DBG_TRC, line, "Ln%d:%s\n", tmxr_line_number(line), routine);
}

// One row of the table that names telnet protocol bytes, covering both commands (240 and up) and
// options (below 240).
struct TELNET_NAME {
    uint8_t value;
    const char *name;
};

// Serves two purposes: labels in the traffic dump, and the list from which telnet_option_refused
// decides. Adding an option below 240 therefore also makes the line refuse it, unless that
// function exempts it.
static const TELNET_NAME telnet_names[] = {
    {255, "TN_IAC"},    {254, "TN_DONT"},   {253, "TN_DO"},     {252, "TN_WONT"},
    {251, "TN_WILL"},   {250, "TN_SB"},     {249, "TN_SG"},     {248, "TN_EL"},
    {247, "TN_EC"},     {246, "TN_AYT"},    {245, "TN_AO"},     {244, "TN_IP"},
    {243, "TN_BRK"},    {242, "TN_DATAMK"}, {241, "TN_NOP"},    {240, "TN_SE"},
    {0, "TN_BIN"},      {1, "TN_ECHO"},     {3, "TN_SGA"},      {5, "TN_STATUS"},
    {6, "TN_TIMING"},   {10, "TN_NAOCRD"},  {11, "TN_NAOHTS"},  {12, "TN_NAOHTD"},
    {13, "TN_NAOFFD"},  {14, "TN_NAOVTS"},  {15, "TN_NAOVTD"},  {16, "TN_NAOLFD"},
    {17, "TN_EXTEND"},  {18, "TN_LOGOUT"},  {19, "TN_BM"},      {20, "TN_DET"},
    {23, "TN_SENDLO"},  {24, "TN_TERMTY"},  {25, "TN_ENDREC"},  {26, "TN_TUID"},
    {27, "TN_OUTMRK"},  {28, "TN_TTYLOC"},  {29, "TN_3270"},    {30, "TN_X3PAD"},
    {31, "TN_NAWS"},    {32, "TN_TERMSP"},  {33, "TN_TOGFLO"},  {34, "TN_LINE"},
    {35, "TN_XDISPL"},  {36, "TN_ENVIRO"},  {37, "TN_AUTH"},    {38, "TN_ENCRYP"},
    {39, "TN_NEWENV"},  {40, "TN_TN3270"},  {42, "TN_CHARST"},  {44, "TN_COMPRT"},
    {47, "TN_KERMIT"},
};

constexpr uint8_t TN_IAC = 255, TN_DONT = 254, TN_DO = 253, TN_WONT = 252, TN_WILL = 251;
constexpr uint8_t TN_BRK = 243, TN_BIN = 0, TN_CR = 13, TN_LF = 10;
// Bits kept per option in telnet_options, marking a refusal already sent so that a peer repeating
// its request is not answered again.
constexpr uint8_t TELNET_DONT_SENT = 0x1, TELNET_WONT_SENT = 0x2;

// Linear search; a null result means the value has no name, which the callers use as a test of its
// own.
static const char *telnet_name(uint8_t value)
{
    for (const TELNET_NAME &row : telnet_names)
        if (row.value == value)
            return row.name;
    return nullptr;
}

// Options the line refuses: every named option but BINARY, ECHO, SGA and
// LINEMODE.
static bool telnet_option_refused(uint8_t option)
{
    // Values from 240 are commands that share the table, not options. As an example, option 24 is
    // refused, option 3 is not, and option 7, which has no row, gets no refusal either.
    if (option == 0 || option == 1 || option == 3 || option == 34 || option >= 240)
        return false;
    return telnet_name(option) != nullptr;
}

// The attribute lets the compiler check the arguments against the format; the positions count from
// 1, so the format is argument 2. Text that fails to format is left out and the string stays as it
// was.
static void append_format(std::string &out, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
static void append_format(std::string &out, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string piece;
    if (format_text(piece, fmt, args))
        out += piece;
    va_end(args);
}

// " rxnexttime=... txnexttime=..." for a paced line.
static std::string pacing_times(const TMXR_LINE *line)
{
    std::string out;
    double now = sim_clock_now();
    double ips = sim_timer_inst_per_sec();
    // Turns a distance in instructions into microseconds: at 2,000,000 instructions per second, a
    // time 500 instructions ahead is 250 usecs. A time already past comes out negative, and a rate
    // of zero gives 0 instead of a division by zero.
    auto usecs = [&](double when) { return ips > 0 ? (when - now) * 1000000.0 / ips : 0.0; };
    // Zero stands for a time that was not set, so it is left out of the text.
    if (line->rx_next_time != 0)
        append_format(out, " rxnexttime=%.0f (%.0f usecs)", line->rx_next_time,
                      usecs(line->rx_next_time));
    if (line->tx_next_time != 0)
        append_format(out, " txnexttime=%.0f (%.0f usecs)", line->tx_next_time,
                      usecs(line->tx_next_time));
    return out;
}

// Dumps n bytes in one of two forms: hex rows for a raw line, or one readable string with the
// protocol bytes spelled out for a telnet line. It only reads the data, so it can be called on the
// live buffers.
void tmxr_debug_traffic(uint32_t flag, const TMXR_LINE *line, const char *label,
                        const uint8_t *data, int32_t n)
{
    if (!tmxr_line_wants(flag, line) || n <= 0)
        return;
    DEVICE *dev = tmxr_line_debug_device(line);
    bool numbered = line->mux && line->mux->line_count > 1;
    std::string prefix = numbered ? "Line:" + std::to_string(tmxr_line_number(line)) + " " : "";
    std::string times = pacing_times(line);
    if (line->no_telnet) {
        // Rows equal to the one before are folded into a range. For 64 identical bytes the output
        // is row 0000 and then "0010 thru 0030 same as above".
        std::string previous;
        int32_t same_from = -1;
        int32_t last_row = 0;
        for (int32_t offset = 0; offset < n; offset += 16) {
            std::string hex, chars;
            for (int32_t i = offset; i < n && i < offset + 16; ++i) {
                append_format(hex, " %02X", data[i]);
                chars += is_print_ascii(data[i]) ? static_cast<char>(data[i]) : '.';
            }
            // Joining both halves gives the key for the comparison. A short last row has fewer hex
            // groups, so it cannot match a full row.
            std::string row = hex + "|" + chars;
            if (offset > 0 && row == previous) {
                if (same_from < 0)
                    same_from = offset;
                last_row = offset;
                continue;
            }
            // A pending range must be printed before the differing row, or the offsets would
            // appear out of order.
            if (same_from >= 0) {
                dbg_device(flag, dev, "%s%04X thru %04X same as above\n", prefix.c_str(),
                           same_from, last_row);
                same_from = -1;
            }
            // Sixteen bytes at three characters each fill the 48 columns, so the character column
            // stays aligned on a short last row.
            dbg_device(flag, dev, "%s%04X%-48s %s\n", prefix.c_str(), offset, hex.c_str(),
                       chars.c_str());
            previous = row;
        }
        // Data that ends inside a run of equal rows leaves the range unprinted by the loop, so it
        // is written here.
        if (same_from >= 0)
            dbg_device(flag, dev, "%s%04X thru %04X same as above\n", prefix.c_str(), same_from,
                       last_row);
        if (!times.empty())
            dbg_device(flag, dev, "%s%s\n", prefix.c_str(), times.c_str());
        return;
    }
    std::string text;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t c = data[i];
        if (c == TN_LF) {
            text += "_TN_LF_";
        } else if (c == TN_CR) {
            text += "_TN_CR_";
        } else if (c == TN_IAC && i + 1 < n) {
            uint8_t command = data[i + 1];
            // WILL, WONT, DO and DONT (251 to 254) carry an option byte and take three bytes with
            // the IAC; the other commands take two.
            int length = (command >= TN_WILL && command <= TN_DONT) ? 3 : 2;
            // The bound on i covers a sequence cut off at the end of the data, which prints just
            // the bytes that are there.
            for (int k = 0; k < length && i < n; ++k, ++i) {
                if (const char *name = telnet_name(data[i]))
                    append_format(text, "_%s_", name);
                else
                    append_format(text, "_0x%02X_", data[i]);
            }
            // The inner loop has already stepped past the sequence, and the outer loop will add
            // one more. For FF FB 01 at index 0, i reaches 3, drops to 2 here and continues at 3.
            --i;
        } else if (!is_print_ascii(c)) {
            // Bytes 1 to 26 print as control letters, so 3 becomes "_^C_"; other unprintable bytes
            // print in octal, so 0 becomes "_\000_". LF and CR were handled above and do not get
            // here.
            if (c >= 1 && c <= 26)
                append_format(text, "_^%c_", 'A' + c - 1);
            else
                append_format(text, "_\\%03o_", c);
        } else {
            text += static_cast<char>(c);
        }
    }
    dbg_device(flag, dev, "%s%s %d bytes '%s'%s\n", prefix.c_str(), label, n, text.c_str(),
               times.c_str());
}

// ---------------------------------------------------------------------------
// Buffers

void tmxr_set_text(char **field, const char *text)
{
    // The field owns its string, which must come from malloc or be null. The old text is freed
    // before the copy is made, so text must not point into it.
    free(*field);
    *field = text ? strdup(text) : nullptr;
}

// Sizes the transmit ring, the receive buffer and its break marks together and empties them.
// Queued data is lost because the positions return to zero. False means that the line has no
// buffers at all.
bool tmxr_alloc_line_buffers(TMXR_LINE *line, int32_t size, bool buffered)
{
    auto grow = [size](uint8_t *old) {
        return static_cast<uint8_t *>(realloc(old, static_cast<size_t>(size)));
    };
    // Each result is stored as soon as its realloc succeeds, since the old block is then gone;
    // after a failure the field still holds the old block, so freeing the fields is right in both
    // cases.
    uint8_t *tx = grow(line->tx_buffer);
    if (tx)
        line->tx_buffer = tx;
    uint8_t *rx = grow(line->rx_buffer);
    if (rx)
        line->rx_buffer = rx;
    uint8_t *brk = grow(line->rx_break);
    if (brk)
        line->rx_break = brk;
    // A partial success would leave buffers of different lengths under one size, so all three are
    // given up.
    if (!tx || !rx || !brk) {
        tmxr_free_line_buffers(line);
        return false;
    }
    memset(line->rx_break, 0, static_cast<size_t>(size));
    line->tx_size = line->rx_size = size;
    line->tx_buffered = buffered ? 1 : 0;
    line->tx_insert = line->tx_remove = 0;
    line->rx_insert = line->rx_remove = 0;
    return true;
}

// Allocates only if something is missing. There is no result to check: after a failed allocation
// the pointers are null, which callers such as tmxr_putc_ln test.
void tmxr_ensure_line_buffers(TMXR_LINE *line)
{
    if (line->tx_buffer && line->rx_buffer && line->rx_break && line->tx_size > 0)
        return;
    int32_t size = line->tx_size;
    bool buffered = line->tx_buffered != 0;
    // With no size on the line, the multiplexer's buffer size applies, and after that the default.
    // The line counts as buffered only in the first of these two cases.
    if (size <= 0) {
        buffered = line->mux && line->mux->buffered;
        size = buffered ? line->mux->buffered : TMXR_DEFAULT_BUFFER;
    }
    tmxr_alloc_line_buffers(line, size, buffered);
}

// Clearing the sizes along with the pointers makes tmxr_ensure_line_buffers choose a size afresh
// the next time.
void tmxr_free_line_buffers(TMXR_LINE *line)
{
    free(line->tx_buffer);
    free(line->rx_buffer);
    free(line->rx_break);
    line->tx_buffer = line->rx_buffer = line->rx_break = nullptr;
    line->tx_size = line->rx_size = 0;
    line->tx_insert = line->tx_remove = line->rx_insert = line->rx_remove = 0;
}

// Drops partly received and partly sent packets, with their sizes and offsets, so that no offset
// outlives its buffer.
static void free_packet_staging(TMXR_LINE *line)
{
    free(line->rx_packet_buffer);
    free(line->tx_packet_buffer);
    line->rx_packet_buffer = line->tx_packet_buffer = nullptr;
    line->rx_packet_size = line->rx_packet_offset = 0;
    line->tx_packet_bufsize = line->tx_packet_size = line->tx_packet_offset = 0;
}

// Leaves log_stream null, which is what stops tmxr_putc_ln from writing to the closed file.
void tmxr_release_log(TMXR_LINE *line)
{
    if (line->log_stream && line->log_stream != stdout && line->log_stream != stderr)
        fflush(line->log_stream);
    close_log_file(&line->log_ref);
    line->log_stream = nullptr;
}

// ---------------------------------------------------------------------------
// Line initialisation

void tmxr_init_line(TMXR_LINE *line)
{
    tmxr_trace_line(line, "tmxr_init_line()");
    line->telnet_state = 0;
    line->tx_enabled = 1;
    line->cr_strip = 0;
    line->rx_total = line->rx_packets = 0;
    line->rx_remove = line->rx_insert = 0;
    // A buffered telnet line keeps its transmit ring and totals through a new connection, because
    // tmxr_report_connection replays that output to the next peer. Other lines start empty.
    if (!(line->tx_buffered && !line->no_telnet)) {
        line->tx_remove = line->tx_insert = 0;
        line->tx_total = line->tx_packets = 0;
    }
    line->tx_stalled = line->tx_dropped = 0;
    tmxr_set_get_modem_bits(line, 0, 0, nullptr);
    // When neither the multiplexer nor the line asks for buffering, the buffers go back to the
    // default size; otherwise existing ones are kept, with what they hold.
    if ((!line->mux || !line->mux->buffered) && !line->tx_buffered)
        tmxr_alloc_line_buffers(line, TMXR_DEFAULT_BUFFER, false);
    else
        tmxr_ensure_line_buffers(line);
    if (line->loopback) {
        // The loopback ring follows the receive buffer's size. If realloc fails, the old ring and
        // its matching loop_size stay in use.
        uint8_t *ring = static_cast<uint8_t *>(realloc(line->loop_buffer,
                                                        static_cast<size_t>(line->rx_size)));
        if (ring) {
            line->loop_buffer = ring;
            line->loop_size = line->rx_size;
        }
        line->loop_get = line->loop_put = line->loop_count = 0;
    }
    // Packets staged for the previous connection must not run into the new one.
    free_packet_staging(line);
    if (line->rx_break)
        memset(line->rx_break, 0, static_cast<size_t>(line->rx_size));
}

// ---------------------------------------------------------------------------
// Loopback ring

sim_status tmxr_set_line_loopback(TMXR_LINE *line, bool on)
{
    if (on) {
        // The ring takes its size from rx_size, which is zero until the line has buffers.
        tmxr_ensure_line_buffers(line);
        if (!line->loop_buffer || line->loop_size != line->rx_size) {
            free(line->loop_buffer);
            line->loop_buffer = static_cast<uint8_t *>(calloc(1, static_cast<size_t>(line->rx_size)));
            line->loop_size = line->loop_buffer ? line->rx_size : 0;
        }
        line->loop_get = line->loop_put = line->loop_count = 0;
        line->loopback = 1;
        // An unconnected line is marked pending, the same mark tmxr_report_connection leaves on a
        // serial line that it greeted before the connection was made.
        if (!line->connected)
            line->serial_pending = 1;
    } else {
        free(line->loop_buffer);
        line->loop_buffer = nullptr;
        line->loop_size = line->loop_count = line->loop_get = line->loop_put = 0;
        line->loopback = 0;
    }
    return SCPE_OK;
}

// Copies without looking at the free space; the caller must have checked that n fits in loop_size
// less loop_count.
static void loop_put_bytes(TMXR_LINE *line, const uint8_t *data, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        line->loop_buffer[line->loop_put] = data[i];
        line->loop_put = (line->loop_put + 1) % line->loop_size;
    }
    line->loop_count += n;
}

// With data null the bytes are only skipped, which is how unwanted packets are discarded. The
// caller must not ask for more than loop_count.
static void loop_get_bytes(TMXR_LINE *line, uint8_t *data, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (data)
            data[i] = line->loop_buffer[line->loop_get];
        line->loop_get = (line->loop_get + 1) % line->loop_size;
    }
    line->loop_count -= n;
}

// Returns the bytes taken. A stream may be taken in part and the rest stays in the transmit ring;
// a datagram goes in whole or gives 0, to be tried again later.
static int32_t tmxr_loop_write(TMXR_LINE *line, const uint8_t *data, int32_t n)
{
    if (!line->loop_buffer || line->loop_size <= 0)
        return 0;
    int32_t room = line->loop_size - line->loop_count;
    if (line->datagram) {
        int32_t length = n;
        // The length word needs four bytes of its own: with 6 bytes free, a 3-byte packet needs 7
        // and has to wait. The wider type keeps the sum from overflowing.
        if (static_cast<int64_t>(n) + 4 > room)
            return 0;
        // The length is stored in the machine's own byte order, which suffices because
        // tmxr_loop_read in the same process reads it back.
        loop_put_bytes(line, reinterpret_cast<const uint8_t *>(&length), 4);
        loop_put_bytes(line, data, n);
        ++line->tx_packets;
        return n;
    }
    int32_t written = n < room ? n : room;
    loop_put_bytes(line, data, written);
    return written;
}

// Bytes read, 0 nothing, -1 a packet too large for the space offered
// (which is dropped: a datagram arrives whole or not at all).
static int32_t tmxr_loop_read(TMXR_LINE *line, uint8_t *data, int32_t n)
{
    if (!line->loop_buffer || line->loop_count <= 0)
        return 0;
    if (line->datagram) {
        if (line->loop_count < 4)
            return 0;
        int32_t length;
        loop_get_bytes(line, reinterpret_cast<uint8_t *>(&length), 4);
        // A length that does not fit the contents means the packet boundaries are lost, so the
        // whole ring is emptied rather than reading data as a length.
        if (length < 0 || length > line->loop_count) {
            loop_get_bytes(line, nullptr, line->loop_count);
            return -1;
        }
        if (length > n) {
            loop_get_bytes(line, nullptr, length);
            return -1;
        }
        loop_get_bytes(line, data, length);
        ++line->rx_packets;
        return length;
    }
    int32_t got = n < line->loop_count ? n : line->loop_count;
    loop_get_bytes(line, data, got);
    return got;
}

// ---------------------------------------------------------------------------
// Receiving

// Appends what the line has to the receive buffer: bytes read, or -1 when
// the connection is gone.
static int32_t tmxr_line_read(TMXR_LINE *line, int32_t length)
{
    if (length <= 0)
        return 0;
    uint8_t *dest = line->rx_buffer + line->rx_insert;
    // The break marks run parallel to the receive buffer, one per byte, and must be filled at the
    // same offset.
    uint8_t *brk = line->rx_break + line->rx_insert;
    int32_t n;
    if (line->loopback) {
        n = tmxr_loop_read(line, dest, length);
    } else if (line->serial_port) {
        // A serial port reports breaks itself, so it is given the mark array and returns before
        // the marks are cleared below.
        return serial_read(line->serial_port, dest, length, brk);
    } else {
        n = sock_receive(line->socket, dest, static_cast<size_t>(length));
        if (n == 0)
            return line->datagram ? 0 : -1;   // the peer closed the connection
        n = sock_read_result(n);
        if (n > 0 && line->datagram)
            ++line->rx_packets;
    }
    // Loopback and sockets carry no break marks of their own; without clearing, a mark left by
    // earlier data at this place would attach to a new byte.
    if (n > 0)
        memset(brk, 0, static_cast<size_t>(n));
    return n;
}

static void telnet_answer(TMXR_LINE *line, uint8_t command, uint8_t option)
{
    // tmxr_putc_ln doubles a 255 on a telnet line, which would turn the command into a data byte.
    // The command and option bytes are below 255, so they can follow with telnet back on.
    line->no_telnet = 1;   // the IAC must go out single
    tmxr_putc_ln(line, TN_IAC);
    line->no_telnet = 0;
    tmxr_putc_ln(line, command);
    tmxr_putc_ln(line, option);
}

// Runs the telnet receive machine over the bytes from start to rx_insert,
// removing the protocol bytes from the buffer.
static void telnet_receive(TMXR_LINE *line, int32_t start)
{
    // Allocated here if the connection start did not do it. If that fails, the machine still works
    // but repeats its refusals, having nowhere to note them.
    if (!line->telnet_options)
        line->telnet_options = static_cast<uint8_t *>(calloc(256, 1));
    uint8_t *options = line->telnet_options;
    int32_t j = start;
    // Closes the gap in both arrays, so that each break mark stays with its byte. The caller
    // leaves j alone afterwards, as the next byte has moved into that place.
    auto drop = [line](int32_t at) {
        int32_t tail = line->rx_insert - at - 1;
        if (tail > 0) {
            memmove(line->rx_buffer + at, line->rx_buffer + at + 1, static_cast<size_t>(tail));
            memmove(line->rx_break + at, line->rx_break + at + 1, static_cast<size_t>(tail));
        }
        --line->rx_insert;
    };
    // The state is kept in the line, so a sequence split over two reads resumes where it stopped.
    // Traced for "A", 255, 251, 24, "B": A stays, 255 and 251 are dropped (states 1, then 2), 24
    // is answered with DONT and dropped, and B stays, leaving "AB".
    while (j < line->rx_insert) {
        uint8_t c = line->rx_buffer[j];
        switch (line->telnet_state) {
        case 0:   // data
            if (c == TN_IAC) {
                drop(j);
                line->telnet_state = 1;
            } else {
                if (c == TN_CR && line->cr_strip)
                    line->telnet_state = 5;
                ++j;
            }
            break;
        case 1:   // IAC seen
            // A doubled 255 is one data byte: the first was dropped in state 0 and this one is
            // kept.
            if (c == TN_IAC) {
                ++j;
                line->telnet_state = 0;
            } else if (c == TN_BRK) {
                // A break reaches the device as a zero byte with its mark set, so the BRK byte is
                // overwritten instead of removed.
                line->rx_buffer[j] = 0;
                line->rx_break[j] = 1;
                ++j;
                line->telnet_state = 0;
            } else {
                drop(j);
                if (c == TN_WILL)
                    line->telnet_state = 2;
                else if (c == TN_WONT)
                    line->telnet_state = 3;
                else if (c == TN_DO)
                    line->telnet_state = 6;
                else if (c == TN_DONT)
                    line->telnet_state = 4;
                else if (c >= 240)
                    line->telnet_state = 0;
                // below 240: still waiting for a command
            }
            break;
        case 2:   // WILL x
            // The refusal goes out once per option and connection. Answering each repeat could
            // keep two ends replying to each other without end.
            if (telnet_option_refused(c) && !(options && (options[c] & TELNET_DONT_SENT))) {
                telnet_answer(line, TN_DONT, c);
                if (options)
                    options[c] |= TELNET_DONT_SENT;
            } else if (c == TN_BIN) {
                line->cr_strip = 0;
            }
            drop(j);
            line->telnet_state = 0;
            break;
        case 3:   // WONT x
            // Without binary mode the peer sends CR as CR LF or CR NUL, so stripping the second
            // byte is turned on; WILL BINARY in state 2 turns it off.
            if (c == TN_BIN)
                line->cr_strip = 1;
            drop(j);
            line->telnet_state = 0;
            break;
        case 4:   // DONT x
            drop(j);
            line->telnet_state = 0;
            break;
        case 5:   // after CR
            // The CR itself was already kept. An LF or NUL after it is removed; for any other byte
            // j does not move, so the next pass handles it in state 0, where a 255 is still seen
            // as IAC.
            line->telnet_state = 0;
            if (c == TN_LF || c == 0)
                drop(j);
            // anything else is taken again as data
            break;
        case 6:   // DO x
            if (telnet_option_refused(c) && !(options && (options[c] & TELNET_WONT_SENT))) {
                telnet_answer(line, TN_WONT, c);
                if (options && line->connected)
                    options[c] |= TELNET_WONT_SENT;
            }
            drop(j);
            line->telnet_state = 0;
            break;
        default:
            line->telnet_state = 0;
            break;
        }
    }
}

// Fills the receive buffers of lines that have a source and are enabled. A line gets new data only
// once its buffer is empty, which holds back a peer that sends faster than the device reads.
void tmxr_poll_rx(TMXR *mux)
{
    tmxr_debug_mux(TMXR_DBG_TRC, mux, "tmxr_poll_rx()\n");
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        bool has_source = line->socket != TMXR_NO_SOCKET || line->serial_port ||
                          (line->loopback && line->loop_buffer);
        if (!has_source || !line->rx_enabled || !line->rx_buffer)
            continue;
        int32_t nbytes;
        if (line->rx_insert == 0) {
            // The space held back lets a telnet sequence cut off at the end of this read be
            // completed by the next one while the device still has unread data.
            int32_t reserve = line->serial_port ? 1 : 15;
            nbytes = tmxr_line_read(line, line->rx_size - reserve);
        } else if (line->telnet_state != 0) {
            // An unfinished telnet sequence is the one reason to read behind waiting data. A full
            // buffer gives a length of 0, which tmxr_line_read answers with 0.
            nbytes = tmxr_line_read(line, line->rx_size - line->rx_insert);
        } else {
            continue;   // the device has not drained the buffer yet
        }
        if (nbytes < 0) {
            // A failed read or an oversized packet does not end a datagram line, as there is no
            // connection to lose.
            if (line->datagram)
                continue;
            if (!(line->tx_buffered && !line->no_telnet))
                line->tx_remove = line->tx_insert = 0;
            tmxr_close_ln(line);
            continue;
        }
        if (nbytes == 0)
            continue;
        // Remembered before the insert position moves, so that the telnet machine sees the new
        // bytes only and does not interpret older data twice.
        int32_t start = line->rx_insert;
        tmxr_debug_traffic(TMXR_DBG_RCV, line, "Received", line->rx_buffer + start, nbytes);
        line->rx_total += nbytes;
        line->rx_insert += nbytes;
        if (!line->no_telnet) {
            telnet_receive(line, start);
            int32_t kept = line->rx_insert - start;
            if (kept < nbytes)
                tmxr_debug_traffic(TMXR_DBG_RCV, line, "Remaining", line->rx_buffer + start, kept);
        }
    }
    // Rewinds buffers that have been read to the end, because the read above starts a fresh fill
    // only at insert position zero.
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        if (line->rx_remove == line->rx_insert)
            line->rx_remove = line->rx_insert = 0;
    }
}

// Returns 0 when nothing is ready. Otherwise the low bits hold the character and TMXR_VALID is
// set, so a received zero byte is distinct from no input.
int32_t tmxr_getc_ln(TMXR_LINE *line)
{
    tmxr_trace_line(line, "tmxr_getc_ln()");
    // A buffered line may be read without a connection, since injected SEND text can still be due.
    if ((!line->connected && !line->tx_buffered) || !line->rx_enabled)
        return 0;
    double now = sim_clock_now();
    if (line->rx_bps && now < line->rx_next_time)
        return 0;
    int32_t value = 0;
    // Injected input comes before received data, and received bytes stay in the buffer while it is
    // in progress.
    if (send_poll_input(&line->send, &value)) {
        // an injected byte, or 0 while the next one is not due yet
    } else if (line->rx_buffer && line->rx_remove != line->rx_insert) {
        int32_t at = line->rx_remove;
        value = line->rx_buffer[at] | TMXR_VALID;
        if (line->rx_break[at]) {
            line->rx_break[at] = 0;
            value |= TMXR_BREAK;
        }
        // Rewinding on the last byte is what allows tmxr_poll_rx to read again.
        if (++line->rx_remove == line->rx_insert)
            line->rx_remove = line->rx_insert = 0;
    }
    if (value) {
        // The delay is in microseconds and is converted to instructions: 1000 at 1,000,000
        // instructions per second puts the next time 1000 instructions ahead. Only a paced line is
        // held to that time by the test above.
        int32_t delay = line->rx_bps ? line->rx_delay
                                     : (line->mux && line->mux->unit ? line->mux->unit->wait : 0);
        line->rx_next_time = floor(now + sim_timer_inst_per_sec() * delay / 1000000.0);
        if (line->rx_bps)
            tmxr_debug_line(TMXR_DBG_RET, line, "Ln%d: 0x%x - Next after: %.0f\n",
                            tmxr_line_number(line), value, line->rx_next_time);
        else
            tmxr_debug_line(TMXR_DBG_RET, line, "Ln%d: 0x%x\n", tmxr_line_number(line), value);
    }
    return value;
}

int32_t tmxr_rx_queue_length(TMXR_LINE *line)
{
    // While injected text is pending it hides the received bytes, matching the order in
    // tmxr_getc_ln. It counts as at most one character, because each has its own due time.
    if (line->send.extract < line->send.insert)
        return sim_clock_now() >= line->send.next_time ? 1 : 0;
    int32_t waiting = line->rx_insert - line->rx_remove;
    // A paced line reports one character at most, since tmxr_getc_ln would return 0 for the second
    // until its time comes.
    if (line->rx_bps) {
        if (sim_clock_now() < line->rx_next_time)
            return 0;
        return waiting ? 1 : 0;
    }
    return waiting;
}

// ---------------------------------------------------------------------------
// Transmitting

sim_status tmxr_putc_ln(TMXR_LINE *line, int32_t ch)
{
    tmxr_trace_line(line, "tmxr_putc_ln()");
    bool unbuffered_or_raw = !line->tx_buffered || line->no_telnet;
    // Only a buffered telnet line accepts output while disconnected; it is kept in the ring for
    // the next connection. Elsewhere the character is counted as dropped and SCPE_LOST returned.
    if (!line->connected && unbuffered_or_raw) {
        ++line->tx_dropped;
        return SCPE_LOST;
    }
    tmxr_ensure_line_buffers(line);
    if (!line->tx_buffer)
        return SCPE_MEM;
    // A serial port is allowed one byte outstanding: with a window of 2, a single queued byte
    // leaves room 1, and an unbuffered or raw line then stalls.
    int32_t window = line->serial_port ? 2 : line->tx_size;
    int32_t room = window - tmxr_tx_queued(line);
    if (!line->tx_enabled && room > 1) {
        if (!line->tx_bps || sim_clock_now() >= line->tx_next_time)
            line->tx_enabled = 1;
    }
    // SCPE_STALL means that the character was not taken and the caller must offer it again. A
    // buffered telnet line does not stall and overwrites its oldest output instead.
    if (unbuffered_or_raw && room < 2) {
        ++line->tx_stalled;
        line->tx_enabled = 0;
        return SCPE_STALL;
    }
    uint8_t byte = static_cast<uint8_t>(ch);
    // Telnet sends a data byte of 255 twice, so that the peer does not read it as the start of a
    // command.
    int copies = (!line->no_telnet && byte == TN_IAC) ? 2 : 1;
    for (int k = 0; k < copies; ++k) {
        line->tx_buffer[line->tx_insert] = byte;
        line->tx_insert = (line->tx_insert + 1) % line->tx_size;
        // Equal positions mean an empty ring, so a full one would look empty. Moving the remove
        // position on keeps the newest tx_size - 1 bytes.
        if (line->tx_insert == line->tx_remove) {
            ++line->tx_dropped;   // the oldest byte is overwritten
            line->tx_remove = (line->tx_remove + 1) % line->tx_size;
        }
    }
    room = window - tmxr_tx_queued(line);
    // Output is switched off before the ring is full: with 256 bytes, an unbuffered line stops at
    // 241 queued, where room is 15. A paced line stops after each character until its time has
    // passed.
    if (line->tx_bps || (!line->tx_buffered && room <= (line->serial_port ? 1 : 15)))
        line->tx_enabled = 0;
    // The log and the EXPECT check see the character once, even where it was doubled in the ring.
    if (line->log_stream)
        fputc(byte, line->log_stream);
    expect_check_byte(&line->expect, byte);
    if (!simulation_running) {
        // Between runs (command output, start-up messages) the byte goes out
        // at once.  A paced line then waits its character time; an unpaced
        // line waits only while the peer has not taken what was sent, so
        // command output to a connection is not held to 100 bytes a second.
        tmxr_send_buffered_data(line);
        // The delay is in microseconds and the sleep in milliseconds, less one: 10000 gives a
        // sleep of 9 ms.
        if (line->tx_bps && line->tx_delay > 1000)
            sim_sleep_ms_measured(static_cast<uint32_t>((line->tx_delay - 1000) / 1000));
        else if (tmxr_tx_queued(line) > 0)
            sim_sleep_ms_measured(10);
    }
    return SCPE_OK;
}

// Hands n bytes from tx_remove to the peer: the bytes consumed, 0 when none
// can go now, -1 when the connection failed.
static int32_t tmxr_line_write(TMXR_LINE *line, int32_t n)
{
    const uint8_t *data = line->tx_buffer + line->tx_remove;
    // Pacing follows instruction time, which matters only while the simulation runs; between runs
    // tmxr_putc_ln sleeps instead.
    if (line->tx_bps && simulation_running && sim_clock_now() < line->tx_next_time)
        return 0;
    if (line->loopback)
        return tmxr_loop_write(line, data, n);
    int32_t written;
    if (line->serial_port) {
        if (serial_write(line->serial_port, data, n) < 0)
            return -1;
        written = n;
    } else if (line->socket != TMXR_NO_SOCKET) {
        written = sock_send(line->socket, data, static_cast<size_t>(n));
        if (written < 0)
            return -1;
        if (written > 0 && line->datagram)
            ++line->tx_packets;
    } else {
        if (line->connected < 0) {   // disabled: output goes nowhere
            line->tx_dropped += n;
            return n;
        }
        // Reporting the bytes as consumed moves the remove position on but leaves them in memory,
        // from where tmxr_report_connection brings them back by moving it to an earlier place.
        if (!line->connected && line->tx_buffered)
            return n;   // kept in the ring for the next connection
        return 0;
    }
    // The wait grows with the bytes sent: 3 bytes at 1000 usecs each and 1,000,000 instructions
    // per second hold the line for 3000 instructions.
    if (written > 0 && line->tx_bps && simulation_running)
        line->tx_next_time = floor(sim_timer_inst_per_sec() * written * line->tx_delay / 1000000.0 +
                                   sim_clock_now());
    return written;
}

// The end of a connection that failed while sending.
static void close_after_write_error(TMXR_LINE *line)
{
    // Output is cleared before the close, so nothing meant for the failed connection is still
    // queued when the line shuts down.
    line->tx_remove = line->tx_insert = 0;
    line->tx_packet_size = line->tx_packet_offset = 0;
    line->rx_packet_offset = 0;
    tmxr_close_ln(line);
}

// Returns the bytes still waiting, in the ring and in the staged packet together, so 0 means that
// everything was handed over. After a write error it returns the count queued before the attempt,
// and the line is closed.
int32_t tmxr_send_buffered_data(TMXR_LINE *line)
{
    tmxr_trace_line(line, "tmxr_send_buffered_data()");
    if (!line->tx_buffer || line->tx_size <= 0)
        return 0;
    for (;;) {
        int32_t queued = tmxr_tx_queued(line);
        bool all_sent = false;
        if (queued) {
            int32_t sent_total = 0;
            for (int piece = 0; piece < 2; ++piece) {
                // A write needs adjacent bytes. With size 256, remove at 250 and insert at 4, the
                // first piece is the 6 bytes to the end of the ring and the second is the 4 at its
                // start.
                int32_t contiguous = line->tx_insert > line->tx_remove
                                         ? line->tx_insert - line->tx_remove
                                         : line->tx_size - line->tx_remove;
                int32_t sent = tmxr_line_write(line, contiguous);
                if (sent < 0) {
                    close_after_write_error(line);
                    return queued;
                }
                if (sent == 0)
                    break;
                tmxr_debug_traffic(TMXR_DBG_XMT, line, "Sent", line->tx_buffer + line->tx_remove,
                                   sent);
                line->tx_remove = (line->tx_remove + sent) % line->tx_size;
                line->tx_total += sent;
                sent_total += sent;
                // A wrapped ring goes out in a second piece from its start.
                if (sent_total == queued || line->tx_remove != 0)
                    break;
            }
            if (sent_total == queued) {
                all_sent = true;
                if (line->datagram)
                    line->tx_remove = line->tx_insert = 0;   // each datagram starts the ring
            }
        }
        while (line->tx_packet_offset < line->tx_packet_size &&
               tmxr_tx_queued(line) < line->tx_size - 1) {
            if (tmxr_putc_ln(line, line->tx_packet_buffer[line->tx_packet_offset]) != SCPE_OK)
                break;
            ++line->tx_packet_offset;
        }
        int32_t remaining = tmxr_tx_queued(line) + (line->tx_packet_size - line->tx_packet_offset);
        // Another round is worthwhile only if the ring was emptied and then refilled from the
        // staged packet; if the peer took just a part, trying again at once would spin.
        if (!remaining || !all_sent)
            return remaining;
    }
}

// Sends what can go now and switches output back on for lines that have nothing left to send and,
// if paced, whose character time is over.
void tmxr_poll_tx(TMXR *mux)
{
    tmxr_debug_mux(TMXR_DBG_TRC, mux, "tmxr_poll_tx()\n");
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        if (!line->connected && !line->tx_buffered)
            continue;
        if (tmxr_send_buffered_data(line) == 0 && !line->tx_enabled) {
            if (!line->tx_bps || sim_clock_now() >= line->tx_next_time)
                line->tx_enabled = 1;
        }
    }
}

// ---------------------------------------------------------------------------
// Texts written to a line

static void put_waiting(TMXR_LINE *line, uint8_t c)
{
    // Only a stall is retried. If the line is lost or has no memory, the character is given up, so
    // a dropped connection ends the wait.
    while (tmxr_putc_ln(line, c) == SCPE_STALL) {
        if (tmxr_send_buffered_data(line) >= line->tx_size - 1)
            sim_sleep_ms_measured(10);   // the ring is full: let the peer catch up
    }
}

// With add_cr a bare newline gets a carriage return, so "a\nb" goes out as "a\r\nb" while "a\r\n"
// is unchanged. The previous character is not remembered between calls.
void tmxr_write_text(TMXR_LINE *line, const char *text, size_t length, bool add_cr)
{
    char previous = '\0';
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (add_cr && c == '\n' && previous != '\r')
            put_waiting(line, '\r');
        put_waiting(line, static_cast<uint8_t>(c));
        previous = c;
    }
}

void tmxr_line_puts(TMXR_LINE *line, const char *text)
{
    tmxr_write_text(line, text, strlen(text), false);
}

void tmxr_line_vprintf(TMXR_LINE *line, const char *fmt, va_list args)
{
    std::string text;
    if (format_text(text, fmt, args))
        tmxr_write_text(line, text.data(), text.size(), true);
}

void tmxr_line_printf(TMXR_LINE *line, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    tmxr_line_vprintf(line, fmt, args);
    va_end(args);
}

// Places the greeting in the ring ahead of output kept from before, so that the peer reads the
// greeting first and then the saved text. On a raw line without the V switch the greeting is
// empty, but the replay is still set up.
void tmxr_report_connection(TMXR *mux, TMXR_LINE *line)
{
    tmxr_trace_line(line, "tmxr_report_connection()");
    std::string text;
    if (!line->no_telnet || (cmd_switches & swmask('V'))) {
        text = std::string("\n\r\nConnected to the ") + simulator_name + " simulator ";
        if (mux->device)
            text += std::string(device_display_name(mux->device)) + " device";
        if (mux->line_count > 1)
            text += ", line " + std::to_string(tmxr_line_number(line));
        text += "\r\n\n";
    }
    tmxr_ensure_line_buffers(line);
    if (!line->tx_buffer)
        return;
    int32_t length = static_cast<int32_t>(text.size());
    int32_t size = line->tx_size;
    // The start from which the greeting ends exactly at the end of the ring: size 256 and length
    // 60 give 196. The second modulo keeps the result in range when the text is longer than the
    // ring.
    int32_t before_end = ((size - length) % size + size) % size;
    if (mux->buffered) {
        // Once more than a ringful has been sent, the oldest kept byte is just after the insert
        // position, and the greeting overwrites the oldest output. Before that the kept output
        // starts at 0, right behind the greeting.
        line->tx_remove = line->tx_total > size ? (line->tx_insert + 1) % size : before_end;
    } else {
        line->tx_insert = 0;
        line->tx_remove = before_end;
        line->tx_stalled = line->tx_dropped = line->tx_total = line->rx_total = 0;
        line->tx_packets = line->rx_packets = 0;
    }
    int32_t saved_insert = line->tx_insert;
    // The insert position is moved back to where the greeting starts, and the saved one is
    // restored afterwards to take in the older output that follows.
    line->tx_insert = line->tx_remove;
    // A serial line announced at attach is not connected yet: it becomes so
    // for the greeting only, once the port has settled.
    bool serial_at_command = line->serial_port && !simulation_running && !line->connected;
    if (serial_at_command) {
        sim_os_sleep_ms(500);
        // tmxr_putc_ln would drop the greeting on an unbuffered line that is not connected.
        line->connected = 1;
    }
    tmxr_line_puts(line, text.c_str());
    if (serial_at_command) {
        line->connected = 0;
        line->serial_pending = 1;
    }
    line->tx_insert = saved_insert;
    if (tmxr_send_buffered_data(line) == 0)
        line->tx_enabled = 1;
    // Takes the greeting back out of the count, which otherwise decides, at the next connection,
    // whether the ring has wrapped.
    line->tx_total -= length;
}

void tmxr_report_disconnection(TMXR_LINE *line)
{
    if (!line->no_telnet)
        tmxr_line_printf(line, "\r\nDisconnected from the %s simulator\r\n\n", simulator_name);
}

// ---------------------------------------------------------------------------
// New connections

void tmxr_start_telnet(TMXR_LINE *line)
{
    // Offers LINEMODE, SGA, ECHO and BINARY and asks the peer for BINARY, as five commands of
    // three bytes.
    static const uint8_t preamble[15] = {
        TN_IAC, TN_WILL, 34, TN_IAC, TN_WILL, 3, TN_IAC, TN_WILL, 1,
        TN_IAC, TN_WILL, 0,  TN_IAC, TN_DO,   0,
    };
    tmxr_debug_traffic(TMXR_DBG_XMT, line, "Sending", preamble, sizeof preamble);
    // Sent directly on the socket, because tmxr_putc_ln would double each 255.
    sock_send(line->socket, preamble, sizeof preamble);
    // A new table forgets the refusals sent to the previous peer, so the new one gets its own
    // answers.
    free(line->telnet_options);
    line->telnet_options = static_cast<uint8_t *>(calloc(256, 1));
}

// Takes over peer, which must come from malloc, as the line frees it when the next connection
// replaces it. The telnet offers go out before the greeting, so the peer can set its modes before
// text arrives.
void tmxr_connect_incoming(TMXR *mux, TMXR_LINE *line, int sock, char *peer, int32_t no_telnet)
{
    line->connected = 1;
    line->socket = sock;
    free(line->peer_address);
    line->peer_address = peer;
    tmxr_init_line(line);
    line->no_telnet = no_telnet;
    if (!line->no_telnet)
        tmxr_start_telnet(line);
    tmxr_report_connection(mux, line);
    line->connect_time = sim_os_msec();
}

// Writes straight to a socket that need not belong to a line, so nothing is queued, doubled or
// retried.
void tmxr_notify_socket(int sock, const char *text)
{
    sock_send(sock, reinterpret_cast<const uint8_t *>(text), strlen(text));
}

// ---------------------------------------------------------------------------
// Lines by name

std::vector<TMXR *> open_mux_list;

// Installed as the hook for output to a named line. The text is pushed out at once instead of
// waiting for the next transmit poll.
static sim_status tmxr_echof_output(const char *name, const char *text, size_t length)
{
    TMXR_LINE *line;
    sim_status st = tmxr_locate_line(name, &line, nullptr, nullptr);
    if (st != SCPE_OK)
        return st;
    tmxr_write_text(line, text, length, true);
    tmxr_send_buffered_data(line);
    return SCPE_OK;
}

// Adding a multiplexer twice has no effect, so its SEND timings are reset only on the first call.
// The list holds plain pointers, so an entry must be removed before its multiplexer goes away.
void tmxr_add_to_open_list(TMXR *mux)
{
    for (TMXR *m : open_mux_list)
        if (m == mux)
            return;
    open_mux_list.push_back(mux);
    for (int32_t i = 0; i < mux->line_count; ++i) {
        mux->lines[i].send.delay = 0;
        mux->lines[i].send.after = 0;
    }
    echof_line_output = tmxr_echof_output;
}

void tmxr_remove_from_open_list(TMXR *mux)
{
    for (size_t i = 0; i < open_mux_list.size(); ++i) {
        if (open_mux_list[i] == mux) {
            open_mux_list.erase(open_mux_list.begin() + static_cast<long>(i));
            break;
        }
    }
    // With no multiplexer open there are no lines to name, so the hook is withdrawn.
    if (open_mux_list.empty())
        echof_line_output = nullptr;
}

// Resolves "DEV:n" with a decimal n, ignoring the case of the device name. Each of the three
// result pointers may be null, and none is written unless the lookup succeeds.
sim_status tmxr_locate_line(const char *text, TMXR_LINE **line, SEND_CTX **send,
                            EXPECT_CTX **expect)
{
    const char *colon = text ? strchr(text, ':') : nullptr;
    if (!colon)
        return SCPE_ARG;
    std::string name = upper_case(std::string(text, colon));
    DEVICE *dev = lookup_device(name.c_str());
    if (!dev)
        return SCPE_ARG;
    TMXR *mux = nullptr;
    for (TMXR *m : open_mux_list)
        if (m->device == dev)
            mux = m;
    // Checking for lines first keeps the limit below, line_count - 1, from going negative. With 4
    // lines the limit is 3.
    if (!mux || mux->line_count <= 0)
        return SCPE_ARG;
    sim_status st;
    sim_value number = parse_unsigned(colon + 1, 10, static_cast<sim_value>(mux->line_count - 1), &st);
    if (st != SCPE_OK)
        return st;
    TMXR_LINE *found = &mux->lines[number];
    if (line)
        *line = found;
    if (send)
        *send = &found->send;
    if (expect)
        *expect = &found->expect;
    return SCPE_OK;
}

// The reverse of tmxr_locate_line: finds the line that contains the given context by comparing
// addresses. The number is added only if there are several lines, and an unknown context gives an
// empty string.
const char *tmxr_line_ctx_name(const SEND_CTX *send, const EXPECT_CTX *expect)
{
    // The result points into this one string, so it holds only until the next call.
    static std::string name;
    for (TMXR *mux : open_mux_list) {
        for (int32_t i = 0; i < mux->line_count; ++i) {
            const TMXR_LINE *line = &mux->lines[i];
            if ((send && send == &line->send) || (expect && expect == &line->expect)) {
                name = device_display_name(mux->device);
                if (mux->line_count > 1)
                    name += ":" + std::to_string(i);
                return name.c_str();
            }
        }
    }
    return "";
}

// Line buffers cannot be addressed as memory, so examining is refused with a status, and no value
// is written.
sim_status tmxr_no_examine(sim_value *, sim_addr, UNIT *, int32_t)
{
    return SCPE_NOFNC;
}

sim_status tmxr_no_deposit(sim_value, sim_addr, UNIT *, int32_t)
{
    return SCPE_NOFNC;
}
