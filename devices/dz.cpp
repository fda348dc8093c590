// DZ: the four-line asynchronous serial controller at 0x200A0000.
//
// The guest sees one register set for the four lines: a 16-entry receive
// silo that every line feeds, a line parameter register, a transmit scanner
// that offers one ready line at a time, and a receive and a transmit
// interrupt request.  What a line is connected to is its role, fixed at
// reset by MODEL: a terminal-multiplexer line (telnet, TCP, serial port),
// the simulated console, the LK keyboard or the VS mouse.
//
// Receive polling runs on the 100 Hz clock (one poll per calibrated tick)
// while the guest has the controller enabled (CSR<MSE>), and pauses while a
// received character waits unread, so an idle guest costs nothing between
// ticks.  A read of RBUF that takes a character starts it again.
//
// Modem control (ATTACH -M) follows the register names: the modem signals
// belong to line 2.  TCR<DTR2> and TCR<RTS2> drive DTR and RTS of that line
// (a DTR drop hangs up only with auto disconnect, ATTACH -A), and MSR reads
// its ring, clear-to-send, data-set-ready and carrier.
//
// A character written in maintenance mode (CSR<MAINT>) is looped back: the
// next receive scan puts it into the silo in place of the line's input.

#include <cctype>
#include <cstdio>
#include <cstring>

#include "devices/serial_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "host/sim_console.h"
#include "host/sim_timer.h"
#include "host/sim_tmxr.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

// ---------------------------------------------------------------------------
// Registers

constexpr int32_t CSR_MAINT = 0x0008;
constexpr int32_t CSR_CLR = 0x0010;
constexpr int32_t CSR_MSE = 0x0020;
constexpr int32_t CSR_RDONE = 0x0080;
constexpr int V_CSR_TLINE = 8;
constexpr int32_t CSR_TLINE = 0x0300;
constexpr int32_t CSR_SAE = 0x1000;
constexpr int32_t CSR_SA = 0x2000;
constexpr int32_t CSR_TRDY = 0x8000;
constexpr int32_t CSR_WRITABLE = CSR_MAINT | CSR_MSE | CSR_SAE;   // 0x1028
constexpr int32_t CSR_READABLE = 0xF3E8;

constexpr int32_t RBUF_CHAR = 0x00FF;
constexpr int V_RBUF_RLINE = 8;
constexpr int32_t RBUF_FRME = 0x2000;
constexpr int32_t RBUF_VALID = 0x8000;
constexpr int32_t RBUF_KEPT = RBUF_FRME | RBUF_CHAR;   // what a received value keeps

constexpr int32_t LPR_LINE = 0x0003;
constexpr int V_LPR_CHARSIZE = 3;
constexpr int32_t LPR_STOPBITS = 0x0020;
constexpr int V_LPR_PARITY = 6;                        // PARENB and PARODD
constexpr int V_LPR_SPEED = 8;
constexpr int32_t LPR_RCVE = 0x1000;

constexpr int32_t TCR_RTS2 = 0x0100;
constexpr int32_t TCR_DTR2 = 0x0400;
constexpr int32_t TCR_READABLE = 0x0F0F;

constexpr int32_t MSR_RI2 = 0x0002;
constexpr int32_t MSR_CTS2 = 0x0004;
constexpr int32_t MSR_DSR2 = 0x0008;
constexpr int32_t MSR_CD2 = 0x0010;

constexpr int V_TDR_TBR = 8;
constexpr int32_t TDR_CHAR = 0x00FF;

constexpr int32_t DZ_SILO_SIZE = 16;
constexpr int32_t DZ_MODEM_LINE = 2;       // the line with modem signals
constexpr int32_t DZ_OUTPUT_DELAY = 100;   // instructions per transmitted character

// The character mode of the poll unit (7B, 8B, 7P) in its device bits.
constexpr uint32_t DZ_V_MODE = UNITF_PRIVATE_SHIFT;
constexpr uint32_t DZ_MODE_MASK = TT_MODE_MASK << DZ_V_MODE;
constexpr uint32_t DZ_MODE_7B = TT_MODE_7B << DZ_V_MODE;
constexpr uint32_t DZ_MODE_8B = TT_MODE_8B << DZ_V_MODE;
constexpr uint32_t DZ_MODE_7P = TT_MODE_7P << DZ_V_MODE;

// Debug flags; the ones above INT are the multiplexer library's.
constexpr uint32_t DZ_DBG_REG = 0x1;
constexpr uint32_t DZ_DBG_INT = 0x2;

static int32_t dz_csr = 0;
static int32_t dz_rbuf = 0;
static int32_t dz_lpr = 0;
static int32_t dz_tcr = 0;
static int32_t dz_msr = 0;
static int32_t dz_tdr = 0;
static int32_t dz_sa_enb = 1;              // silo alarm armed
static int32_t dz_silo[DZ_SILO_SIZE] = {};
static int32_t dz_scnt = 0;                // entries in the silo
static int32_t dz_mctl = 0;                // modem control (ATTACH -M)
static int32_t dz_auto = 0;                // auto disconnect (ATTACH -A)
static int32_t dz_maint_char[DZ_LINES] = {};   // looped-back characters (receive form)

