// A stand-in machine for the framework's unit tests.

#include "test_machine.h"

#include <cstddef>
#include <cstring>

#include "framework/sim_event.h"
#include "framework/sim_output.h"

// Gives the framework a whole machine made of plain data: devices, units, registers, modifiers and
// debug tables, joined through the null-terminated device list. Variables behind the registers and
// modifiers have external linkage in most cases, so a test can run a command and then look at the
// result directly. Handlers fall into two kinds: some store or count what they were given, others
// turn bytes into text or back. Nothing here simulates hardware, and the state is static, so
// values and counters last from one test to the next unless a test resets them.
const char *simulator_name = "Test Machine";
const bool machine_has_video = false;
void (*const machine_init_hook)(void) = nullptr;

uint32_t test_cpu_pc;
uint32_t test_cpu_r0;
uint64_t test_cpu_wide;
uint16_t test_cpu_array[4];
uint32_t test_cpu_circular[4];
uint8_t test_cpu_fit;
TestPair test_cpu_pairs[3];
static uint32_t test_tty_pc;

static UNIT test_cpu_units[1] = {};
constexpr uint32_t RZ_UNIT_FLAGS =
    UNITF_ATTACHABLE | UNITF_CAN_BE_RO | UNITF_FIX_CAPACITY | UNITF_CAN_DISABLE;
// Nine alike units except the last, which is also sequential. The count must agree with unit_count
// in test_rz_dev and with the depth of the POS register.
static UNIT test_rz_units[9] = {
    {.flags = RZ_UNIT_FLAGS, .capacity = 100}, {.flags = RZ_UNIT_FLAGS, .capacity = 100},
    {.flags = RZ_UNIT_FLAGS, .capacity = 100}, {.flags = RZ_UNIT_FLAGS, .capacity = 100},
    {.flags = RZ_UNIT_FLAGS, .capacity = 100}, {.flags = RZ_UNIT_FLAGS, .capacity = 100},
    {.flags = RZ_UNIT_FLAGS, .capacity = 100}, {.flags = RZ_UNIT_FLAGS, .capacity = 100},
    {.flags = RZ_UNIT_FLAGS | UNITF_SEQUENTIAL, .capacity = 100},
};
static UNIT test_tty_units[1] = {};
static UNIT test_off_units[1] = {};
static UNIT test_mem_units[1] = {
    {.flags = UNITF_ATTACHABLE | UNITF_BUFFERABLE | UNITF_MUST_BUFFER, .capacity = 32},
};
static UNIT test_dz_units[1] = {};

char test_rz_format[64];
char test_rz_label[64];
uint32_t test_rz_mode;
int test_off_resets;
TestLoadCall test_load;

// Shared by the FORMAT and LABEL setters. A null or empty value gives SCPE_MISVAL and an overlong
// one SCPE_ARG; in both cases dest keeps its old text.
static sim_status copy_value(char *dest, const char *value)
{
    if (!value || !*value)
        return SCPE_MISVAL;
    // The limit is the size of test_rz_format and test_rz_label, since a bare pointer carries no
    // size. A 63-character value just fits with its terminator; 64 is refused.
    if (strlen(value) >= 64)
        return SCPE_ARG;
    strcpy(dest, value);
    return SCPE_OK;
}

static sim_status set_format(UNIT *, int32_t, const char *value, void *)
{
    return copy_value(test_rz_format, value);
}

static sim_status show_format(FILE *st, UNIT *, int32_t, const void *)
{
    fprintf(st, "format=%s", test_rz_format);
    return SCPE_OK;
}

static sim_status set_label(UNIT *, int32_t, const char *value, void *)
{
    return copy_value(test_rz_label, value);
}

static sim_status show_label(FILE *st, UNIT *, int32_t, const void *)
{
    fprintf(st, "label=%s", test_rz_label);
    return SCPE_OK;
}

