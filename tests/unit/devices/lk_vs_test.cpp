// The LK keyboard and VS mouse through their byte interfaces: host events
// in, the bytes the guest would read out, and the guest's commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/serial_devices.h"
#include "framework/scp.h"

namespace {

// Every byte a peripheral has for the guest now.
std::vector<int> bytes_of(sim_status (*get_byte)(uint8_t *))
{
    std::vector<int> out;
    uint8_t byte;
    while (get_byte(&byte) == SCPE_OK)
        out.push_back(byte);
    return out;
}

std::vector<int> lk_bytes() { return bytes_of(lk_get_byte); }
std::vector<int> vs_bytes() { return bytes_of(vs_get_byte); }

void key(uint32_t code, uint32_t state)
{
    VID_KEY_EVENT ev = {code, state};
    lk_poll(&ev);
}

void down(uint32_t code) { key(code, SIM_KEYPRESS_DOWN); }
void up(uint32_t code) { key(code, SIM_KEYPRESS_UP); }
void repeat(uint32_t code) { key(code, SIM_KEYPRESS_REPEAT); }

void command(std::initializer_list<int> bytes)
{
    for (int b : bytes)
        lk_put_host_byte(static_cast<uint8_t>(b));
}

class Keyboard : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(lk_reset(&lk_dev), SCPE_OK); }
};

using V = std::vector<int>;

// Shift and control are down/up keys: alone, the code then "all up"; two
// together, the first release sends the code again and the last "all up".
TEST_F(Keyboard, DownUpGroup)
{
    down(SIM_KEY_SHIFT_L);
    up(SIM_KEY_SHIFT_L);
    EXPECT_EQ(lk_bytes(), (V{0xAE, 0xB3}));
    down(SIM_KEY_SHIFT_R);
    down(SIM_KEY_CTRL_L);
    up(SIM_KEY_SHIFT_R);
    up(SIM_KEY_CTRL_L);
    EXPECT_EQ(lk_bytes(), (V{0xAE, 0xAF, 0xAE, 0xB3}));
    repeat(SIM_KEY_CTRL_L);
    EXPECT_EQ(lk_bytes(), V{}) << "no repeats in a down/up group";
}

// An auto-repeating key gives its code, then the metronome per repeat;
// after a temporary inhibit repeats give nothing until another event.
TEST_F(Keyboard, AutoRepeat)
{
    down(SIM_KEY_A);
    repeat(SIM_KEY_A);
    repeat(SIM_KEY_A);
    up(SIM_KEY_A);
    EXPECT_EQ(lk_bytes(), (V{0xC2, 0xB4, 0xB4}));
    down(SIM_KEY_B);
    command({0xC1});
    repeat(SIM_KEY_B);
    repeat(SIM_KEY_B);
    EXPECT_EQ(lk_bytes(), V{0xD9});
    up(SIM_KEY_B);   // any event but a repeat ends the inhibit
    repeat(SIM_KEY_B);
    EXPECT_EQ(lk_bytes(), V{0xB4});
    // Auto-repeat off across the keyboard, and on again.
    command({0xE1});
    repeat(SIM_KEY_B);
    EXPECT_EQ(lk_bytes(), V{});
    command({0xE3});
    repeat(SIM_KEY_B);
    EXPECT_EQ(lk_bytes(), V{0xB4});
    // All auto-repeat groups to down only.
    command({0xD9});
    down(SIM_KEY_C);
    repeat(SIM_KEY_C);
    EXPECT_EQ(lk_bytes(), V{0xCE});
}

// The codes and groups of the key map, one key of each group, pressed and
// released in the group's mode at reset; keys without an LK key send 0 in
// group 0's mode (down only at reset).
TEST_F(Keyboard, KeyMap)
{
    const struct {
        uint32_t key;
        V bytes;
    } cases[] = {
        {SIM_KEY_0, {0xEF}}, {SIM_KEY_Z, {0xC3}}, {SIM_KEY_SPACE, {0xD4}},
        {SIM_KEY_LEFT_BACKSLASH, {0xE8}}, {SIM_KEY_NUM_LOCK, {0xA1}}, {SIM_KEY_TAB, {0xBE}},
        {SIM_KEY_ENTER, {0xBD}}, {SIM_KEY_ALT_R, {0xB1}}, {SIM_KEY_CTRL_R, {0xAF, 0xB3}},
        {SIM_KEY_LEFT, {0xA7}}, {SIM_KEY_UP, {0xAA}}, {SIM_KEY_PAGE_DOWN, {0x8F, 0xB3}},
        {SIM_KEY_F5, {0x5A}}, {SIM_KEY_F6, {0x64}}, {SIM_KEY_F12, {0x72}},
        {SIM_KEY_ESC, {0x00}}, {SIM_KEY_KP_5, {0x00}}, {SIM_KEY_PRINT, {0x00}},
        {SIM_KEY_UNKNOWN, {0x00}},
    };
    for (const auto &c : cases) {
        down(c.key);
        up(c.key);
        EXPECT_EQ(lk_bytes(), c.bytes) << vid_key_name(c.key);
    }
    // Group 0 set to down/up: ESC is released with "all up".
    command({0x06 | 0x80});
    EXPECT_EQ(lk_bytes(), V{0xBA});
    down(SIM_KEY_ESC);
    up(SIM_KEY_ESC);
    EXPECT_EQ(lk_bytes(), (V{0x00, 0xB3}));
}