int32_t dz_line_role[DZ_LINES] = {DZ_ROLE_MUX, DZ_ROLE_MUX, DZ_ROLE_MUX, DZ_ROLE_CONSOLE};

static sim_status dz_svc(UNIT *unit);
static sim_status dz_xmt_svc(UNIT *unit);

// Unit 0 polls the lines and is the multiplexer's unit; unit 1 times the
// transmitter and is never shown.
UNIT dz_units[2] = {
    {.action = dz_svc, .flags = UNITF_ATTACHABLE | UNITF_IDLE_CAPABLE | DZ_MODE_8B},
    {.action = dz_xmt_svc, .flags = UNITF_DISABLED, .wait = DZ_OUTPUT_DELAY},
};

static TMXR_LINE dz_lines[DZ_LINES];
// The lines incoming connections may take: only multiplexer lines.
static int32_t dz_line_order[DZ_LINES];
TMXR dz_mux;

static UNIT *const dz_poll_unit = &dz_units[0];
static UNIT *const dz_xmt_unit = &dz_units[1];

static uint32_t dz_mode()
{
    return (dz_poll_unit->flags >> DZ_V_MODE) & (TT_MODE_MASK | TT_PAR_MASK);
}

static int32_t dz_tline()
{
    return (dz_csr & CSR_TLINE) >> V_CSR_TLINE;
}

// ---------------------------------------------------------------------------
// Interrupt requests

static void dz_set_request(int32_t bit, bool on, const char *which)
{
    bool was = (int_req & bit) != 0;
    if (on)
        int_req |= bit;
    else
        int_req &= ~bit;
    if (was != on && dbg_wanted(DZ_DBG_INT, &dz_dev))
        dbg_device(DZ_DBG_INT, &dz_dev, "%s interrupt %s\n", which, on ? "requested" : "cleared");
}

static void dz_update_rcvi()
{
    bool request = (dz_csr & CSR_SAE) ? (dz_csr & CSR_SA) != 0 : (dz_csr & CSR_RDONE) != 0;
    dz_set_request(dz_board.rx_int, request, "receive");
}

static void dz_update_xmti()
{
    dz_set_request(dz_board.tx_int, (dz_csr & CSR_TRDY) != 0, "transmit");
}

// ---------------------------------------------------------------------------
// Receive

static void dz_silo_put(int32_t line, int32_t value)
{
    dz_silo[dz_scnt++] = ((line | 0x80) << V_RBUF_RLINE) | (value & RBUF_KEPT);
}

// The next input of a line by its role: 0 for none, a character, RBUF_FRME
// for a BREAK, or (stop) a status that ends the run.
static int32_t dz_line_input(int32_t line, sim_status *stop)
{
    switch (dz_line_role[line]) {
    case DZ_ROLE_MUX: {
        if (dz_csr & CSR_MAINT)
            return 0;   // the receivers see only the loopback
        int32_t c = tmxr_getc_ln(&dz_lines[line]);
        if (c & TMXR_BREAK)
            return RBUF_FRME | RBUF_VALID;
        return c;
    }
    case DZ_ROLE_CONSOLE: {
        int32_t c = sim_poll_kbd();
        if (c & CON_CHAR_BREAK) {
            // A BREAK on the console halts the machine to its firmware.
            HLTPIN = 1;
            return RBUF_FRME;
        }
        if (c & CON_CHAR_VALID)
            return sim_tt_input_convert(c & 0xFF, dz_mode());
        if (c != 0)
            *stop = c;
        return 0;
    }
    case DZ_ROLE_KEYBOARD: {
        uint8_t byte;
        return lk_get_byte(&byte) == SCPE_OK ? (byte | RBUF_VALID) : 0;
    }
    default: {
        uint8_t byte;
        return vs_get_byte(&byte) == SCPE_OK ? (byte | RBUF_VALID) : 0;
    }
    }
}

// The receive scan: every line's input into the silo while it has room,
// then RDONE, the silo alarm and the receive request.  Returns the status
// of a console poll that ends the run.
static sim_status dz_receive()
{
    sim_status stop = SCPE_OK;
    if (dz_csr & CSR_MSE) {
        for (int32_t line = 0; line < DZ_LINES && dz_scnt < DZ_SILO_SIZE; ++line) {
            if ((dz_csr & CSR_MAINT) && dz_maint_char[line]) {
                dz_silo[dz_scnt++] = dz_maint_char[line];
                dz_maint_char[line] = 0;
            }
            while (dz_scnt < DZ_SILO_SIZE && stop == SCPE_OK) {
                int32_t value = dz_line_input(line, &stop);
                if (value == 0)
                    break;
                dz_silo_put(line, value);
            }
        }
    }
    if (dz_scnt) {
        dz_csr |= CSR_RDONE;
        if (dz_sa_enb && dz_scnt == DZ_SILO_SIZE) {
            dz_csr |= CSR_SA;
            dz_sa_enb = 0;
        }
    } else {
        dz_csr &= ~CSR_RDONE;
    }
    dz_update_rcvi();
    return stop;
}