// Prints "none" when no descriptor is passed, and ends its own line, which show_format and
// show_label do not.
static sim_status show_secret(FILE *st, UNIT *, int32_t, const void *desc)
{
    fprintf(st, "secret=%s\n", desc ? static_cast<const char *>(desc) : "none");
    return SCPE_OK;
}

// The first two rows share one mask and differ in the value to match: a unit with TEST_RZ_LOCKED
// set fits the first, one with it clear the second. MODE has no handlers, just the value 7 and the
// address of test_rz_mode. The all-null row ends the table.
static MODTAB test_rz_modifiers[] = {
    {TEST_RZ_LOCKED, TEST_RZ_LOCKED, "write locked", "LOCKED", nullptr, nullptr, nullptr,
     "Write lock the unit"},
    {TEST_RZ_LOCKED, 0, "write enabled", "WRITEENABLED", nullptr, nullptr, nullptr,
     "Write enable the unit"},
    {MODF_EXTENDED | MODF_DEVICE | MODF_VALUE_REQUIRED | MODF_QUOTED, 0, "FORMAT", "FORMAT",
     set_format, show_format, nullptr, "Set the format"},
    {MODF_EXTENDED | MODF_UNIT | MODF_VALUE_REQUIRED | MODF_KEEP_CASE, 0, "LABEL", "LABEL",
     set_label, show_label, nullptr, "Set the label"},
    {MODF_EXTENDED | MODF_DEVICE, 7, nullptr, "MODE", nullptr, nullptr, &test_rz_mode,
     "Set the mode"},
    {MODF_EXTENDED | MODF_DEVICE | MODF_NOT_SHOWN | MODF_SHOW_VALUE, 0, "SECRET", nullptr,
     nullptr, show_secret, nullptr, "Show a value"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

static sim_status test_off_reset(DEVICE *)
{
    ++test_off_resets;
    return SCPE_OK;
}

static DEBTAB test_dz_debug[] = {
    {"XMT", 0x1, "transmit"},
    {"RCV", 0x2, "receive"},
    {nullptr, 0, nullptr},
};

// Covers the different storage layouts. FIELD is a view into R0, not storage of its own: with R0
// at 0xA00 it reads A. PAIRB starts at b of the first pair and steps by sizeof(TestPair), so
// element 2 is test_cpu_pairs[2].b.
static REGTAB test_cpu_regs[] = {
    reg_hex("PC", &test_cpu_pc, 32, "program counter"),
    reg_hex("R0", &test_cpu_r0, 32, "general register 0"),
    reg_hex("WIDE", &test_cpu_wide, 64, "a 64-bit register"),
    reg_array("ARR", test_cpu_array, 16, 12, 4, "12-bit array in 16-bit elements"),
    {"CIRC", test_cpu_circular, 16, 32, 0, 4, "circular array", nullptr, 1, 0, REGF_CIRCULAR},
    reg_hex("FIT8", &test_cpu_fit, 8, "byte register", REGF_FIT),
    {"FIELD", &test_cpu_r0, 16, 4, 8, 1, "bits 11:8 of R0", nullptr, 0, 0, 0},
    {"PAIRB", &test_cpu_pairs[0].b, 16, 32, 0, 3, "b of each pair", nullptr, 0,
     sizeof(TestPair), REGF_STRUCT},
    reg_end(),
};

// The address is that of unit 0's position; the other eight elements are reached by stepping from
// unit to unit, not through adjacent integers.
static REGTAB test_rz_regs[] = {
    {"POS", &test_rz_units[0].position, 10, 32, 0, 9, "position of each unit", nullptr, 0, 0,
     REGF_PER_UNIT},
    reg_end(),
};

// Repeats the name PC from the CPU table over a separate variable, so the name alone does not
// identify one register.
static REGTAB test_tty_regs[] = {
    reg_hex("PC", &test_tty_pc, 32, "a second PC"),
    reg_end(),
};

static DEBTAB test_cpu_debug[] = {
    {"INTR", 0x1, "interrupts"},
    {"EVENT", 0x2000000, "clashes in mask with the framework's EVENT"},
    {nullptr, 0, nullptr},
};

DEVICE test_cpu_dev = {
    .name = "CPU", .units = test_cpu_units, .registers = test_cpu_regs, .unit_count = 1,
    .addr_radix = 16, .addr_width = 32, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .flags = DEVF_DEBUG, .debug_table = test_cpu_debug,
};
DEVICE test_rz_dev = {
    .name = "RZ", .units = test_rz_units, .registers = test_rz_regs,
    .modifiers = test_rz_modifiers, .unit_count = 9,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .flags = DEVF_SECTORS | DEVF_DEBUG,
};
DEVICE test_tty_dev = {
    .name = "TTY", .units = test_tty_units, .registers = test_tty_regs, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
};
// Starts disabled but may be enabled. It is the one device here with a reset routine, so
// test_off_resets counts resets of this device alone.
DEVICE test_off_dev = {
    .name = "DISK0", .units = test_off_units, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .reset = test_off_reset, .flags = DEVF_DISABLED | DEVF_CAN_DISABLE,
};
// Each 16-bit word spans two addresses, hence the step of 2. Five address bits reach 0 to 31, in
// line with the unit's capacity of 32.
DEVICE test_mem_dev = {
    .name = "MEM", .units = test_mem_units, .unit_count = 1,
    .addr_radix = 16, .addr_width = 5, .addr_step = 2, .data_radix = 16, .data_width = 16,
};
DEVICE test_dz_dev = {
    .name = "DZ", .units = test_dz_units, .unit_count = 1,
    .addr_radix = 8, .addr_width = 13, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .flags = DEVF_DEBUG | DEVF_TYPE_MUX, .debug_table = test_dz_debug,
};

// Loads nothing: it records the arguments for the test to check and returns whatever result the
// test stored beforehand. The stream is noted just as present or absent, and calls keeps adding
// up.
sim_status board_load(FILE *stream, const char *text, const char *name, int32_t dump)
{
    ++test_load.calls;
    test_load.had_stream = stream != nullptr;
    test_load.text = text;
    test_load.name = name;
    test_load.dump = dump;
    return test_load.result;
}

const bool machine_can_dump = false;

uint8_t test_exm_bytes[256];
uint32_t test_exm_r[16];
uint32_t test_exm_ro;
uint32_t test_exm_hid;
uint32_t test_exm_nz;
uint32_t test_exm_csr;
uint32_t test_exm_chr;
uint32_t test_exm_count;

static UNIT test_exm_units[1] = {};
static UNIT test_fd_units[2] = {};

// One byte per address. The device declares 16 address bits but the array has 256 bytes, so 0xFF
// succeeds while 0x100 gives SCPE_NXM and leaves value alone.
static sim_status test_exm_examine(sim_value *value, sim_addr addr, UNIT *, int32_t)
{
    if (addr >= sizeof test_exm_bytes)
        return SCPE_NXM;
    *value = test_exm_bytes[addr];
    return SCPE_OK;
}

static sim_status test_exm_deposit(sim_value value, sim_addr addr, UNIT *, int32_t)
{
    if (addr >= sizeof test_exm_bytes)
        return SCPE_NXM;
    // Keeps the low eight bits: depositing 0x1FF stores 0xFF.
    test_exm_bytes[addr] = static_cast<uint8_t>(value);
    return SCPE_OK;
}

// Eight names, one for each value of the three-bit FN field.
static const char *const test_exm_csr_functions[] = {"NOP", "READ", "WRITE", "SEEK",
                                                 "F4",  "F5",   "F6",    "F7"};
// The widths 1, 3, 2, 1, 4 and 5 add up to 16, the width of CSR, so widening one field means
// narrowing another. The empty name holds the place of two unnamed bits.
static BITFIELD test_exm_csr_fields[] = {
    {"GO", -1, 1, nullptr, nullptr},
    {"FN", -1, 3, test_exm_csr_functions, nullptr},
    {"", -1, 2, nullptr, nullptr},
    {"ERR", -1, 1, nullptr, nullptr},
    {"CNT", -1, 4, nullptr, "%u"},
    {"TOP", -1, 5, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

static REGTAB test_exm_regs[] = {
    reg_array("R", test_exm_r, 16, 32, 16, "sixteen registers"),
    reg_hex("RO", &test_exm_ro, 16, "read-only register", REGF_READ_ONLY),
    reg_hex("HID", &test_exm_hid, 16, "hidden register", REGF_HIDDEN),
    reg_hex("NZ", &test_exm_nz, 8, "never zero", REGF_NONZERO),
    {"CSR", &test_exm_csr, 16, 16, 0, 1, "status with fields", test_exm_csr_fields, 0, 0, 0},
    reg_hex("CHR", &test_exm_chr, 8, "symbolic byte", REGF_SYMBOLIC),
    reg_scalar("COUNT", &test_exm_count, 10, 32, "decimal count", REG_FMT_COMMAS),
    reg_end(),
};

// Unlike the other devices, it has its own examine and deposit routines, so its contents live in
// test_exm_bytes.
DEVICE test_exm_dev = {
    .name = "EXM", .units = test_exm_units, .registers = test_exm_regs, .unit_count = 1,
    .addr_radix = 16, .addr_width = 16, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .examine = test_exm_examine, .deposit = test_exm_deposit,
};
DEVICE test_fd_dev = {
    .name = "FD", .units = test_fd_units, .unit_count = 2,
    .addr_radix = 16, .addr_width = 16, .addr_step = 1, .data_radix = 16, .data_width = 16,
};

DEVICE *device_list[] = {
    &test_cpu_dev, &test_rz_dev, &test_tty_dev, &test_off_dev, &test_mem_dev, &test_dz_dev,
    &test_exm_dev, &test_fd_dev, nullptr,
};

// Handles two switches, W taking precedence over A; without either it prints nothing and returns
// SCPE_ARG.
sim_status vax_print_symbolic(FILE *stream, sim_value *values, sim_addr, UNIT *,
                              int32_t switches)
{
    if (switches & swmask('W')) {
        // Low byte first: 0x34 followed by 0x12 prints 1234. This reads values[1], so the caller
        // must supply at least two values.
        out_fprintf(stream, "%04X", static_cast<unsigned>(values[0] | values[1] << 8));
        // Minus the number of extra bytes used: a word takes one beyond the first.
        return -1;
    }
    if (switches & swmask('A')) {
        out_fprintf(stream, "'%c", static_cast<char>(values[0]));
        return SCPE_OK;
    }
    return SCPE_ARG;
}

// Reverse of vax_print_symbolic. A quote followed by text is tried first, whatever the switches; a
// lone quote falls through to the cases below.
sim_status vax_parse_symbolic(const char *text, UNIT *, sim_addr, sim_value *values,
                              int32_t switches)
{
    if (text[0] == '\'' && text[1] != '\0') {
        uint32_t n = 0;
        // Stops at examine_depth so that values is not overrun. The cast keeps characters above
        // 0x7F from being sign-extended where char is signed.
        for (const char *p = text + 1; *p && n < examine_depth; ++p)
            values[n++] = static_cast<uint8_t>(*p);
        // Same convention as the -1 for a word: 'A gives 0, 'ABC fills three values and gives -2.
        return static_cast<sim_status>(1 - n);
    }
    if (switches & swmask('W')) {
        sim_status st;
        sim_value word = parse_unsigned(text, 16, 0xFFFF, &st);
        if (st != SCPE_OK)
            return st;
        // Split in the order the printer joins them: 1234 becomes 0x34, then 0x12. A failed parse
        // has already returned, leaving values untouched.
        values[0] = word & 0xFF;
        values[1] = word >> 8;
        return -1;
    }
    return SCPE_ARG;
}
