// CLK: the 100 Hz interval clock.
//
// The clock interrupts at level 22 while ICCS bit 6 enables it, and it is
// the machine's calibrated timer 0: every tick asks the timer library how
// many instructions the next 10 ms of host time are worth, and that number
// also paces the devices that poll at clock rate (multiplexers) and the
// injection of asynchronous completions.

#include "devices/system_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "host/sim_timer.h"

constexpr int32_t CLK_TIMER = 0;
constexpr int32_t CLK_INITIAL_WAIT = 5000;

int32_t clk_csr = 0;
int32_t clk_int = 0;
static int32_t clk_poll = CLK_INITIAL_WAIT;
static int32_t clk_tps = 100;

static sim_status clk_svc(UNIT *unit);

UNIT clk_unit = {
    .action = clk_svc,
    .flags = UNITF_IDLE_CAPABLE,
    .wait = CLK_INITIAL_WAIT,
};

int32_t clk_read_iccs()
{
    return clk_csr & CLK_CSR_IE;
}

void clk_write_iccs(int32_t value)
{
    if (!(value & CLK_CSR_IE))
        clk_int = 0;
    if (value & CLK_CSR_ACK)
        sim_rtcn_tick_ack(20, CLK_TIMER);
    clk_csr = (clk_csr & ~CLK_CSR_IE) | (value & CLK_CSR_IE);
}

// The instructions per tick just calibrated become the poll interval of
// everything that runs at clock rate.
static void clk_set_poll(int32_t instructions_per_tick)
{
    clk_poll = instructions_per_tick;
    tmxr_poll_interval = instructions_per_tick;
}

static uint32_t clk_tick_usecs()
{
    return 1000000u / static_cast<uint32_t>(clk_tps > 0 ? clk_tps : 100);
}

static sim_status clk_svc(UNIT *unit)
{
    if (clk_csr & CLK_CSR_IE)
        clk_int = 1;
    int32_t t = sim_rtcn_calb(clk_tps, CLK_TIMER);
    event_schedule_after_usecs(unit, clk_tick_usecs());
    clk_set_poll(t);
    // Asynchronous completions are injected after about LATENCY ns worth of
    // instructions at the rate just measured.
    double latency = static_cast<double>(t) * clk_tps * asynch_latency / 1000000000.0;
    asynch_inst_latency = static_cast<int32_t>(latency);
    if (asynch_inst_latency == 0)
        asynch_inst_latency = 1;
    return SCPE_OK;
}

static sim_status clk_reset(DEVICE *)
{
    clk_csr = 0;
    clk_int = 0;
    int32_t t = sim_rtcn_init_unit(&clk_unit, clk_unit.wait, CLK_TIMER);
    event_schedule_after_usecs(&clk_unit, clk_tick_usecs());
    clk_set_poll(t);
    return SCPE_OK;
}

static const char *clk_description(DEVICE *)
{
    return "100hz clock tick";
}

// Counts print as plain decimal numbers.
constexpr uint32_t COUNT = REG_FMT_PLAIN;

static REGTAB clk_registers[] = {
    reg_hex("CSR", &clk_csr, 16, "control/status register"),
    reg_scalar("INT", &clk_int, 2, 1, "interrupt request"),
    reg_scalar("IE", &clk_csr, 2, 1, "interrupt enable flag (CSR<6>)", 0, 6),
    reg_scalar("TIME", &clk_unit.wait, 10, 24, "initial poll interval", REGF_NONZERO | COUNT),
    reg_scalar("POLL", &clk_poll, 10, 24, "calibrated poll interval", REGF_NONZERO | COUNT),
    reg_scalar("TPS", &clk_tps, 10, 8, "ticks per second (100)", REGF_NONZERO | COUNT),
    reg_scalar("ASYNCH", &asynch_enabled, 2, 1, "asynch I/O enabled flag"),
    reg_scalar("LATENCY", &asynch_latency, 10, 32, "desired asynch interrupt latency", COUNT),
    reg_scalar("INST_LATENCY", &asynch_inst_latency, 10, 32, "calibrated instruction latency",
               COUNT),
    reg_end(),
};

DEVICE clk_dev = {
    .name = "CLK", .units = &clk_unit, .registers = clk_registers, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .reset = clk_reset, .description = clk_description,
};