static int32_t dz_read_rbuf(sim_status *stop)
{
    dz_csr &= ~CSR_SA;
    if (!(dz_csr & CSR_MSE)) {
        dz_rbuf = 0;
        *stop = dz_receive();
        return dz_rbuf;
    }
    bool taken = dz_scnt > 0;
    if (taken) {
        dz_rbuf = dz_silo[0];
        --dz_scnt;
        memmove(dz_silo, dz_silo + 1, sizeof dz_silo[0] * static_cast<size_t>(dz_scnt));
        dz_silo[dz_scnt] = 0;
    } else {
        dz_rbuf = 0;
        dz_sa_enb = 1;   // the alarm is armed again by a read of an empty silo
    }
    tmxr_poll_rx(&dz_mux);
    *stop = dz_receive();
    if (taken) {
        // Polling paused while the character waited; it starts again.
        event_cancel(dz_poll_unit);
        tmxr_clock_coschedule(dz_poll_unit, tmxr_poll_interval);
        if (dbg_wanted(TMXR_DBG_RCV, &dz_dev)) {
            int32_t c = dz_rbuf & RBUF_CHAR;
            dbg_device(TMXR_DBG_RCV, &dz_dev, "DZ Line %d - Received: 0x%X - '%c'\n",
                       (dz_rbuf >> V_RBUF_RLINE) & 3, dz_rbuf,
                       (c & 0x80) || !isprint(c) ? '.' : c);
        }
    }
    return dz_rbuf;
}

// ---------------------------------------------------------------------------
// Transmit

// The transmit scan: from the line after TLINE on, cyclically, the first
// line whose transmitter is enabled and whose line accepts output.  While
// an enabled line only waits for its output to drain (its speed paces it),
// the transmit unit keeps looking, so that the line is offered when it can
// send again even while receive polling pauses for an unread character.
static void dz_update_xmt()
{
    dz_csr &= ~CSR_TRDY;
    int32_t start = dz_tline() + 1;
    bool waiting = false;
    for (int32_t i = 0; i < DZ_LINES; ++i) {
        int32_t line = (start + i) % DZ_LINES;
        if (!(dz_tcr & (1 << line)))
            continue;
        if (dz_lines[line].tx_enabled) {
            dz_csr = (dz_csr & ~CSR_TLINE) | (line << V_CSR_TLINE) | CSR_TRDY;
            waiting = false;
            break;
        }
        waiting = true;
    }
    if (waiting)
        tmxr_activate(dz_xmt_unit, dz_xmt_unit->wait);
    dz_update_xmti();
}

static void dz_transmit(int32_t line, int32_t c)
{
    switch (dz_line_role[line]) {
    case DZ_ROLE_MUX:
        c = sim_tt_output_convert(c, dz_mode());
        if (c >= 0)
            tmxr_putc_ln(&dz_lines[line], c);
        break;
    case DZ_ROLE_CONSOLE:
        c = sim_tt_output_convert(c, dz_mode());
        if (c >= 0)
            sim_putchar(c);
        break;
    case DZ_ROLE_KEYBOARD:
        lk_put_host_byte(static_cast<uint8_t>(c));
        break;
    default:
        vs_clear_output();
        vs_put_host_byte(static_cast<uint8_t>(c));
        break;
    }
}

static void dz_write_tdr(uint32_t pa, int32_t value, int32_t length)
{
    if (length == 1 && (pa & 1)) {
        dz_tdr = (dz_tdr & 0xFF) | ((value & 0xFF) << 8);
        return;
    }
    dz_tdr = value & 0xFFFF;
    if (!(dz_csr & CSR_MSE))
        return;
    int32_t line = dz_tline();
    if (dz_csr & CSR_MAINT) {
        int32_t entry = ((line | 0x80) << V_RBUF_RLINE) | (dz_tdr & TDR_CHAR);
        if (dz_tdr & (1 << (V_TDR_TBR + line)))
            entry |= RBUF_FRME;
        dz_maint_char[line] = entry;
        dz_csr &= ~CSR_TRDY;
        if (dbg_wanted(DZ_DBG_REG, &dz_dev))
            dbg_device(DZ_DBG_REG, &dz_dev, "maint char for line %d : %X\n", line, entry);
        return;
    }
    dz_transmit(line, dz_tdr & TDR_CHAR);
    tmxr_activate(dz_xmt_unit, dz_xmt_unit->wait);
}

// ---------------------------------------------------------------------------
// Line parameters and modem control

static const char *const dz_speed_names[16] = {
    "50", "75", "110", "134.5", "150", "300", "600", "1200",
    "1800", "2000", "2400", "3600", "4800", "7200", "9600", "19200",
};
static const char *const dz_charsize_names[4] = {"5", "6", "7", "8"};

