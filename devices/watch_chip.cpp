// WTC: the MC146818 watch chip.
//
// The guest reads the host's time of day from it through the first 14
// longwords of the NVR window.  The time cannot be set.  After power-up the
// chip reports invalid time and a low battery until its last register is
// read once or an NVR file is attached.  In VMS mode it reports the year as
// 1982, one of the things VMS checks before it trusts the time.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "devices/system_devices.h"
#include "framework/scp.h"
#include "framework/sim_output.h"
#include "host/sim_timer.h"

constexpr uint32_t WTC_DEBUG_REG = 0x1;

enum : int32_t {
    WTC_SEC = 0, WTC_YEAR = 9, WTC_CSRA = 10, WTC_CSRB = 11, WTC_CSRC = 12, WTC_CSRD = 13,
};
constexpr int32_t WTC_REGISTERS = 14;

constexpr int32_t CSRA_UIP = 0x80;
constexpr int32_t CSRA_WRITABLE = 0x7F;
constexpr int32_t CSRB_WRITABLE = 0x87;
constexpr int32_t CSRD_VALID = 0x80;
// What a valid chip with a good battery reports: 32.768 kHz time base,
// 24-hour binary mode, valid RAM and time.
constexpr int32_t CSRA_VALID_BITS = 0x20;
constexpr int32_t CSRB_VALID_BITS = 0x06;

enum : int32_t { WTC_MODE_STD = 0, WTC_MODE_VMS = 1 };

static int32_t wtc_csra = 0;
static int32_t wtc_csrb = 0;
static int32_t wtc_csrc = 0;
static int32_t wtc_csrd = 0;
static int32_t wtc_mode = WTC_MODE_VMS;

static const char *const wtc_register_names[WTC_REGISTERS] = {
    "SEC ", "SECA", "MIN ", "MINA", "HR  ", "HRA ", "DOW ",
    "DOM ", "MON ", "YEAR", "CSRA", "CSRB", "CSRC", "CSRD",
};

static const char *const csra_dv_names[] = {
    "4.194304MHz", "1.048576MHz", "32.768KHz", "Any",
    "Any", "Test-Only", "Test-Only", "Test-Only",
};
static const char *const csrb_dst_names[] = {"Disabled", "Enabled"};
static const char *const csrb_24hr_names[] = {"12Hr", "24Hr"};
static const char *const csrb_dm_names[] = {"BCD", "Binary"};
static const char *const mode_names[] = {"Std", "VMS"};

