// Device lists, lookups by name and register element access.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/test_machine.h"

namespace {

// A lookup gives two answers, the returned device and the unit pointer. "RZ3" splits into the
// device RZ and the number 3, which indexes units[3].
TEST(Lookup, UnitNamesFollowTheUnitCount)
{
    UNIT *unit;
    EXPECT_EQ(lookup_unit("RZ3", &unit), &test_rz_dev);
    EXPECT_EQ(unit, &test_rz_dev.units[3]);
    EXPECT_STREQ(unit_display_name(unit), "RZ3");
    // Units 0..8 exist; RZ9 names the device but no unit.
    EXPECT_EQ(lookup_unit("RZ9", &unit), &test_rz_dev);
    // The device is still returned for a number past its last unit, so a caller has to test the
    // unit pointer as well before using it.
    EXPECT_EQ(unit, nullptr);
    // A device with one unit is named without a number.
    EXPECT_EQ(lookup_unit("TTY", &unit), &test_tty_dev);
    EXPECT_STREQ(unit_display_name(unit), "TTY");
    // A prefix followed by a non-digit is no unit of that device.
    EXPECT_EQ(lookup_unit("RZX", &unit), nullptr);
}

TEST(Lookup, LogicalNamesNameDeviceAndUnits)
{
    // The name is heap memory because it is released with free() below. The pointer is then
    // cleared so that later tests don't look up a dangling name.
    test_rz_dev.logical_name = strdup("DISK");
    UNIT *unit;
    EXPECT_EQ(lookup_device("DISK"), &test_rz_dev);
    EXPECT_EQ(lookup_unit("DISK2", &unit), &test_rz_dev);
    EXPECT_EQ(unit, &test_rz_dev.units[2]);
    // A logical name without a number means unit 0, while "DISK2" above picks units[2].
    EXPECT_EQ(lookup_unit("DISK", &unit), &test_rz_dev);
    EXPECT_EQ(unit, &test_rz_dev.units[0]);
    free(test_rz_dev.logical_name);
    test_rz_dev.logical_name = nullptr;
}

TEST(Lookup, DisabledDevicesAreFoundButHaveNoUnits)
{
    // The pointer starts out non-null, so the null check at the end proves that the failed lookup
    // wrote it.
    UNIT *unit = &test_cpu_dev.units[0];
    EXPECT_EQ(lookup_device("DISK0"), &test_off_dev);
    // The whole text names the disabled device: no device, no unit.
    EXPECT_EQ(lookup_unit("DISK0", &unit), nullptr);
    EXPECT_EQ(unit, nullptr);
}

TEST(Lookup, DeviceOfUnitIsCached)
{
    UNIT *unit = &test_rz_dev.units[5];
    // With the back pointer cleared, the owner has to be found by searching the devices. The
    // answer is then stored in the unit.
    unit->device = nullptr;
    EXPECT_EQ(device_of_unit(unit), &test_rz_dev);
    EXPECT_EQ(unit->device, &test_rz_dev);
    // A null device gives an empty string, not a null pointer, so the result can be printed as it
    // is.
    EXPECT_STREQ(device_display_name(nullptr), "");
}

TEST(InternalDevices, RegisteringTwiceKeepsOneEntry)
{
    // Unit and device are static because the internal list still points to them after this test
    // has returned.
    static UNIT units[1] = {};
    static DEVICE dev = {.name = "INT-TEST", .units = units, .unit_count = 1,
                         .flags = DEVF_NOT_SAVED};
    // Counts are compared with this starting value, since other tests may have registered devices
    // before.
    uint32_t before = internal_device_count;
    register_internal_device(&dev);
    register_internal_device(&dev);
    EXPECT_EQ(internal_device_count, before + 1);
    // The list keeps a null entry after its last device, so it can be walked without the count.
    EXPECT_EQ(internal_device_list[internal_device_count], nullptr);
    // Devices of the board's list are never added.
    register_internal_device(&test_cpu_dev);
    EXPECT_EQ(internal_device_count, before + 1);
    EXPECT_EQ(lookup_device("INT-TEST"), &dev);
}

TEST(DebugTables, MergeAddsOnlyNewMasks)
{
    static DEBTAB own[] = {{"A", 1, "a"}, {"B", 2, "b"}, {nullptr, 0, nullptr}};
    // X is a new name, but its mask 2 is already covered by B. The mask decides, not the name.
    static DEBTAB same_masks[] = {{"X", 2, "x"}, {nullptr, 0, nullptr}};
    static DEBTAB more[] = {{"B2", 2, "b"}, {"C", 4, "c"}, {nullptr, 0, nullptr}};
    static DEVICE dev = {.name = "DBG", .debug_table = own};
    merge_debug_table(&dev, same_masks);
    EXPECT_EQ(dev.debug_table, own);   // nothing new: the table stays
    EXPECT_TRUE(dev.flags & DEVF_DEBUG);
    merge_debug_table(&dev, more);
    // This must stop the test on failure: own has three entries, so reading index 3 below would
    // run past its end. The merge drops B2 (mask 2 is known) and appends C (mask 4).
    ASSERT_NE(dev.debug_table, own);
    EXPECT_STREQ(dev.debug_table[0].name, "A");
    EXPECT_STREQ(dev.debug_table[1].name, "B");
    EXPECT_STREQ(dev.debug_table[2].name, "C");
    EXPECT_EQ(dev.debug_table[3].name, nullptr);

    static DEVICE bare = {.name = "BARE"};
    merge_debug_table(&bare, more);
    // A device without a table takes over the given one itself, not a copy, so that table has to
    // live as long as the device.
    EXPECT_EQ(bare.debug_table, more);
}

TEST(Registers, LookupTakesTheWholeName)
{
    const char *end;
    // The name ends at the blank, and end is left pointing there. "R01" below fails because a
    // known name followed by another digit is a different name.
    EXPECT_EQ(lookup_register("R0 rest", &end, &test_cpu_dev)->location, &test_cpu_r0);
    EXPECT_STREQ(end, " rest");
    EXPECT_EQ(lookup_register("R01", &end, &test_cpu_dev), nullptr);
    EXPECT_EQ(lookup_register("r0", &end, &test_cpu_dev), nullptr);   // case-sensitive
}

TEST(Registers, AmbiguousNamesAreReported)
{
    sim_status st;
    DEVICE *dev = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(lookup_register_any("PC", nullptr, &dev, &st), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    // The status carries SCPE_REPORTED as an extra flag once the message has been printed, so it
    // has to be stripped before comparing codes.
    EXPECT_EQ(bare_status(st), SCPE_AMBREG);
    EXPECT_TRUE(st & SCPE_REPORTED);
    EXPECT_EQ(out, "Ambiguous register.  PC appears in devices CPU and TTY\n");
    // Without a status pointer an ambiguity is silent.
    testing::internal::CaptureStdout();
    EXPECT_EQ(lookup_register_any("PC", nullptr, &dev, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(lookup_register_any("WIDE", nullptr, &dev, &st), nullptr);
    EXPECT_EQ(dev, &test_cpu_dev);
}

// One write and the value expected back. They differ where the register is narrower than the value
// put.
struct RegisterCase {
    const char *name;
    uint32_t index;
    sim_value put;
    sim_value got;
};

class RegisterValues : public testing::TestWithParam<RegisterCase> {};

TEST_P(RegisterValues, PutThenGet)
{
    const RegisterCase &c = GetParam();
    DEVICE *dev = strcmp(c.name, "POS") == 0 ? &test_rz_dev : &test_cpu_dev;
    REGTAB *reg = lookup_register(c.name, nullptr, dev);
    ASSERT_NE(reg, nullptr);
    register_put(c.put, reg, dev, c.index);
    EXPECT_EQ(register_get(reg, dev, c.index), c.got);
}

// Values are cut to the register's width: R0 keeps 32 bits of 0x1FFFFFFFF, ARR keeps 12 bits of
// 0xFFFF, and FIT8 turns 0x1AB into 0xAB.
INSTANTIATE_TEST_SUITE_P(
    Forms, RegisterValues,
    testing::Values(RegisterCase{"WIDE", 0, 0xFEDCBA9876543210ull, 0xFEDCBA9876543210ull},
                    RegisterCase{"R0", 0, 0x1FFFFFFFFull, 0xFFFFFFFFull},
                    RegisterCase{"ARR", 2, 0xFFFF, 0xFFF},
                    RegisterCase{"FIT8", 0, 0x1AB, 0xAB},
                    RegisterCase{"CIRC", 3, 7, 7},
                    RegisterCase{"PAIRB", 2, 0x55, 0x55},
                    RegisterCase{"POS", 4, 1234, 1234}));

TEST(Registers, NarrowScalarsKeepTheirNeighbours)
{
    // The neighbours hold nonzero patterns, so a store wider than the scalar would show up in
    // after or beside.
    struct {
        bool flag;
        uint8_t after[3];
        uint16_t half;
        uint16_t beside;
    } block = {false, {0xAA, 0xBB, 0xCC}, 0, 0x5555};
    REGTAB flag = reg_scalar("FLAG", &block.flag, 2, 1, "a bool");
    REGTAB half = reg_hex("HALF", &block.half, 16, "a 16-bit word");
    register_put(1, &flag, &test_cpu_dev, 0);
    register_put(0xFFFFFFFF, &half, &test_cpu_dev, 0);
    EXPECT_TRUE(block.flag);
    EXPECT_EQ(block.after[0], 0xAA);
    EXPECT_EQ(block.after[2], 0xCC);
    EXPECT_EQ(block.half, 0xFFFF);
    EXPECT_EQ(block.beside, 0x5555);
    EXPECT_EQ(register_get(&flag, &test_cpu_dev, 0), 1u);
}

TEST(Registers, StorageFollowsTheForm)
{
    // Arrays are stored in their element size, leaving neighbours alone.
    test_cpu_array[1] = 0xAAAA;
    // 0xAAAA and 0xBBBB are wider than ARR's 12 bits, so even masking a neighbour would be
    // noticed.
    test_cpu_array[3] = 0xBBBB;
    register_put(0x123, lookup_register("ARR", nullptr, &test_cpu_dev), &test_cpu_dev, 2);
    EXPECT_EQ(test_cpu_array[1], 0xAAAA);
    EXPECT_EQ(test_cpu_array[2], 0x123);
    EXPECT_EQ(test_cpu_array[3], 0xBBBB);
    // A circular index counts from the oldest element.
    register_put(0x99, lookup_register("CIRC", nullptr, &test_cpu_dev), &test_cpu_dev, 3);
    EXPECT_EQ(test_cpu_circular[0], 0x99u);   // (3 + 1) mod 4
    // A field replaces only its bits.
    test_cpu_r0 = 0xFFFFFFFF;
    // FIELD covers bits 8 to 11. Putting 5 there turns 0xFFFFFFFF into 0xFFFFF5FF.
    register_put(0x5, lookup_register("FIELD", nullptr, &test_cpu_dev), &test_cpu_dev, 0);
    EXPECT_EQ(test_cpu_r0, 0xFFFFF5FFu);
    EXPECT_EQ(register_get(lookup_register("FIELD", nullptr, &test_cpu_dev), &test_cpu_dev, 0),
              0x5u);
    // Struct elements sit a stride apart.
    register_put(0x77, lookup_register("PAIRB", nullptr, &test_cpu_dev), &test_cpu_dev, 1);
    EXPECT_EQ(test_cpu_pairs[1].b, 0x77u);
    EXPECT_EQ(test_cpu_pairs[1].a, 0u);
    // Per-unit elements live in each unit.
    register_put(42, lookup_register("POS", nullptr, &test_rz_dev), &test_rz_dev, 7);
    // For a per-unit register the index is the unit number, so element 7 is the position of unit
    // 7.
    EXPECT_EQ(test_rz_dev.units[7].position, 42u);
}

}   // namespace