// "9600-8N1" from a line parameter register value.
static void dz_line_config(int32_t lpr, char *text, size_t size)
{
    static const char *const parity[4] = {"N", "E", "N", "O"};   // PARENB, PARODD
    int32_t charsize = (lpr >> V_LPR_CHARSIZE) & 3;
    const char *stop_bits = "1";
    if (lpr & LPR_STOPBITS)
        stop_bits = charsize == 0 ? "1.5" : "2";
    snprintf(text, size, "%s-%s%s%s", dz_speed_names[(lpr >> V_LPR_SPEED) & 0xF],
             dz_charsize_names[charsize], parity[(lpr >> V_LPR_PARITY) & 3], stop_bits);
}

static sim_status dz_write_lpr(int32_t value)
{
    dz_lpr = value & 0xFFFF;
    TMXR_LINE *line = &dz_lines[dz_lpr & LPR_LINE];
    line->rx_enabled = (dz_lpr & LPR_RCVE) ? 1 : 0;
    char config[20];
    dz_line_config(dz_lpr, config, sizeof config);
    if (!line->serial_config || strcmp(line->serial_config, config) != 0)
        tmxr_set_config_line(line, config);
    tmxr_poll_rx(&dz_mux);
    return dz_receive();
}

// DTR and RTS of the modem line from TCR; a DTR drop hangs up only with
// auto disconnect.
static void dz_apply_modem_outputs(int32_t old_tcr)
{
    if (!dz_mctl || dz_line_role[DZ_MODEM_LINE] != DZ_ROLE_MUX)
        return;
    TMXR_LINE *line = &dz_lines[DZ_MODEM_LINE];
    int32_t set = 0, clear = 0;
    int32_t changed = old_tcr ^ dz_tcr;
    if (changed & TCR_DTR2) {
        if (dz_tcr & TCR_DTR2)
            set |= TMXR_MDM_DTR;
        else if (dz_auto)
            clear |= TMXR_MDM_DTR;
    }
    if (changed & TCR_RTS2) {
        if (dz_tcr & TCR_RTS2)
            set |= TMXR_MDM_RTS;
        else
            clear |= TMXR_MDM_RTS;
    }
    if (set || clear)
        tmxr_set_get_modem_bits(line, set, clear, nullptr);
}

static int32_t dz_read_msr()
{
    if (dz_mctl) {
        int32_t bits = 0;
        tmxr_set_get_modem_bits(&dz_lines[DZ_MODEM_LINE], 0, 0, &bits);
        dz_msr &= ~(MSR_RI2 | MSR_CTS2 | MSR_DSR2 | MSR_CD2);
        if (bits & TMXR_MDM_RNG)
            dz_msr |= MSR_RI2;
        if (bits & TMXR_MDM_CTS)
            dz_msr |= MSR_CTS2;
        if (bits & TMXR_MDM_DSR)
            dz_msr |= MSR_DSR2;
        if (bits & TMXR_MDM_DCD)
            dz_msr |= MSR_CD2;
    }
    return dz_msr;
}

// ---------------------------------------------------------------------------
// Controller clear and the register window

static void dz_clear(bool from_reset)
{
    dz_csr = 0;
    dz_rbuf = 0;
    dz_lpr = 0;
    dz_tdr = 0;
    dz_scnt = 0;
    dz_tcr = from_reset ? 0 : (dz_tcr & 0xFF00);
    dz_sa_enb = 1;
    int_req &= ~(dz_board.rx_int | dz_board.tx_int);
    for (TMXR_LINE &line : dz_lines) {
        line.rx_enabled = 0;
        if (!line.connected)
            line.tx_enabled = 1;
    }
}

static void dz_write_csr(int32_t value)
{
    if (value & CSR_CLR)
        dz_clear(false);
    if (value & CSR_MSE)
        tmxr_clock_coschedule(dz_poll_unit, tmxr_poll_interval);
    else
        dz_csr &= ~(CSR_TRDY | CSR_SA | CSR_RDONE);
    dz_csr = (dz_csr & ~CSR_WRITABLE) | (value & CSR_WRITABLE);
}

// A byte write at an even address is bits 7:0, at an odd one bits 15:8.
static int32_t dz_merge_byte(int32_t reg, uint32_t pa, int32_t value, int32_t length)
{
    if (length != 1)
        return value & 0xFFFF;
    if (pa & 1)
        return (reg & 0x00FF) | ((value & 0xFF) << 8);
    return (reg & 0xFF00) | (value & 0xFF);
}

// A console poll that returns a stop status ends the instruction that read
// or wrote the register (outside a run there is nothing to end).
static void dz_stop_run(sim_status stop)
{
    if (stop != SCPE_OK && cpu_abort_point_active)
        cpu_abort(stop);
}

int32_t dz_rd(uint32_t pa)
{
    static const char *const names[4] = {"CSR ", "RBUF", "TCR ", "MSR "};
    sim_status stop = SCPE_OK;
    int32_t data;
    switch ((pa >> 2) & 3) {
    case 0:
        data = dz_csr = dz_csr & CSR_READABLE;
        break;
    case 1:
        data = dz_read_rbuf(&stop);
        break;
    case 2:
        data = dz_tcr = dz_tcr & TCR_READABLE;
        break;
    default:
        data = dz_read_msr();
        break;
    }
    if (dbg_wanted(DZ_DBG_REG, &dz_dev))
        dbg_device(DZ_DBG_REG, &dz_dev, "dz_rd(PA=0x%08X [%s], data=0x%X)\n", pa,
                   names[(pa >> 2) & 3], data);
    board_update_interrupts();
    dz_stop_run(stop);
    return data;
}