static BITFIELD csra_fields[] = {
    {"", 0, 4, nullptr, nullptr},
    {"DV", -1, 3, csra_dv_names, nullptr},
    {"UIP", -1, 1, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};
static BITFIELD csrb_fields[] = {
    {"DST", 0, 1, csrb_dst_names, nullptr},
    {"24HR", -1, 1, csrb_24hr_names, nullptr},
    {"DM", -1, 1, csrb_dm_names, nullptr},
    {"", -1, 4, nullptr, nullptr},
    {"SET", -1, 1, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};
static BITFIELD csrc_fields[] = {
    {"VALUE", 0, 8, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};
static BITFIELD csrd_fields[] = {
    {"", 0, 7, nullptr, nullptr},
    {"VALID", -1, 1, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};
static BITFIELD mode_fields[] = {
    {"MODE", 0, 8, mode_names, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The bit fields traced for each chip register (the time registers have none).
static BITFIELD *const wtc_register_fields[WTC_REGISTERS] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, csra_fields, csrb_fields, csrc_fields, csrd_fields,
};

static UNIT wtc_unit = {};

void wtc_time_registers(const WTC_TIME &time, bool vms_mode, uint8_t registers[10])
{
    static const int common_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = time.day_of_month;
    int month = time.month;
    if (vms_mode && time.year % 4 == 0) {
        // The reported year 1982 is not a leap year: after February every
        // date moves one day on, so that the day of the year stays right.
        if (month > 2) {
            ++day;
            if (day > common_days[month - 1]) {
                day = 1;
                ++month;
            }
        } else if (month == 2 && day == 29) {
            month = 3;
            day = 1;
        }
    }
    registers[0] = static_cast<uint8_t>(time.seconds);
    registers[1] = 0;
    registers[2] = static_cast<uint8_t>(time.minutes);
    registers[3] = 0;
    registers[4] = static_cast<uint8_t>(time.hours);
    registers[5] = 0;
    registers[6] = static_cast<uint8_t>(time.day_of_week);
    registers[7] = static_cast<uint8_t>(day);
    registers[8] = static_cast<uint8_t>(month);
    registers[9] = static_cast<uint8_t>(vms_mode ? 82 : time.year % 100);
}

// One of the date and time registers from the host's local time; 0 when the
// host clock cannot be read.
static int32_t wtc_time_register(int32_t rg)
{
    WALL_TIME now;
    sim_rtcn_get_time(&now, 0);
    if (now.seconds == -1)
        return 0;
    time_t seconds = static_cast<time_t>(now.seconds);
    struct tm local;
    if (!localtime_r(&seconds, &local))
        return 0;
    WTC_TIME time = {local.tm_sec, local.tm_min, local.tm_hour, local.tm_wday,
                     local.tm_mday, local.tm_mon + 1, local.tm_year};
    uint8_t registers[10];
    wtc_time_registers(time, wtc_mode == WTC_MODE_VMS, registers);
    return registers[rg];
}

// "wtc_rd(rg=...) " and the register's fields as one debug line.
static void wtc_trace(const char *routine, int32_t rg, int32_t data)
{
    if (!dbg_wanted(WTC_DEBUG_REG, &wtc_dev))
        return;
    std::string fields;
    if (BITFIELD *table = wtc_register_fields[rg]) {
        char *text = nullptr;
        size_t length = 0;
        if (FILE *stream = open_memstream(&text, &length)) {
            dbg_bits(stream, table, static_cast<uint32_t>(data), static_cast<uint32_t>(data));
            fclose(stream);
            fields.assign(text, length);
        }
        free(text);
    }
    dbg_device(WTC_DEBUG_REG, &wtc_dev, "%s(rg=%d [%s], data=0x%X) %s\n", routine, rg,
               wtc_register_names[rg], static_cast<unsigned>(data), fields.c_str());
}

void wtc_set_valid()
{
    wtc_csra |= CSRA_VALID_BITS;
    wtc_csrb |= CSRB_VALID_BITS;
    wtc_csrd |= CSRD_VALID;
}

void wtc_set_invalid()
{
    wtc_csrd &= ~CSRD_VALID;
}

int32_t wtc_rd(int32_t rg)
{
    int32_t value = 0;
    switch (rg) {
    case WTC_CSRA:
        value = wtc_csra;
        break;
    case WTC_CSRB:
        value = wtc_csrb;
        break;
    case WTC_CSRC:
        value = wtc_csrc;
        break;
    case WTC_CSRD:
        // The first read reports what was there; from then on the chip
        // reports valid time and a good battery.
        value = wtc_csrd & CSRD_VALID;
        wtc_set_valid();
        break;
    default:
        if (rg >= WTC_SEC && rg <= WTC_YEAR)
            value = wtc_time_register(rg);
        else
            return 0;
        break;
    }
    wtc_trace("wtc_rd", rg, value);
    return value;
}

void wtc_wr(int32_t rg, int32_t value)
{
    int32_t stored = value;
    switch (rg) {
    case WTC_CSRA:
        stored = value & CSRA_WRITABLE;
        wtc_csra = (wtc_csra & CSRA_UIP) | stored;
        break;
    case WTC_CSRB:
        stored = value & CSRB_WRITABLE;
        wtc_csrb = (wtc_csrb & ~CSRB_WRITABLE) | stored;
        break;
    case WTC_CSRD:
        stored = value & CSRD_VALID;
        wtc_csrd = (wtc_csrd & ~CSRD_VALID) | stored;
        break;
    default:
        // The time and the other registers cannot be written.
        if (rg < 0 || rg >= WTC_REGISTERS)
            return;
        break;
    }
    wtc_trace("wtc_wr", rg, stored);
}

static sim_status wtc_reset(DEVICE *)
{
    if (cmd_switches & swmask('P')) {
        wtc_csra = wtc_csrb = wtc_csrc = wtc_csrd = 0;
        wtc_mode = WTC_MODE_VMS;
    }
    return SCPE_OK;
}

static sim_status wtc_set_time(UNIT *, int32_t, const char *value, void *)
{
    if (!value)
        return SCPE_OK;
    // The value comes upper-cased; anything but STD selects VMS mode.
    wtc_mode = strcmp(value, "STD") == 0 ? WTC_MODE_STD : WTC_MODE_VMS;
    return SCPE_OK;
}

static sim_status wtc_show_time(FILE *st, UNIT *, int32_t, const void *)
{
    out_fprintf(st, "time=%s", wtc_mode == WTC_MODE_STD ? "std" : "vms");
    return SCPE_OK;
}

static sim_status wtc_help(FILE *st, DEVICE *, UNIT *, int32_t, const char *)
{
    out_fprintf(st,
                "Watch Chip (WTC)\n\n"
                "The WTC simulates the MC146818 watch chip.  It recognizes the following options:\n\n"
                "  SET WTC TIME=STD            standard time mode\n"
                "  SET WTC TIME=VMS            VMS time mode\n\n"
                "When running in standard mode the current year reported by the watch chip is\n"
                "determined by the date/time of the host system.  When running in VMS mode the\n"
                "year is fixed at 1982, which is one of the conditions VMS expects in order to\n"
                "verify that the time reported is valid.  The default mode is VMS.\n\n");
    return SCPE_OK;
}

static const char *wtc_description(DEVICE *)
{
    return "watch chip";
}

static REGTAB wtc_registers[] = {
    {"CSRA", &wtc_csra, 16, 8, 0, 1, nullptr, csra_fields, 0, 0, 0},
    {"CSRB", &wtc_csrb, 16, 8, 0, 1, nullptr, csrb_fields, 0, 0, 0},
    {"CSRC", &wtc_csrc, 16, 8, 0, 1, nullptr, csrc_fields, 0, 0, 0},
    {"CSRD", &wtc_csrd, 16, 8, 0, 1, nullptr, csrd_fields, 0, 0, 0},
    {"MODE", &wtc_mode, 16, 8, 0, 1, "Watch Mode", mode_fields, 0, 0, 0},
    reg_end(),
};

static MODTAB wtc_modifiers[] = {
    {MODF_EXTENDED | MODF_DEVICE | MODF_VALUE_OPTIONAL, 0, "TIME", "TIME={VMS|STD}",
     wtc_set_time, wtc_show_time, nullptr, "Display watch time mode"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

static DEBTAB wtc_debug[] = {
    {"REG", WTC_DEBUG_REG, nullptr},
    {nullptr, 0, nullptr},
};

DEVICE wtc_dev = {
    .name = "WTC", .units = &wtc_unit, .registers = wtc_registers,
    .modifiers = wtc_modifiers, .unit_count = 1,
    .addr_radix = 16, .addr_width = 8, .addr_step = 4, .data_radix = 8, .data_width = 8,
    .reset = wtc_reset, .flags = DEVF_DEBUG, .debug_table = wtc_debug,
    .help = wtc_help, .description = wtc_description,
};
