// Terminal multiplexer: line speed pacing and the scheduling of line units.
//
// The connection machinery (listening ports, telnet, serial ports) is not
// here yet: until it is, opening a port is refused with "Command not
// allowed", and a multiplexer without connections reads and writes nothing.

#include "sim_tmxr.h"

#include <cstdlib>
#include <cstring>

#include "framework/scp.h"
#include "framework/sim_event.h"

// ---------------------------------------------------------------------------
// Speed pacing

struct SPEED_ROW {
    const char *text;
    int32_t usecs_per_char;   // 10,000,000 / speed: ten bit times a character
};

static const SPEED_ROW speed_table[] = {
    {"50", 200000},   {"75", 133333},   {"110", 90909},   {"134", 74626},   {"150", 66666},
    {"300", 33333},   {"600", 16666},   {"1200", 8333},   {"1800", 5555},   {"2000", 5000},
    {"2400", 4166},   {"3600", 2777},   {"4800", 2083},   {"7200", 1388},   {"9600", 1041},
    {"19200", 520},   {"25000", 400},   {"38400", 260},   {"40000", 250},   {"50000", 200},
    {"57600", 173},   {"76800", 130},   {"80000", 125},   {"115200", 86},   {"0", 0},
};

static const SPEED_ROW *find_speed(const char *text, size_t length)
{
    for (const SPEED_ROW &row : speed_table)
        if (strlen(row.text) == length && strncmp(row.text, text, length) == 0)
            return &row;
    return nullptr;
}

// Delay of a speed in bits per second (0 unpaced).
static int32_t speed_delay(uint32_t bps)
{
    char text[16];
    snprintf(text, sizeof text, "%u", bps);
    const SPEED_ROW *row = find_speed(text, strlen(text));
    return row ? row->usecs_per_char : 0;
}

sim_status tmxr_set_line_speed(TMXR_LINE *line, const char *text)
{
    if (!text || !*text)
        return SCPE_2FARG;
    const char *star = strchr(text, '*');
    size_t speed_length = star ? static_cast<size_t>(star - text) : strcspn(text, "-");
    double factor = 1.0;
    if (star) {
        char *end;
        long f = strtol(star + 1, &end, 10);
        if (end == star + 1 || (*end && *end != '-') || f < 1 || f > 32)
            return SCPE_ARG;
        factor = static_cast<double>(f);
    }
    if (speed_length == 0) {
        if (!star)
            return SCPE_ARG;
        line->bps_factor = factor;
        if (!line->serial_port)
            line->rx_delay = line->tx_delay = static_cast<int32_t>(speed_delay(line->rx_bps) / factor);
        return SCPE_OK;
    }
    const SPEED_ROW *row = find_speed(text, speed_length);
    if (!row)
        return SCPE_ARG;
    line->rx_bps = static_cast<uint32_t>(strtoul(row->text, nullptr, 10));
    line->bps_factor = line->serial_port ? 1.0 : factor;
    line->rx_delay = static_cast<int32_t>(row->usecs_per_char / line->bps_factor);
    line->rx_next_time = 0;
    UNIT *input = line->input_unit ? line->input_unit : (line->mux ? line->mux->unit : nullptr);
    if (input)
        input->wait = line->rx_delay;
    line->tx_bps = line->rx_bps;
    line->tx_delay = line->rx_delay;
    UNIT *output = line->output_unit ? line->output_unit : input;
    if (output)
        output->wait = line->tx_delay;
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Scheduling

sim_status tmxr_activate_after(UNIT *unit, double usecs)
{
    return event_schedule_after_usecs_d(unit, usecs);
}

// ---------------------------------------------------------------------------
// Connections: not available yet

sim_status tmxr_attach(TMXR *, UNIT *, const char *)
{
    return SCPE_NOFNC;
}

sim_status tmxr_open_master(TMXR *, const char *)
{
    return SCPE_NOFNC;
}

sim_status tmxr_close_master(TMXR *mux)
{
    mux->master = TMXR_NO_SOCKET;
    for (int32_t i = 0; i < mux->line_count; ++i) {
        mux->lines[i].connected = 0;
        mux->lines[i].socket = TMXR_NO_SOCKET;
        mux->lines[i].serial_port = nullptr;
    }
    return SCPE_OK;
}

int32_t tmxr_poll_conn(TMXR *)
{
    return -1;
}

void tmxr_poll_rx(TMXR *)
{
}

void tmxr_poll_tx(TMXR *)
{
}

int32_t tmxr_getc_ln(TMXR_LINE *)
{
    return 0;
}

sim_status tmxr_putc_ln(TMXR_LINE *line, int32_t)
{
    return line->connected ? SCPE_OK : SCPE_LOST;
}

int32_t tmxr_send_buffered_data(TMXR_LINE *)
{
    return 0;
}

sim_status tmxr_show_line_connection(FILE *, TMXR_LINE *)
{
    return SCPE_OK;
}

sim_status tmxr_show_line_statistics(FILE *st, TMXR_LINE *)
{
    fprintf(st, " not connected\n");
    return SCPE_OK;
}

SERIAL_PORT *serial_open(const char *, TMXR_LINE *, sim_status *status)
{
    *status = SCPE_OPENERR;
    return nullptr;
}

void serial_close(SERIAL_PORT *)
{
}