void dz_wr(uint32_t pa, int32_t value, int32_t length)
{
    static const char *const names[4] = {"CSR ", "LPR ", "TCR ", "TDR "};
    if (dbg_wanted(DZ_DBG_REG, &dz_dev))
        dbg_device(DZ_DBG_REG, &dz_dev, "dz_wr(PA=0x%08X [%s], access=%d, data=0x%X)\n", pa,
                   names[(pa >> 2) & 3], length, value);
    sim_status stop = SCPE_OK;
    switch ((pa >> 2) & 3) {
    case 0:
        dz_write_csr(dz_merge_byte(dz_csr, pa, value, length));
        break;
    case 1:
        stop = dz_write_lpr(value);
        break;
    case 2: {
        int32_t old = dz_tcr;
        dz_tcr = dz_merge_byte(dz_tcr, pa, value, length);
        dz_apply_modem_outputs(old);
        tmxr_poll_tx(&dz_mux);
        dz_update_xmt();
        break;
    }
    default:
        dz_write_tdr(pa, value, length);
        break;
    }
    board_update_interrupts();
    dz_stop_run(stop);
}

// ---------------------------------------------------------------------------
// Unit services

// Incoming connections may take only the multiplexer lines: the order lists
// them, and repeats the first where a line of another role would be.
static void dz_update_line_order()
{
    int32_t n = 0;
    for (int32_t line = 0; line < DZ_LINES; ++line)
        if (dz_line_role[line] == DZ_ROLE_MUX)
            dz_line_order[n++] = line;
    for (int32_t i = n; i < DZ_LINES; ++i)
        dz_line_order[i] = n ? dz_line_order[0] : -1;
}

static sim_status dz_svc(UNIT *unit)
{
    if (!(dz_csr & CSR_MSE))
        return SCPE_OK;   // polling stays off until the guest enables the controller
    dz_update_line_order();
    tmxr_poll_conn(&dz_mux);
    tmxr_poll_rx(&dz_mux);
    sim_status stop = dz_receive();
    tmxr_poll_tx(&dz_mux);
    dz_update_xmt();
    // With a character waiting, polling stays off until the guest reads it.
    if (!(dz_csr & CSR_RDONE))
        tmxr_clock_coschedule(unit, tmxr_poll_interval);
    return stop;
}

