// Timer library: host clocks and sleeping, calibrated simulated clocks,
// idling, microsecond activation, the timer thread and throttling.
//
// Simulated time counts executed instructions.  Every simulated clock (timer
// 0..7, or the internal timer 8) gets a number of instructions per tick that
// is re-computed once per simulated second against the host clock, so that
// clock ticks keep wall-clock rate.  The calibrated timer is the rate
// reference for every conversion between microseconds and instructions.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"

// ---------------------------------------------------------------------------
// Host time

struct WALL_TIME {
    int64_t seconds;
    int32_t nanoseconds;
};

// Millisecond clock of the host (monotonic; wraps after 49 days).
uint32_t sim_os_msec();
// Time of day since 1970.
WALL_TIME sim_os_wall_time();
// Plain host sleep.
void sim_os_sleep_ms(uint32_t ms);
// a - b, nanoseconds normalised into 0..999,999,999.
WALL_TIME sim_wall_time_diff(WALL_TIME a, WALL_TIME b);
// -1, 0, 1 by seconds, then nanoseconds.
int sim_wall_time_compare(WALL_TIME a, WALL_TIME b);
// The time of day as seconds.
double sim_wall_time_seconds();
// Sleeps until ms pass or an activation is handed over from another thread
// (which then is moved onto the queue); returns the milliseconds that passed.
uint32_t sim_sleep_ms_wakeable(uint32_t ms);
// The same in microseconds.
double sim_sleep_us_wakeable(double usecs);
// A plain sleep measured on the millisecond clock; returns the ms that passed.
uint32_t sim_sleep_ms_measured(uint32_t ms);

// The millisecond clock the calibration reads (sim_os_msec; tests replace it).
extern uint32_t (*timer_msec_clock)();

// ---------------------------------------------------------------------------
// Calibrated clocks

constexpr int32_t SIM_NTIMERS = 8;                  // device timers 0..7
constexpr int32_t SIM_INTERNAL_TIMER = 8;           // index of the internal timer
constexpr int32_t SIM_INTERNAL_TIMER_ARG = 0x40000008;   // how the library names it

struct RTC_STATE {
    uint32_t ticks_per_second;         // 0 = stopped
    uint32_t last_ticks_per_second;
    int32_t insts_per_tick;
    int32_t base_tick_delay;
    int32_t initial_insts_per_tick;    // nonzero: ever initialised
    uint32_t next_interval;            // ms
    int32_t ticks_this_second;
    uint32_t seconds_running;
    uint32_t calibrations;
    uint32_t real_time_ms;
    uint32_t virtual_time_ms;
    double instruction_time;
    uint32_t time_idled_ms;
    uint32_t time_idled_at_calibration;
    uint32_t skips_idle;
    uint32_t skips_backwards;
    uint32_t skips_gap;
    uint32_t initializations;
    uint32_t ticks;
    uint32_t total_ticks_before;
    double tick_size;                  // seconds
    double tick_time;
    double total_tick_time_before;
    uint32_t ticks_acked;
    uint32_t total_ticks_acked_before;
    uint32_t catchup_ticks_scheduled;
    uint32_t total_catchup_before;
    bool catchup_pending;
    bool catchup_eligible;
    double catchup_base_time;          // wall seconds
    double peak_clock_skew;            // seconds; positive = slow
    double initialize_base_time;       // wall seconds
    double tick_start_time;            // wall seconds
    UNIT *clock_unit;                  // the device unit of this timer, or NULL
    // Units co-scheduled on this timer's ticks (delta list in ticks,
    // linked through next, 1 marks the end) and the ticks until its head.
    UNIT *cosched_head;
    int32_t cosched_interval;
};

extern RTC_STATE rtc_state[SIM_NTIMERS + 1];
extern int32_t calibrated_timer;           // -1 none, 0..7, 8 internal
extern int32_t saved_calibrated_timer;     // the calibrated timer when the last run stopped
extern int32_t internal_tick_rate;
extern uint32_t min_host_sleep_ms;
extern uint32_t min_host_sleep_incr_ms;
extern uint32_t idle_rate_ms;              // 0: the host cannot sleep briefly
extern uint32_t host_clock_resolution_ms;
extern uint32_t host_ticks_per_second;
extern uint32_t calib_skip_idle_pct;
extern bool catchup_enabled;
extern bool asynch_timer;                  // SET CLOCK ASYNCH
// Instructions of one calibrated clock tick (what the clock device and the
// multiplexers poll at).
extern int32_t tmxr_poll_interval;
// INT-CLOCK registers.
extern uint32_t idle_cyc_ms;               // instructions per host ms
extern uint32_t idle_cyc_sleep;            // instructions per minimum sleep
extern uint32_t idle_stable;               // seconds before idling starts
extern uint32_t rom_delay;
extern int32_t asynch_latency;             // LATENCY, nanoseconds