// The commands with answers, mode changes and their acknowledgement, and
// the ones that only change state.
TEST_F(Keyboard, Commands)
{
    command({0xFD});
    EXPECT_EQ(lk_bytes(), (V{0x01, 0x00, 0x00, 0x00}));
    command({0xAB});
    EXPECT_EQ(lk_bytes(), (V{0x01, 0x00}));
    command({0x11, 0x81});   // LED on, with its parameter byte: no answer
    EXPECT_EQ(lk_bytes(), V{});
    // Group 1 (letters) to no keys at all, then the defaults back.
    command({0x8C});
    EXPECT_EQ(lk_bytes(), V{0xBA});
    down(SIM_KEY_Q);
    EXPECT_EQ(lk_bytes(), V{});
    command({0xD3});
    EXPECT_EQ(lk_bytes(), V{0xBA});
    down(SIM_KEY_Q);
    EXPECT_EQ(lk_bytes(), V{0xC1});
    // Auto-repeat timing (group 15) has no acknowledgement.
    command({0xFA});
    EXPECT_EQ(lk_bytes(), V{});
    // Resume transmission drops what waited.
    down(SIM_KEY_W);
    command({0x8B});
    EXPECT_EQ(lk_bytes(), V{});
    // A zero byte is no part of a command.
    command({0x00, 0xAB});
    EXPECT_EQ(lk_bytes(), (V{0x01, 0x00}));
    testing::internal::CaptureStdout();
    command({0x81});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lk: unknown cmd 81\n");
    EXPECT_EQ(lk_bytes(), V{});
}

// A command longer than the command ring is dropped with an input error;
// the ring toward the guest drops what it has no room for.
TEST_F(Keyboard, FullRings)
{
    for (int i = 0; i < 100; ++i)
        lk_put_host_byte(0x02);
    lk_put_host_byte(0x03);
    EXPECT_EQ(lk_bytes(), V{0xB6});
    command({0xAB});
    EXPECT_EQ(lk_bytes(), (V{0x01, 0x00})) << "the ring was emptied";
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(lk_queue_byte(static_cast<uint8_t>(i)), SCPE_OK);
    EXPECT_EQ(lk_queue_byte(0xFF), SCPE_EOF);
    down(SIM_KEY_A);
    std::vector<int> bytes = lk_bytes();
    ASSERT_EQ(bytes.size(), 100u);
    EXPECT_EQ(bytes.back(), 99);
    uint8_t byte;
    EXPECT_EQ(lk_get_byte(&byte), SCPE_EOF);
}

class Mouse : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vs_reset(&vs_dev), SCPE_OK); }

    void move(int32_t dx, int32_t dy, int32_t left = 0, int32_t middle = 0, int32_t right = 0)
    {
        VID_MOUSE_EVENT ev = {dx, dy, 0, 0, left, middle, right};
        vs_motion_event(&ev);
    }
};

// Incremental reports: at most 63 a report; further reports only while
// both axes have motion left, the rest on one axis is dropped.
TEST_F(Mouse, IncrementalReports)
{
    vs_put_host_byte('R');
    move(100, 5);
    EXPECT_EQ(vs_bytes(), (V{0x90, 63, 5}));
    move(1, 1);
    EXPECT_EQ(vs_bytes(), (V{0x90, 1, 1})) << "the dropped 37 are not carried over";
    move(-100, -70, 1, 0, 1);
    EXPECT_EQ(vs_bytes(), (V{0x8D, 63, 63, 0x8D, 37, 7}));
    move(0, 0, 1, 0, 1);
    EXPECT_EQ(vs_bytes(), V{}) << "no motion and the same buttons: nothing";
    move(0, 0, 0, 1, 0);
    EXPECT_EQ(vs_bytes(), (V{0x82, 0, 0}));
}

// In prompt mode motion adds up until the guest polls.
TEST_F(Mouse, PromptMode)
{
    move(10, -3);
    move(5, 0);
    EXPECT_EQ(vs_bytes(), V{});
    vs_put_host_byte('P');
    EXPECT_EQ(vs_bytes(), (V{0x98, 15, 3}));
    vs_put_host_byte('R');
    vs_put_host_byte('D');
    move(1, 0);
    EXPECT_EQ(vs_bytes(), V{});
    vs_put_host_byte('x');   // unknown: nothing
    EXPECT_EQ(vs_bytes(), V{});
}

// The self-test resets the mouse and answers with its ID.
TEST_F(Mouse, SelfTest)
{
    vs_put_host_byte('R');
    move(3, 3, 1);
    vs_put_host_byte('T');
    EXPECT_EQ(vs_bytes(), (V{0xA0, 0x12, 0x00, 0x00})) << "the reset dropped the waiting report";
    move(2, 2);
    EXPECT_EQ(vs_bytes(), V{}) << "back in prompt mode";
    vs_put_host_byte('P');
    EXPECT_EQ(vs_bytes(), (V{0x90, 2, 2})) << "buttons cleared by the reset";
}

}   // namespace