static sim_status dz_xmt_svc(UNIT *)
{
    tmxr_poll_tx(&dz_mux);
    dz_update_xmt();
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Register table

static BITFIELD dz_csr_fields[] = {
    {"", 0, 3, nullptr, nullptr},
    {"MAINT", -1, 1, nullptr, nullptr},
    {"CLR", -1, 1, nullptr, nullptr},
    {"MSE", -1, 1, nullptr, nullptr},
    {"", -1, 1, nullptr, nullptr},
    {"RDONE", -1, 1, nullptr, nullptr},
    {"TLINE", -1, 2, nullptr, nullptr},
    {"", -1, 2, nullptr, nullptr},
    {"SAE", -1, 1, nullptr, nullptr},
    {"SA", -1, 1, nullptr, nullptr},
    {"", -1, 1, nullptr, nullptr},
    {"TRDY", -1, 1, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

static BITFIELD dz_rbuf_fields[] = {
    {"RBUF", 0, 8, nullptr, "%02X"},
    {"RLINE", -1, 2, nullptr, nullptr},
    {"", -1, 2, nullptr, nullptr},
    {"PARE", -1, 1, nullptr, nullptr},
    {"FRME", -1, 1, nullptr, nullptr},
    {"OVRE", -1, 1, nullptr, nullptr},
    {"VALID", -1, 1, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

static BITFIELD dz_lpr_fields[] = {
    {"LINE", 0, 2, nullptr, nullptr},
    {"", -1, 1, nullptr, nullptr},
    {"CHARSIZE", -1, 2, dz_charsize_names, nullptr},
    {"STOPBITS", -1, 1, nullptr, nullptr},
    {"PARENB", -1, 1, nullptr, nullptr},
    {"PARODD", -1, 1, nullptr, nullptr},
    {"SPEED", -1, 4, dz_speed_names, nullptr},
    {"RCVE", -1, 1, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

static BITFIELD dz_tcr_fields[] = {
    {"XMTE", 0, 8, nullptr, nullptr},
    {"RTS2", -1, 1, nullptr, nullptr},
    {"DSRS2", -1, 1, nullptr, nullptr},
    {"DTR2", -1, 1, nullptr, nullptr},
    {"LLBK2", -1, 1, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

static BITFIELD dz_msr_fields[] = {
    {"TMI2", 0, 1, nullptr, nullptr},
    {"RI2", -1, 1, nullptr, nullptr},
    {"CTS2", -1, 1, nullptr, nullptr},
    {"DSR2", -1, 1, nullptr, nullptr},
    {"CD2", -1, 1, nullptr, nullptr},
    {"SPDI2", -1, 1, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

static BITFIELD dz_tdr_fields[] = {
    {"CHAR", 0, 8, nullptr, nullptr},
    {"TBR", -1, 4, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

static REGTAB dz_registers[] = {
    {"CSR", &dz_csr, 16, 16, 0, 1, "control/status register", dz_csr_fields, 0, 0, 0},
    {"RBUF", &dz_rbuf, 16, 16, 0, 1, "receive buffer", dz_rbuf_fields, 0, 0, 0},
    {"LPR", &dz_lpr, 16, 16, 0, 1, "line parameter register", dz_lpr_fields, 0, 0, 0},
    {"TCR", &dz_tcr, 16, 16, 0, 1, "transmission control register", dz_tcr_fields, 0, 0, 0},
    {"MSR", &dz_msr, 16, 16, 0, 1, "modem status register", dz_msr_fields, 0, 0, 0},
    {"TDR", &dz_tdr, 16, 16, 0, 1, "transmit data register", dz_tdr_fields, 0, 0, 0},
    reg_scalar("SAENB", &dz_sa_enb, 16, 1, "silo alarm enabled"),
    reg_scalar("TIME", &dz_units[1].wait, 10, 24, "output character delay",
               REGF_NONZERO | REG_FMT_PLAIN),
    reg_scalar("MDMCTL", &dz_mctl, 2, 1, "modem control enabled"),
    reg_scalar("AUTODS", &dz_auto, 2, 1, "autodisconnect enabled"),
    // The two request bits of int_req; their positions are the board's
    // (set by the reset).
    reg_scalar("TXINT", &int_req, 2, 1, "transmit interrupt request"),
    reg_scalar("RXINT", &int_req, 2, 1, "receive interrupt request"),
    // Kept by SAVE and RESTORE, not shown.
    reg_array("SILO", dz_silo, 16, 16, DZ_SILO_SIZE, "receive silo", REGF_HIDDEN),
    reg_scalar("SCNT", &dz_scnt, 10, 5, "silo count", REGF_HIDDEN),
    reg_array("ROLES", dz_line_role, 10, 2, DZ_LINES, "line roles", REGF_HIDDEN),
    reg_end(),
};

// ---------------------------------------------------------------------------
// Reset, attach and detach

// A request register shows the board's bit of int_req.
static void dz_set_request_register(const char *name, int32_t bit)
{
    for (REGTAB *reg = dz_registers; reg->name; ++reg)
        if (strcmp(reg->name, name) == 0)
            reg->start_bit = static_cast<uint32_t>(__builtin_ctz(static_cast<uint32_t>(bit)));
}

static sim_status dz_reset(DEVICE *)
{
    static const int32_t workstation_roles[DZ_LINES] = {DZ_ROLE_KEYBOARD, DZ_ROLE_MOUSE,
                                                        DZ_ROLE_MUX, DZ_ROLE_MUX};
    for (int32_t line = 0; line < DZ_LINES; ++line)
        dz_line_role[line] = MODEL == 1 ? workstation_roles[line]
                             : line == dz_board.console_line ? DZ_ROLE_CONSOLE
                                                              : DZ_ROLE_MUX;
    dz_update_line_order();
    dz_set_request_register("TXINT", dz_board.tx_int);
    dz_set_request_register("RXINT", dz_board.rx_int);
    if (!dz_mux.lines) {
        // First reset: the multiplexer gets its lines.
        dz_mux.line_count = DZ_LINES;
        dz_mux.lines = dz_lines;
        dz_mux.line_order = dz_line_order;
        dz_mux.device = &dz_dev;
        dz_mux.unit = dz_poll_unit;
        dz_mux.speed_by_program = 1;
        for (TMXR_LINE &line : dz_lines)
            line.mux = &dz_mux;
    } else if (dz_poll_unit->flags & UNITF_ATTACHED) {
        // Lines that now carry the console, keyboard or mouse lose their
        // network connections.
        for (int32_t i = 0; i < DZ_LINES; ++i) {
            if (dz_line_role[i] == DZ_ROLE_MUX)
                continue;
            TMXR_LINE *line = &dz_lines[i];
            if (line->connected > 0) {
                tmxr_line_puts(line, "\r\nOperator disconnected line\r\n");
                tmxr_send_buffered_data(line);
            }
            tmxr_detach_ln(line);
        }
    }
    dz_clear(true);
    event_cancel(dz_poll_unit);
    memset(dz_maint_char, 0, sizeof dz_maint_char);
    return SCPE_OK;
}

static sim_status dz_attach(UNIT *unit, const char *text)
{
    bool modem = (cmd_switches & swmask('M')) != 0;
    if (modem) {
        sim_status st = tmxr_set_modem_control(&dz_mux, true);
        if (st != SCPE_OK)
            return st;
    }
    sim_status st = tmxr_attach(&dz_mux, unit, text);
    if (st != SCPE_OK) {
        if (modem)
            tmxr_set_modem_control(&dz_mux, false);
        return st;
    }
    if (modem) {
        // Only line 2 has modem signals; the others stay directly connected.
        for (int32_t line = 0; line < DZ_LINES; ++line)
            if (line != DZ_MODEM_LINE)
                dz_lines[line].modem_control = 0;
        dz_mctl = 1;
        con_printf("Modem control activated\n");
        if (cmd_switches & swmask('A')) {
            dz_auto = 1;
            con_printf("Auto disconnect activated\n");
        }
        if (dz_csr & CSR_MSE)
            dz_apply_modem_outputs(0);
    }
    return SCPE_OK;
}

// The multiplexer leaves modem-control mode with the detach, so that a
// later ATTACH without -M takes connections again.
static sim_status dz_detach(UNIT *unit)
{
    dz_auto = 0;
    dz_mctl = 0;
    sim_status st = tmxr_detach(&dz_mux, unit);
    tmxr_set_modem_control(&dz_mux, false);
    return st;
}

// ---------------------------------------------------------------------------
// LOG=n=file, NOLOG=n

static bool dz_line_number(const char *text, int32_t *line)
{
    sim_status st;
    *line = static_cast<int32_t>(parse_unsigned(text, 10, DZ_LINES - 1, &st));
    return st == SCPE_OK;
}

static sim_status dz_set_log(UNIT *, int32_t, const char *value, void *desc)
{
    if (!value)
        return SCPE_ARG;
    const char *eq = strchr(value, '=');
    if (!eq || !eq[1])
        return SCPE_ARG;
    char number[CMD_NAME_SIZE];
    size_t length = static_cast<size_t>(eq - value);
    if (length >= sizeof number)
        return SCPE_ARG;
    memcpy(number, value, length);
    number[length] = '\0';
    int32_t line;
    if (!dz_line_number(number, &line))
        return SCPE_ARG;
    return tmxr_set_line_log(line, eq + 1, static_cast<TMXR *>(desc));
}

static sim_status dz_set_nolog(UNIT *, int32_t, const char *value, void *desc)
{
    int32_t line;
    if (!value || !dz_line_number(value, &line))
        return SCPE_ARG;
    return tmxr_clear_line_log(line, static_cast<TMXR *>(desc));
}

// ---------------------------------------------------------------------------
// Help

static sim_status dz_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    const char *name = dev->name;
    out_fprintf(st, "DZ Terminal Multiplexer (DZ)\n\n");
    out_fprintf(st, "The DZ is a %d line terminal multiplexor.\n", DZ_LINES);
    out_fprintf(st, "For the MicroVAX, one of these lines is dedicated to the console and\n");
    out_fprintf(st, "cannot be used with the Telnet multiplexer. For the VAXstation, two\n");
    out_fprintf(st, "ports are dedicated to the keyboard and mouse.\n");
    out_fprintf(st, "The DZ supports three character processing modes, 7P, 7B, and 8B:\n\n");
    out_fprintf(st, "\tmode\tinput characters\toutput characters\n");
    out_fprintf(st, "\t=============================================\n");
    out_fprintf(st, "\t7P\thigh-order bit cleared\thigh-order bit cleared,\n");
    out_fprintf(st, "\t\t\t\t\tnon-printing characters suppressed\n");
    out_fprintf(st, "\t7B\thigh-order bit cleared\thigh-order bit cleared\n");
    out_fprintf(st, "\t8B\tno changes\t\tno changes\n\n");
    out_fprintf(st, "The default is 8B.\n\n");
    out_fprintf(st, "The DZ supports logging on a per-line basis.  The command\n\n");
    out_fprintf(st, "   sim> SET %s LOG=n=filename\n\n", name);
    out_fprintf(st, "enables logging for the specified line(n) to the indicated file.  The command\n\n");
    out_fprintf(st, "   sim> SET %s NOLOG=line\n\n", name);
    out_fprintf(st, "disables logging for the specified line and closes any open log file.  Finally,\n");
    out_fprintf(st, "the command:\n\n");
    out_fprintf(st, "   sim> SHOW %s LOG\n\n", name);
    out_fprintf(st, "displays logging information for all %s lines.\n\n", name);
    out_fprintf(st, "Once the DZ is attached and the simulator is running, the DZ will listen for\n");
    out_fprintf(st, "connections on the specified port.  It assumes that the incoming connections\n");
    out_fprintf(st, "are Telnet connections.  The connection remains open until disconnected by the\n");
    out_fprintf(st, "simulated program, the Telnet client, a SET %s DISCONNECT command, or a\n", name);
    out_fprintf(st, "DETACH %s command.\n\n", name);
    out_fprintf(st, "Other special %s commands:\n\n", name);
    out_fprintf(st, "   sim> SHOW %s CONNECTIONS \t\tshow current connections\n", name);
    out_fprintf(st, "   sim> SHOW %s STATISTICS \t\tshow statistics for active connections\n", name);
    out_fprintf(st, "   sim> SET %s DISCONNECT=linenumber\tdisconnects the specified line.\n\n\n", name);
    out_fprintf(st, "All open connections are lost when the simulator shuts down or the %s is\n", name);
    out_fprintf(st, "detached.\n");
    return SCPE_OK;
}

static sim_status dz_attach_help(FILE *st, DEVICE *dev, UNIT *unit, int32_t flag,
                                 const char *text)
{
    tmxr_attach_help(st, dev, unit, flag, text);
    const char *name = dev->name;
    out_fprintf(st, "The terminal lines perform input and output through Telnet sessions connected\n");
    out_fprintf(st, "to a user-specified port.  The ATTACH command specifies the port to be used:\n\n");
    out_fprintf(st, "   sim> ATTACH {-am} %s {interface:}port\t\tset up listening port\n\n", name);
    out_fprintf(st, "where port is a decimal number between 1 and 65535 that is not being used for\n");
    out_fprintf(st, "other TCP/IP activities.  The optional switch -m turns on the DZ's modem\n");
    out_fprintf(st, "controls; the optional switch -a turns on active disconnects (disconnect\n");
    out_fprintf(st, "session if computer clears Data Terminal Ready).  Without modem control, the\n");
    out_fprintf(st, "DZ behaves as though terminals were directly connected; disconnecting the\n");
    out_fprintf(st, "Telnet session does not cause any operating system-visible change in line\n");
    out_fprintf(st, "status.\n\n");
    return SCPE_OK;
}

static const char *dz_description(DEVICE *)
{
    return "DZ 4-line terminal multiplexer";
}

// ---------------------------------------------------------------------------
// Modifiers, debug flags and the device

constexpr uint32_t DEV_LEVEL = MODF_EXTENDED | MODF_DEVICE;

static MODTAB dz_modifiers[] = {
    {DZ_MODE_MASK, DZ_MODE_7B, "7B", "7B", nullptr, nullptr, nullptr, "7 bit mode"},
    {DZ_MODE_MASK, DZ_MODE_8B, "8B", "8B", nullptr, nullptr, nullptr, "8 bit mode"},
    {DZ_MODE_MASK, DZ_MODE_7P, "7P", "7P", nullptr, nullptr, nullptr,
     "7 bit mode - non printing suppressed"},
    {DEV_LEVEL | MODF_VALUE_REQUIRED, 1, nullptr, "DISCONNECT", tmxr_dscln, nullptr, &dz_mux,
     "Disconnect a specific line"},
    {UNITF_ATTACHED, UNITF_ATTACHED, "summary", nullptr, nullptr, tmxr_show_summary, &dz_mux,
     nullptr},
    {DEV_LEVEL | MODF_NOT_SHOWN, 1, "CONNECTIONS", nullptr, nullptr, tmxr_show_line_status,
     &dz_mux, "Display current connections"},
    {DEV_LEVEL | MODF_NOT_SHOWN, 0, "STATISTICS", nullptr, nullptr, tmxr_show_line_status,
     &dz_mux, "Display multiplexer statistics"},
    {DEV_LEVEL, 0, "LINES", nullptr, nullptr, tmxr_show_lines, &dz_mux,
     "Display number of lines"},
    {DEV_LEVEL | MODF_NOT_SHOWN | MODF_KEEP_CASE, 0, nullptr, "LOG=n=file", dz_set_log, nullptr,
     &dz_mux, nullptr},
    {DEV_LEVEL | MODF_NOT_SHOWN, 0, nullptr, "NOLOG=n", dz_set_nolog, nullptr, &dz_mux,
     "Disable logging on designated line"},
    {DEV_LEVEL | MODF_NOT_SHOWN, 0, "LOG", nullptr, nullptr, tmxr_show_log, &dz_mux,
     "Display logging for all lines"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

static DEBTAB dz_debug[] = {
    {"REG", DZ_DBG_REG, "read/write registers"},
    {"INT", DZ_DBG_INT, "interrupt activities"},
    {"XMT", TMXR_DBG_XMT, "Transmitted Data"},
    {"RCV", TMXR_DBG_RCV, "Received Data"},
    {"RET", TMXR_DBG_RET, "Read Data"},
    {"MDM", TMXR_DBG_MDM, "Modem Signals"},
    {"CON", TMXR_DBG_CON, "connection activities"},
    {"TRC", TMXR_DBG_TRC, "trace routine calls"},
    {"ASY", TMXR_DBG_ASY, "Asynchronous Activities"},
    {nullptr, 0, nullptr},
};

DEVICE dz_dev = {
    .name = "DZ", .units = dz_units, .registers = dz_registers, .modifiers = dz_modifiers,
    .unit_count = 2, .addr_radix = 16, .addr_width = 8, .addr_step = 1, .data_radix = 16,
    .data_width = 8, .examine = tmxr_no_examine, .deposit = tmxr_no_deposit,
    .reset = dz_reset, .attach = dz_attach, .detach = dz_detach,
    .flags = DEVF_CAN_DISABLE | DEVF_DEBUG | DEVF_TYPE_MUX, .debug_table = dz_debug,
    .help = dz_help, .attach_help = dz_attach_help, .help_context = &dz_mux,
    .description = dz_description,
};