extern DEVICE sim_timer_dev;               // INT-CLOCK
extern DEVICE sim_int_timer_dev;           // INT-TIMER
extern DEVICE sim_stop_dev;                // INT-STOP
extern DEVICE sim_throttle_dev;            // INT-THROTTLE
extern UNIT sim_clock_units[SIM_NTIMERS + 1];
extern UNIT sim_int_timer_unit;
extern UNIT sim_stop_unit;
extern UNIT sim_throttle_unit;

inline uint32_t timer_ticks_per_second(int32_t tmr)
{
    return rtc_state[tmr].ticks_per_second;
}
inline double timer_tick_size(int32_t tmr)
{
    return rtc_state[tmr].tick_size;
}

// INT-CLOCK debug flags: the whole timer library traces through them.
constexpr uint32_t TIMER_DBG_IDLE = 0x1;
constexpr uint32_t TIMER_DBG_QUEUE = 0x2;
constexpr uint32_t TIMER_DBG_MUX = 0x4;
constexpr uint32_t TIMER_DBG_TRACE = 0x8;
constexpr uint32_t TIMER_DBG_CALIB = 0x10;
constexpr uint32_t TIMER_DBG_TIME = 0x20;
constexpr uint32_t TIMER_DBG_THROT = 0x40;
constexpr uint32_t TIMER_DBG_IACK = 0x80;
constexpr uint32_t TIMER_DBG_CHECK = 0x100;
constexpr uint32_t TIMER_DBG_INTER = 0x200;
constexpr uint32_t TIMER_DBG_GETTIME = 0x400;

// Start-up; 0 when the host clock could be measured, 1 otherwise.
sim_status sim_timer_init();
// (Re)starts timer tmr for a device clock unit; returns the instructions
// until its first tick.
int32_t sim_rtcn_init_unit(UNIT *unit, int32_t time, int32_t tmr);
// One tick of timer tmr at the given rate; returns instructions to the next.
int32_t sim_rtcn_calb(int32_t ticks_per_second, int32_t tmr);
sim_status sim_rtcn_tick_ack(uint32_t time, int32_t tmr);
void sim_rtcn_get_time(WALL_TIME *now, int32_t tmr);
double sim_timer_inst_per_sec();
sim_status sim_timer_set_clock_unit(UNIT *unit, int32_t tmr);
void _rtcn_configure_calibrated_clock(int32_t newtmr);
bool _rtcn_tick_catchup_check(int32_t tmr, int32_t time);
sim_status sim_timer_tick_svc(UNIT *unit);
sim_status sim_timer_clock_tick_svc(UNIT *unit);
sim_status sim_timer_clock_reset(DEVICE *dev);

// Saving and resuming the calibration when a run stops and starts.
void sim_timer_save_calibration();
void sim_timer_resume_calibration();

// ---------------------------------------------------------------------------
// Idling, microsecond activation, co-scheduling and the timer thread

// Called by the CPU in an idle loop; true when the host slept.
bool sim_idle(int32_t tmr, int32_t sin_cyc);
// SET CPU IDLE[=stability] and SET CPU NOIDLE.
sim_status sim_timer_set_idle(const char *value);
sim_status sim_timer_clr_idle();
extern bool idle_enabled;

void sim_start_timer_services();
void sim_stop_timer_services();
sim_status sim_timer_activate_insts(UNIT *unit, int32_t instructions);
sim_status sim_timer_activate_after(UNIT *unit, double usecs);
sim_status sim_clock_coschedule(UNIT *unit, int32_t instructions);
sim_status sim_clock_coschedule_tmr(UNIT *unit, int32_t tmr, int32_t ticks);
bool sim_timer_clock_unit_active(UNIT *unit);
sim_status sim_timer_clock_unit_cancel(UNIT *unit);
int sim_timer_coschedule_cancel(UNIT *unit);
int sim_timer_wallclock_cancel(UNIT *unit);
int sim_timer_wallclock_is_active(UNIT *unit);
int32_t sim_timer_activate_time(UNIT *unit);
double sim_timer_activate_time_usecs(UNIT *unit);
uint32_t sim_rom_delay_read(uint32_t value);
void sim_rom_delay_calibrate();
sim_status sim_timer_show_queues(FILE *st);
sim_status sim_stop_unit_svc(UNIT *unit);

// ---------------------------------------------------------------------------
// Throttling

extern uint32_t throt_type;                // 0 none, 1 M, 2 K, 3 %, 4 n/t
extern uint32_t throt_val;
extern uint32_t throt_state;               // 0 init, 1 timing, 2 throttling
extern uint32_t throt_sleep_time;
extern uint32_t throt_wait;
extern double peak_cps;
void sim_throt_start();
void sim_throt_cancel();
sim_status sim_throt_svc(UNIT *unit);

// ---------------------------------------------------------------------------
// Commands (rows of the global SET and SHOW tables)
sim_status set_clocks_command(int32_t arg, const char *text);
sim_status show_clocks_command(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg,
                               const char *text);
sim_status set_throttle_command(int32_t flag, const char *text);
sim_status show_throttle_command(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg,
                                 const char *text);
