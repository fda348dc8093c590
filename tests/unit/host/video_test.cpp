// Video window library: the input rings, key states and key map, the bell's
// samples, and the protocol between the simulator thread and the window's
// thread, headless (SDL's dummy drivers).
//
// The test program is started the way a deliverable with video starts: its
// main thread serves SDL and the tests run on the thread "tavi-main".

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/scp.h"
#include "framework/sim_output.h"
#include "host/sim_video.h"
#include "host/sim_video_private.h"
#include "tests/unit/command_runner.h"

namespace {

// ---------------------------------------------------------------------------
// Rings and key states (no window)

VID_KEY_EVENT key(uint32_t code, uint32_t state = SIM_KEYPRESS_DOWN)
{
    return {code, state};
}

// The absolute position is derived from the displacement, so events with different displacements
// also differ in position: motion(2, -4) stands at (102, 96). The last three arguments fill
// b1_state, b2_state and b3_state in that order.
VID_MOUSE_EVENT motion(int32_t dx, int32_t dy, int32_t left = 0, int32_t middle = 0,
                       int32_t right = 0)
{
    return {dx, dy, 100 + dx, 100 + dy, left, middle, right};
}

// Seven put-and-take pairs leave the ring empty but no longer at its starting place, so the twenty
// keys that follow have to cross its end. The refused key 99 must neither overwrite the oldest
// entry nor turn up later.
TEST(VideoRing, KeyRingKeepsTwentyInOrderAndDropsTheTwentyFirst)
{
    VID_KEY_RING ring;
    vid_ring_clear(&ring);
    // Start part-way round so that the ring wraps.
    for (uint32_t i = 0; i < 7; ++i) {
        VID_KEY_EVENT ev;
        ASSERT_TRUE(vid_key_ring_put(&ring, key(i)));
        ASSERT_TRUE(vid_key_ring_take(&ring, &ev));
    }
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_TRUE(vid_key_ring_put(&ring, key(i)));
    // A full ring refuses the new key instead of giving up an old one; the loop below would
    // otherwise not read 0 to 19.
    EXPECT_FALSE(vid_key_ring_put(&ring, key(99)));
    for (uint32_t i = 0; i < 20; ++i) {
        VID_KEY_EVENT ev;
        ASSERT_TRUE(vid_key_ring_take(&ring, &ev));
        EXPECT_EQ(ev.key, i);
    }
    VID_KEY_EVENT ev;
    // False here shows both that an empty ring reports itself as empty and that key 99 was not
    // queued after all.
    EXPECT_FALSE(vid_key_ring_take(&ring, &ev));
}

// The memory of held keys is the caller's array, with one entry per scan code. A press of a key
// already marked as held is a repeat, and the release clears the mark, so the press after it
// counts as a first one again.
TEST(VideoRing, KeyHeldDownRepeatsUntilReleased)
{
    int32_t down[VID_SCANCODE_COUNT] = {};
    EXPECT_EQ(vid_key_state(down, 4, true), SIM_KEYPRESS_DOWN);
    EXPECT_EQ(vid_key_state(down, 4, true), SIM_KEYPRESS_REPEAT);
    EXPECT_EQ(vid_key_state(down, 4, true), SIM_KEYPRESS_REPEAT);
    EXPECT_EQ(vid_key_state(down, 5, true), SIM_KEYPRESS_DOWN);   // other keys are apart
    EXPECT_EQ(vid_key_state(down, 4, false), SIM_KEYPRESS_UP);
    EXPECT_EQ(vid_key_state(down, 4, true), SIM_KEYPRESS_DOWN);
    // Scan codes outside the table never index it.
    EXPECT_EQ(vid_key_state(down, VID_SCANCODE_COUNT, true), SIM_KEYPRESS_DOWN);
    // VID_SCANCODE_COUNT is one past the last entry and -1 is before the first. Neither can be
    // remembered as held, so the answer follows from the press or release alone.
    EXPECT_EQ(vid_key_state(down, -1, false), SIM_KEYPRESS_UP);
}

// Joining adds up the relative movement but takes over the newer absolute position. Here (3, 1)
// and (2, -4) become (5, -3) at (7, 8). The third motion has the left button down, so it needs an
// entry of its own; joining it would lose the moment at which the buttons changed.
TEST(VideoRing, MotionJoinsTheNewestEventOnlyWithTheSameButtons)
{
    VID_MOUSE_RING ring;
    vid_ring_clear(&ring);
    EXPECT_EQ(vid_mouse_ring_add_motion(&ring, motion(3, 1)), VID_MOTION_APPENDED);
    VID_MOUSE_EVENT second = motion(2, -4);
    second.x_pos = 7;
    second.y_pos = 8;
    EXPECT_EQ(vid_mouse_ring_add_motion(&ring, second), VID_MOTION_COALESCED);
    EXPECT_EQ(vid_mouse_ring_add_motion(&ring, motion(1, 1, 1)), VID_MOTION_APPENDED);
    // Three motions were added but only two entries exist, because the second one was merged into
    // the first.
    ASSERT_EQ(ring.count, 2);

    VID_MOUSE_EVENT ev;
    ASSERT_EQ(vid_mouse_ring_take(&ring, &ev), VID_TAKE_EVENT);
    EXPECT_EQ(ev.x_rel, 5);
    EXPECT_EQ(ev.y_rel, -3);
    EXPECT_EQ(ev.x_pos, 7);   // the newest position
    EXPECT_EQ(ev.y_pos, 8);
    ASSERT_EQ(vid_mouse_ring_take(&ring, &ev), VID_TAKE_EVENT);
    EXPECT_EQ(ev.b1_state, 1);
    EXPECT_EQ(vid_mouse_ring_take(&ring, &ev), VID_TAKE_EMPTY);
}

// When the ring is full, a button event is refused and a motion is reported as dropped, and the
// entries already queued stay as they are. For an even ring size the newest entry has the left
// button down, as the refused motion has, so equal buttons do not lead to a join here.
TEST(VideoRing, FullMouseRingDropsMotionAndButtons)
{
    VID_MOUSE_RING ring;
    vid_ring_clear(&ring);
    for (int i = 0; i < VID_RING_SIZE; ++i)
        ASSERT_TRUE(vid_mouse_ring_add_button(&ring, motion(0, 0, i & 1)));
    EXPECT_FALSE(vid_mouse_ring_add_button(&ring, motion(0, 0)));
    EXPECT_EQ(vid_mouse_ring_add_motion(&ring, motion(1, 0, 1)), VID_MOTION_DROPPED);
    EXPECT_EQ(ring.count, VID_RING_SIZE);
}

// Taking an event also looks at the one behind it. If the two have the same buttons and their
// movements cancel exactly, both are removed and VID_TAKE_BOUNCED is returned. With +5 and -5
// nothing is left; with +5 and -4 the first event is delivered and the second stays queued.
TEST(VideoRing, MotionAndItsExactReversalAreBothDropped)
{
    struct Case {
        const char *name;
        VID_MOUSE_EVENT first, second;
        VID_TAKE_RESULT result;
        int32_t left;   // events still queued afterwards
    };
    const Case cases[] = {
        {"reversal", motion(5, 0), motion(-5, 0), VID_TAKE_BOUNCED, 0},
        {"reversal in both axes", motion(5, -2, 1), motion(-5, 2, 1), VID_TAKE_BOUNCED, 0},
        {"other buttons", motion(5, 0), motion(-5, 0, 0, 1), VID_TAKE_EVENT, 1},
        {"not exact", motion(5, 0), motion(-4, 0), VID_TAKE_EVENT, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VID_MOUSE_RING ring;
        vid_ring_clear(&ring);
        // Button events are appended as they are, so two can sit side by side.
        vid_mouse_ring_add_button(&ring, c.first);
        // Adding this one with vid_mouse_ring_add_motion could merge it into the first when the
        // buttons match, and the take would then never see a pair.
        vid_mouse_ring_add_button(&ring, c.second);
        VID_MOUSE_EVENT ev;
        EXPECT_EQ(vid_mouse_ring_take(&ring, &ev), c.result);
        EXPECT_EQ(ring.count, c.left);
    }
}

// ---------------------------------------------------------------------------
// Key names and the host key map

TEST(VideoKeys, NamesOfTheCodes)
{
    EXPECT_STREQ(vid_key_name(SIM_KEY_F1), "SIM_KEY_F1");
    EXPECT_STREQ(vid_key_name(SIM_KEY_Z), "SIM_KEY_Z");
    EXPECT_STREQ(vid_key_name(SIM_KEY_LEFT_BACKSLASH), "SIM_KEY_LEFT_BACKSLASH");
    EXPECT_STREQ(vid_key_name(SIM_KEY_NUM_LOCK), "SIM_KEY_NUM_LOCK");
    EXPECT_STREQ(vid_key_name(SIM_KEY_MENU), "SIM_KEY_MENU");
    EXPECT_STREQ(vid_key_name(104), "SIM_KEY_KP_DIVIDE");
    // Code 104 still has a name and 105 has none. A code without a name gives a text that contains
    // its number, so the result can be printed without checking the code first.
    EXPECT_STREQ(vid_key_name(105), "UNKNOWN KEY: 105");
    EXPECT_STREQ(vid_key_name(SIM_KEY_UNKNOWN), "UNKNOWN KEY: 200");
}

// Looks up host keys by SDL's names for them. The keypad digits map to the navigation codes
// printed on the same keys, such as 7 to Home and 3 to Page Down, while 5 has a code of its own. A
// host key without a counterpart gives SIM_KEY_UNKNOWN.
TEST(VideoKeys, HostKeysMapToTheirCodes)
{
    struct Case {
        const char *sdl_name;
        uint32_t key;
    };
    const Case cases[] = {
        {"F1", SIM_KEY_F1}, {"F12", SIM_KEY_F12}, {"0", SIM_KEY_0}, {"9", SIM_KEY_9},
        {"A", SIM_KEY_A}, {"Z", SIM_KEY_Z}, {"`", SIM_KEY_BACKQUOTE}, {"-", SIM_KEY_MINUS},
        {"=", SIM_KEY_EQUALS}, {"[", SIM_KEY_LEFT_BRACKET}, {"]", SIM_KEY_RIGHT_BRACKET},
        {";", SIM_KEY_SEMICOLON}, {"'", SIM_KEY_SINGLE_QUOTE}, {"\\", SIM_KEY_BACKSLASH},
        {",", SIM_KEY_COMMA}, {".", SIM_KEY_PERIOD}, {"/", SIM_KEY_SLASH},
        {"PrintScreen", SIM_KEY_PRINT}, {"ScrollLock", SIM_KEY_SCRL_LOCK},
        {"Pause", SIM_KEY_PAUSE}, {"Escape", SIM_KEY_ESC}, {"Backspace", SIM_KEY_BACKSPACE},
        {"Tab", SIM_KEY_TAB}, {"Return", SIM_KEY_ENTER}, {"Space", SIM_KEY_SPACE},
        {"Insert", SIM_KEY_INSERT}, {"Delete", SIM_KEY_DELETE}, {"Home", SIM_KEY_HOME},
        {"End", SIM_KEY_END}, {"PageUp", SIM_KEY_PAGE_UP}, {"PageDown", SIM_KEY_PAGE_DOWN},
        {"Up", SIM_KEY_UP}, {"Down", SIM_KEY_DOWN}, {"Left", SIM_KEY_LEFT},
        {"Right", SIM_KEY_RIGHT}, {"CapsLock", SIM_KEY_CAPS_LOCK}, {"Numlock", SIM_KEY_NUM_LOCK},
        {"Left Alt", SIM_KEY_ALT_L}, {"Right Alt", SIM_KEY_ALT_R}, {"Left Ctrl", SIM_KEY_CTRL_L},
        {"Right Ctrl", SIM_KEY_CTRL_R}, {"Left Shift", SIM_KEY_SHIFT_L},
        {"Right Shift", SIM_KEY_SHIFT_R}, {"Left GUI", SIM_KEY_WIN_L},
        {"Right GUI", SIM_KEY_WIN_R}, {"Menu", SIM_KEY_MENU}, {"Keypad +", SIM_KEY_KP_ADD},
        {"Keypad -", SIM_KEY_KP_SUBTRACT}, {"Keypad 1", SIM_KEY_KP_END},
        {"Keypad 2", SIM_KEY_KP_DOWN}, {"Keypad 3", SIM_KEY_KP_PAGE_DOWN},
        {"Keypad 4", SIM_KEY_KP_LEFT}, {"Keypad 5", SIM_KEY_KP_5}, {"Keypad 6", SIM_KEY_KP_RIGHT},
        {"Keypad 7", SIM_KEY_KP_HOME}, {"Keypad 8", SIM_KEY_KP_UP},
        {"Keypad 9", SIM_KEY_KP_PAGE_UP}, {"Keypad 0", SIM_KEY_KP_INSERT},
        {"Keypad .", SIM_KEY_KP_DELETE}, {"Keypad Enter", SIM_KEY_KP_ENTER},
        {"Keypad *", SIM_KEY_KP_MULTIPLY}, {"Keypad /", SIM_KEY_KP_DIVIDE},
        // Keys without a code.
        {"F13", SIM_KEY_UNKNOWN}, {"Application", SIM_KEY_UNKNOWN},
        {"Keypad =", SIM_KEY_UNKNOWN}, {"Mute", SIM_KEY_UNKNOWN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vid_map_key_named(c.sdl_name), c.key) << c.sdl_name;
}

// Walks through the whole scan code range and collects the codes that come out. This catches a
// code that no host key can produce, which a table of chosen names would miss, and a result that
// is neither below SIM_KEY_COUNT nor SIM_KEY_UNKNOWN.
TEST(VideoKeys, EveryCodeButLeftBackslashComesFromSomeHostKey)
{
    std::set<uint32_t> produced;
    for (int32_t scancode = 0; scancode < VID_SCANCODE_COUNT; ++scancode) {
        uint32_t key = vid_map_key_of_scancode(scancode);
        EXPECT_TRUE(key < SIM_KEY_COUNT || key == SIM_KEY_UNKNOWN) << scancode;
        produced.insert(key);
    }
    EXPECT_EQ(produced.count(SIM_KEY_LEFT_BACKSLASH), 0u);
    // A set holds a value at most once, so a count of 1 means that the code is reachable, not that
    // a single host key produces it.
    for (uint32_t key = 0; key < SIM_KEY_COUNT; ++key)
        if (key != SIM_KEY_LEFT_BACKSLASH)
            EXPECT_EQ(produced.count(key), 1u) << vid_key_name(key);
}

// ---------------------------------------------------------------------------
// The bell and the screenshot name

TEST(VideoBeep, ToneIsFourTenthsOfASecondOfA330HzSine)
{
    static VID_BEEP beep;
    vid_beep_build(&beep);
    // 0.4 s at 11025 samples per second is 4410 samples.
    EXPECT_EQ(beep.sample_count, 4410);
    EXPECT_EQ(beep.samples[0], 0);
    // A quarter period of 330 Hz at 11025 samples/s is 8.35 samples.
    EXPECT_EQ(beep.samples[1], static_cast<int16_t>(20000 * sin(M_PI * 660 / 11025)));
    // One period is 11025 / 330 = 33.4 samples, so the first 34 contain the positive peak. The
    // sample nearest to it is number 8, with 20000 * sin(8 * 0.188) or about 19956, which is why
    // the limit lies a little below the amplitude of 20000.
    int16_t peak = 0;
    for (int i = 0; i < 34; ++i)
        peak = std::max(peak, beep.samples[i]);
    EXPECT_GT(peak, 19900);
}

// The position field is the playback state: building the tone leaves it where nothing is played,
// setting it to 0 starts the tone, and each fill that plays something moves it on. A buffer of
// 4096 bytes takes 2048 samples of 16 bits, so the 4410 samples need three fills.
TEST(VideoBeep, FillPlaysTheToneOnceThenSilence)
{
    static VID_BEEP beep;
    vid_beep_build(&beep);
    // Filled with a value other than zero, so that the zeros checked below must have been written
    // by vid_beep_fill.
    std::vector<uint8_t> buffer(4096, 0xAA);
    // Not started: nothing to play.
    EXPECT_FALSE(vid_beep_fill(&beep, buffer.data(), 4096));
    // Even when it returns false the fill writes silence, so stale bytes in the buffer are not
    // left to be played.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[4095], 0);

    beep.position = 0;
    ASSERT_TRUE(vid_beep_fill(&beep, buffer.data(), 4096));
    EXPECT_EQ(beep.position, 2048);
    EXPECT_EQ(memcmp(buffer.data(), beep.samples, 4096), 0);
    ASSERT_TRUE(vid_beep_fill(&beep, buffer.data(), 4096));
    EXPECT_EQ(beep.position, 4096);
    // The last 314 samples, then zeros.
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    ASSERT_TRUE(vid_beep_fill(&beep, buffer.data(), 4096));
    // The position stops at the sample count and does not advance by a full buffer. 4410 - 4096
    // leaves 314 samples, which are the 628 bytes compared below.
    EXPECT_EQ(beep.position, 4410);
    EXPECT_EQ(memcmp(buffer.data(), beep.samples + 4096, 628), 0);
    for (size_t i = 628; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    // The fill that played the last samples still returned true; only the one after it reports the
    // end.
    EXPECT_FALSE(vid_beep_fill(&beep, buffer.data(), 4096));
}

// Only the very end of the name counts, in upper or lower case. Another extension is kept and gets
// .bmp added, as in shot.png.bmp, and a dot in a directory name does not pass for an extension.
TEST(VideoScreenshot, BmpExtensionIsAddedUnlessPresent)
{
    struct Case {
        const char *given, *used;
    };
    const Case cases[] = {
        {"shot", "shot.bmp"},         {"shot.bmp", "shot.bmp"},
        {"shot.BMP", "shot.BMP"},     {"shot.Bmp", "shot.Bmp"},
        {"shot.png", "shot.png.bmp"}, {"shot.bmpx", "shot.bmpx.bmp"},
        {"dir/a.b/shot", "dir/a.b/shot.bmp"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vid_screenshot_file_name(c.given), c.used) << c.given;
}

// ---------------------------------------------------------------------------
// Through the window (SDL's dummy video driver)

DEBTAB video_debug_table[] = {
    {"VMOUSE", VMOUSE, "Video Mouse"},
    {"VCURSOR", VCURSOR, "Video Cursor"},
    {"VKEY", VKEY, "Video Key"},
    {"VVIDEO", VVIDEO, "Video Video"},
    {nullptr, 0, nullptr},
};
UNIT video_unit[1] = {};
// The name VT is part of the window title that the xdotool command further down searches for. The
// debug mask starts at zero and is set only while start_debug is in effect.
DEVICE video_dev = {
    .name = "VT", .units = video_unit, .unit_count = 1, .addr_radix = 16, .addr_width = 32,
    .addr_step = 1, .data_radix = 16, .data_width = 32, .flags = DEVF_DEBUG,
    .debug_table = video_debug_table,
};

// Fixture for tests that talk to the window's thread. Injected input and drawing requests are
// handled on that thread, so a test calls sync before it looks at their effect. Each test opens
// the window itself, and TearDown closes it.
class VideoWindow : public testing::Test {
protected:
    void SetUp() override
    {
        null_output = fopen("/dev/null", "w");
        ASSERT_NE(null_output, nullptr);
        // Keys are queued for the machine only while this flag is set. Tests that act as if at the
        // command prompt clear it themselves.
        simulation_running = true;
    }
    void TearDown() override
    {
        // Closing also succeeds when the test has already closed the window or never opened one.
        // It comes before stop_debug so that debug lines written during the close still find their
        // file open.
        EXPECT_EQ(vid_close(), SCPE_OK);
        simulation_running = false;
        stop_debug();
        fclose(null_output);
    }

    // Also used while a window is open: vid_open then succeeds again and vid_active stays at 1.
    // With VID_FLAG_CAPTURE the mouse is captured by a click of the left button.
    void open(int32_t width, int32_t height, int32_t flags = 0)
    {
        ASSERT_EQ(vid_open(&video_dev, width, height, flags), SCPE_OK);
        ASSERT_EQ(vid_active.load(), 1);
    }

    // Every event posted before has been handled once this returns: the
    // window's thread answers SHOW VIDEO in the order of its queue.
    void sync()
    {
        // The text itself is of no interest and goes to null_output; what matters is that the call
        // returns only after the window's thread has answered.
        ASSERT_EQ(vid_show(null_output, nullptr, 0, nullptr), SCPE_OK);
    }

    // Also lets the window system's own answers (pointer motion after a
    // warp) arrive.
    void settle()
    {
        // The first sync makes sure that the requested warps have been carried out, the pause
        // gives the window system time to answer them, and the second sync waits until those
        // answers have been handled.
        sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        sync();
    }

    // Collects the text through the global output_capture, which points to a local string here and
    // so must be reset before the function returns.
    std::string show_video()
    {
        std::string text;
        output_capture = &text;
        EXPECT_EQ(vid_show(null_output, nullptr, 0, nullptr), SCPE_OK);
        output_capture = nullptr;
        return text;
    }

    // Empties the key ring until the poll reports something other than SCPE_OK. Call sync first,
    // or keys still on their way to the ring are missed and turn up in a later call.
    std::vector<VID_KEY_EVENT> take_keys()
    {
        std::vector<VID_KEY_EVENT> keys;
        VID_KEY_EVENT ev;
        while (vid_poll_kbd(&ev) == SCPE_OK)
            keys.push_back(ev);
        return keys;
    }

    // The counterpart of take_keys for the mouse. It is also used to throw away events that a test
    // does not want to see.
    std::vector<VID_MOUSE_EVENT> take_mouse()
    {
        std::vector<VID_MOUSE_EVENT> events;
        VID_MOUSE_EVENT ev;
        while (vid_poll_mouse(&ev) == SCPE_OK)
            events.push_back(ev);
        return events;
    }

    // A visible host cursor; false when the video driver has no cursors
    // (SDL's dummy driver), which the tests under a real X server have.
    bool visible_cursor()
    {
        uint8_t data[32] = {}, mask[32] = {};
        mask[0] = 0x80;
        EXPECT_EQ(vid_set_cursor(1, data, mask), SCPE_OK);
        // The cursor is applied on the window's thread, so its visibility can be read only after
        // that thread has caught up.
        sync();
        return vid_test_cursor_visible() == 1;
    }

    // Debug lines of the library go to a file while this is on.
    void start_debug(uint32_t mask)
    {
        debug_file = tmpfile();
        ASSERT_NE(debug_file, nullptr);
        debug_stream = debug_file;
        video_dev.debug_mask = mask;
    }
    // Returns everything logged since start_debug, not just what is new. A test must therefore
    // check that a line is absent before it triggers that line. Reading on to the end of the file
    // lets later debug lines be appended.
    std::string debug_text()
    {
        // Two buffers lie between the library and the file: first the debug output's own, then
        // that of the C stream.
        dbg_flush();
        fflush(debug_file);
        std::string text;
        rewind(debug_file);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, debug_file)) > 0)
            text.append(buffer, n);
        return text;
    }
    // Does nothing if debugging was not started, so TearDown can call it after any test. The
    // pending lines are flushed and the stream detached before the file is closed; otherwise a
    // later line would be written to a closed file.
    void stop_debug()
    {
        if (!debug_file)
            return;
        dbg_flush();
        debug_stream = nullptr;
        video_dev.debug_mask = 0;
        fclose(debug_file);
        debug_file = nullptr;
    }

    FILE *null_output = nullptr;
    FILE *debug_file = nullptr;
};

// The second open succeeds without resizing, so the text still says 64 by 48. Only after a close
// does a new size take effect, and the first close already ends the window although it was opened
// twice.
TEST_F(VideoWindow, OpenTwiceKeepsTheFirstSizeAndCloseTwiceSucceeds)
{
    EXPECT_EQ(show_video().find("Currently Active Video Window"), std::string::npos);
    open(64, 48);
    open(100, 90);
    std::string text = show_video();
    EXPECT_NE(text.find("Video support using SDL: SDL Version "), std::string::npos) << text;
    EXPECT_NE(text.find("  SDL Events being processed on the main process thread\n"),
              std::string::npos);
    EXPECT_NE(text.find("  Currently Active Video Window: (64 by 48 pixels)\n"),
              std::string::npos) << text;
    // main sets this variable before any test runs, so getenv does not return null here.
    EXPECT_NE(text.find(std::string("  SDL Video Driver: ") + getenv("SDL_VIDEODRIVER") + "\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("  Currently Active Renderer: software\n"), std::string::npos) << text;
    EXPECT_NE(text.find("      SDL_RENDER_DRIVER = software\n"), std::string::npos) << text;
    EXPECT_EQ(vid_close(), SCPE_OK);
    EXPECT_EQ(vid_active.load(), 0);
    EXPECT_EQ(vid_close(), SCPE_OK);
    EXPECT_EQ(show_video().find("Currently Active Video Window"), std::string::npos);
    // A window opens again after it closed, with its new size.
    open(32, 16, VID_FLAG_CAPTURE);
    text = show_video();
    EXPECT_NE(text.find("(32 by 16 pixels)\n  ReleaseKey=Ctrl-Right-Shift\n"), std::string::npos)
        << text;
}

// Keys typed while the simulation is stopped are discarded, not kept for later. Once it runs,
// three presses without a release arrive as one DOWN and two REPEAT events. F13 has no code but is
// still delivered, as SIM_KEY_UNKNOWN.
TEST_F(VideoWindow, KeysReachTheRingOnlyWhileTheSimulationRuns)
{
    open(64, 48);
    simulation_running = false;
    ASSERT_TRUE(vid_inject_key("A", true));
    ASSERT_TRUE(vid_inject_key("A", false));
    // Both events must be handled while the flag is still false; without this wait they could be
    // handled after it is set below.
    sync();
    EXPECT_TRUE(take_keys().empty());

    simulation_running = true;
    for (const char *name : {"A", "A", "A"})
        ASSERT_TRUE(vid_inject_key(name, true));
    ASSERT_TRUE(vid_inject_key("A", false));
    ASSERT_TRUE(vid_inject_key("F13", true));
    sync();
    std::vector<VID_KEY_EVENT> keys = take_keys();
    ASSERT_EQ(keys.size(), 5u);
    const uint32_t states[] = {SIM_KEYPRESS_DOWN, SIM_KEYPRESS_REPEAT, SIM_KEYPRESS_REPEAT,
                               SIM_KEYPRESS_UP};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(keys[i].key, SIM_KEY_A);
        EXPECT_EQ(keys[i].state, states[i]) << i;
    }
    EXPECT_EQ(keys[4].key, SIM_KEY_UNKNOWN);
    EXPECT_EQ(keys[4].state, SIM_KEYPRESS_DOWN);
}

// Nothing is polled until 21 keys have been sent, so the ring fills up. The injection of the last
// key still returns true: that tells only that the event was posted, not that the ring had room
// for it.
TEST_F(VideoWindow, TwentyFirstKeyIsDroppedAndTheFirstTwentyArriveInOrder)
{
    open(64, 48);
    const char *names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11",
                           "F12", "0", "1", "2", "3", "4", "5", "6", "7", "8"};
    for (const char *name : names)
        ASSERT_TRUE(vid_inject_key(name, true));
    sync();
    std::vector<VID_KEY_EVENT> keys = take_keys();
    ASSERT_EQ(keys.size(), 20u);
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(keys[i].key, vid_map_key_named(names[i])) << i;
    // The ring takes events again once polled.
    ASSERT_TRUE(vid_inject_key("8", true));
    sync();
    keys = take_keys();
    ASSERT_EQ(keys.size(), 1u);
    // Only the code is compared. Key 8 was pressed before and not released, so its state need not
    // be that of a first press.
    EXPECT_EQ(keys[0].key, SIM_KEY_8);
}

// Without a visible cursor the motion to (20, 10) leaves no event, but presses and releases do,
// with the pointer's position and no relative movement. The button states carry over: when the
// left button is released, the right one is still reported as down.
TEST_F(VideoWindow, InvisibleCursorIgnoresMotionButQueuesButtons)
{
    open(64, 48);
    ASSERT_EQ(vid_test_cursor_visible(), 0);
    ASSERT_TRUE(vid_inject_mouse_motion(20, 10, 3, 3, 0));
    ASSERT_TRUE(vid_inject_mouse_button(1, true, 20, 10));
    ASSERT_TRUE(vid_inject_mouse_button(3, true, 21, 11));
    ASSERT_TRUE(vid_inject_mouse_button(1, false, 22, 12));
    sync();
    std::vector<VID_MOUSE_EVENT> events = take_mouse();
    ASSERT_EQ(events.size(), 3u);
    const int32_t expected[3][7] = {
        {0, 0, 20, 10, 1, 0, 0},
        {0, 0, 21, 11, 1, 0, 1},
        {0, 0, 22, 12, 0, 0, 1},
    };
    for (size_t i = 0; i < 3; ++i) {
        const VID_MOUSE_EVENT &e = events[i];
        // Same order of fields as in the rows of expected, so that a failure can name the field by
        // its index.
        const int32_t got[7] = {e.x_rel, e.y_rel, e.x_pos, e.y_pos,
                                e.b1_state, e.b2_state, e.b3_state};
        for (int f = 0; f < 7; ++f)
            EXPECT_EQ(got[f], expected[i][f]) << "event " << i << " field " << f;
    }
}

// Relative motion is measured from the machine's cursor, not taken from the host. With the cursor
// at (10, 10) a pointer at (15, 12) gives (5, 2), although the host claims (99, 99).
TEST_F(VideoWindow, MotionCountsFromTheCursorAndFollowsItsMoves)
{
    open(64, 48);
    if (!visible_cursor())
        GTEST_SKIP() << "no host cursors in this video driver";
    vid_set_cursor_position(10, 10);
    // A real window system answers the warps with pointer motion of its own.
    settle();
    // Discards motion caused by placing the cursor, so that the next poll returns the injected
    // event.
    take_mouse();
    ASSERT_TRUE(vid_inject_mouse_motion(15, 12, 99, 99, 0));
    sync();
    VID_MOUSE_EVENT ev;
    ASSERT_EQ(vid_poll_mouse(&ev), SCPE_OK);
    EXPECT_EQ(ev.x_rel, 5);
    EXPECT_EQ(ev.y_rel, 2);
    EXPECT_EQ(ev.x_pos, 15);
    EXPECT_EQ(ev.y_pos, 12);

    // Queued motion is re-based when the machine moves its cursor meanwhile.
    ASSERT_TRUE(vid_inject_mouse_motion(30, 5, 0, 0, VID_BUTTON_LEFT_MASK));
    sync();
    vid_set_cursor_position(20, 20);
    ASSERT_EQ(vid_poll_mouse(&ev), SCPE_OK);
    // The event was queued as 20 to the right of the old cursor at 10. The move to 20 takes off
    // 10, which leaves 10, the distance from 20 to 30. In the same way y becomes 5 - 20 = -15.
    EXPECT_EQ(ev.x_rel, 30 - 10 + (10 - 20));
    EXPECT_EQ(ev.y_rel, 5 - 10 + (10 - 20));
    EXPECT_EQ(ev.b1_state, 1);
    // Pointer motion that the warp to the cursor causes is no motion at all.
    settle();
    // The loop may run zero times, since a driver need not answer a warp with motion. If events do
    // come, they must lie on the cursor and carry no movement.
    for (const VID_MOUSE_EVENT &warped : take_mouse()) {
        EXPECT_EQ(warped.x_rel, 0);
        EXPECT_EQ(warped.y_rel, 0);
        EXPECT_EQ(warped.x_pos, 20);
        EXPECT_EQ(warped.y_pos, 20);
    }
}

// Tells from the debug lines whether a warp was requested. Logging starts only after the first
// move has been handled, so that its lines cannot be taken for those of the repeated call.
TEST_F(VideoWindow, CursorPositionWarpsOnlyWhenItChanges)
{
    open(64, 48);
    if (!visible_cursor())
        GTEST_SKIP() << "no host cursors in this video driver";
    vid_set_cursor_position(7, 9);
    sync();
    start_debug(VCURSOR | VVIDEO);
    vid_set_cursor_position(7, 9);
    sync();
    EXPECT_EQ(debug_text().find("vid_set_cursor_position"), std::string::npos) << debug_text();
    EXPECT_EQ(debug_text().find("Mouse Warp Event"), std::string::npos);
    vid_set_cursor_position(8, 9);
    sync();
    std::string text = debug_text();
    EXPECT_NE(text.find("vid_set_cursor_position(8, 9) - Cursor position changed"),
              std::string::npos) << text;
    EXPECT_NE(text.find("vid_set_cursor_position() - Warp Queued"), std::string::npos);
    EXPECT_NE(text.find("Mouse Warp Event: Warp to: (8,9)"), std::string::npos) << text;
}

// Before the capture, motion and the other buttons are swallowed. The left click that starts the
// capture is not passed on either, so the machine sees the later release without a press before
// it.
TEST_F(VideoWindow, CapturedModeWaitsForTheLeftButton)
{
    open(64, 48, VID_FLAG_CAPTURE);
    ASSERT_EQ(vid_test_cursor_visible(), 1);
    testing::internal::CaptureStdout();   // the dummy driver has no relative mode
    ASSERT_TRUE(vid_inject_mouse_motion(5, 5, 5, 5, 0));
    ASSERT_TRUE(vid_inject_mouse_button(2, true, 5, 5));
    ASSERT_TRUE(vid_inject_mouse_button(3, true, 5, 5));
    sync();
    EXPECT_EQ(vid_test_mouse_captured(), 0);
    ASSERT_TRUE(vid_inject_mouse_button(1, true, 5, 5));
    sync();
    EXPECT_EQ(vid_test_mouse_captured(), 1);
    EXPECT_TRUE(take_mouse().empty());
    // Once captured, motion is the host's own relative motion.
    ASSERT_TRUE(vid_inject_mouse_motion(40, 40, -3, 4, 0));
    ASSERT_TRUE(vid_inject_mouse_button(1, false, 40, 40));
    sync();
    testing::internal::GetCapturedStdout();
    std::vector<VID_MOUSE_EVENT> events = take_mouse();
    ASSERT_EQ(events.size(), 2u);
    // The host's relative values are used as they are; the pointer's position (40, 40) plays no
    // part in the movement.
    EXPECT_EQ(events[0].x_rel, -3);
    EXPECT_EQ(events[0].y_rel, 4);
    EXPECT_EQ(events[1].b1_state, 0);
    EXPECT_EQ(events[1].x_rel, 0);
}

// Injected events would not change SDL's own keyboard state, which decides about the release, so
// this test needs real key presses and runs only with the x11 driver.
TEST_F(VideoWindow, CtrlRightShiftReleasesTheCapturedMouse)
{
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (strcmp(driver, "x11") != 0)
        GTEST_SKIP() << "needs real key presses (the run under Xvfb)";
    open(64, 48, VID_FLAG_CAPTURE);
    ASSERT_TRUE(vid_inject_mouse_button(1, true, 5, 5));
    sync();
    ASSERT_EQ(vid_test_mouse_captured(), 1);
    // Keys pressed through the X server, so that SDL's keyboard state holds
    // them.  Control alone keeps the capture; Right Shift with it ends it.
    const std::string xdotool =
        "xdotool search --sync --name '^Test Machine - VT' windowfocus --sync ";
    // The command finds the window by its title and waits until it has the focus, because the X
    // server sends keys to the focused window. The key action is appended to the same command
    // line.
    ASSERT_EQ(system((xdotool + "keydown Control_L").c_str()), 0);
    settle();
    EXPECT_EQ(vid_test_mouse_captured(), 1);
    ASSERT_EQ(system((xdotool + "keydown Shift_R").c_str()), 0);
    settle();
    EXPECT_EQ(vid_test_mouse_captured(), 0);
    // The X server keeps the keys down after xdotool has ended. Without this release they would
    // still be held in later tests.
    ASSERT_EQ(system((xdotool + "keyup Shift_R keyup Control_L").c_str()), 0);
    settle();
    std::vector<VID_KEY_EVENT> keys = take_keys();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].key, SIM_KEY_CTRL_L);   // keys still reach the machine
}

// A changed position normally leaves a debug line, as CursorPositionWarpsOnlyWhenItChanges shows.
// While the mouse is captured there must be none, even though (30, 31) is a new position.
TEST_F(VideoWindow, PositionIsIgnoredInCapturedMode)
{
    open(64, 48, VID_FLAG_CAPTURE);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(vid_inject_mouse_button(1, true, 5, 5));
    sync();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(vid_test_mouse_captured(), 1);
    start_debug(VCURSOR | VVIDEO);
    vid_set_cursor_position(30, 31);
    sync();
    EXPECT_EQ(debug_text().find("vid_set_cursor_position"), std::string::npos) << debug_text();
}

TEST_F(VideoWindow, ScreenshotSavesTheDrawnPicture)
{
    simulation_running = false;   // SCREENSHOT is typed at the prompt
    char dir_template[] = "/tmp/tavi-video-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    open(16, 8);
    // The red part is the pixel's index, from 0 to 127, so no two pixels are equal and a swapped
    // row or column shows up.
    std::vector<uint32_t> pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = vid_map_rgb(static_cast<uint8_t>(i), 0x40, 0x80);
    vid_draw(0, 0, 16, 8, pixels.data());
    vid_refresh();

    CommandResult saved = run_command(("SCREENSHOT " + dir + "/shot").c_str());
    EXPECT_EQ(saved.status, SCPE_OK);
    EXPECT_EQ(saved.output, "Screenshot saved to " + dir + "/shot.bmp\n");
    struct stat info;
    ASSERT_EQ(stat((dir + "/shot.bmp").c_str(), &info), 0);
    FILE *bmp = fopen((dir + "/shot.bmp").c_str(), "rb");
    ASSERT_NE(bmp, nullptr);
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), bmp), bytes.size());
    fclose(bmp);
    // Reads a 32-bit number stored with its lowest byte first, as the BMP format does. In the
    // header, offset 10 holds the start of the pixel data, 18 the width and 22 the height.
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     bytes[at + 3] << 24);
    };
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(word(18), 16u);
    EXPECT_EQ(word(22), 8u);   // bottom-up rows
    uint32_t offset = word(10);
    // 16 by 8 pixels of 4 bytes make 512 bytes after the header; rows of 64 bytes need no padding.
    ASSERT_EQ(bytes.size(), offset + 16u * 8u * 4u);
    // Top-left pixel is the last row's first one in the file.
    EXPECT_EQ(word(offset + 7 * 16 * 4) & 0xFFFFFF, pixels[0] & 0xFFFFFF);
    // The first row in the file is the bottom row of the picture, so its last pixel is number 7 *
    // 16 + 15 = 127. The mask leaves out the fourth byte, which is not part of the colour.
    EXPECT_EQ(word(offset + 15 * 4) & 0xFFFFFF, pixels[7 * 16 + 15] & 0xFFFFFF);

    // A name whose extension is bmp in any case is used as given.
    saved = run_command(("SCREENSHOT " + dir + "/Upper.BMP").c_str());
    EXPECT_EQ(saved.output, "Screenshot saved to " + dir + "/Upper.BMP\n");
    // An unwritable place fails with the message printed.
    saved = run_command(("SCREENSHOT " + dir + "/missing/shot").c_str());
    EXPECT_EQ(saved.status, SCPE_IOERR | SCPE_REPORTED);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the message and leaves the system's reason after it open.
    EXPECT_EQ(saved.output.rfind("Error saving screenshot to " + dir + "/missing/shot.bmp: ", 0),
              0u) << saved.output;
    std::string cleanup = "rm -rf " + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST_F(VideoWindow, ScreenshotWithoutAWindowFails)
{
    simulation_running = false;
    CommandResult result = run_command("SCREENSHOT /tmp/never");
    EXPECT_EQ(result.status, SCPE_UDIS | SCPE_REPORTED);
    EXPECT_EQ(result.status, 0x4000005A);
    EXPECT_EQ(result.output, "No video display is active\n");
    // A missing file name is reported as a bad argument, even though there is no window either.
    EXPECT_EQ(command_status("SCREENSHOT"), SCPE_ARG);
}

// Closes the window right after posting draws, a cursor and a refresh, without a sync, so that the
// close can overtake work still waiting. Several rounds also check that leftovers of one window do
// not disturb the opening of the next.
TEST_F(VideoWindow, CloseWithWorkStillQueuedNeitherHangsNorLosesLaterRequests)
{
    std::vector<uint32_t> line(64, 0xFFFFFFFF);
    uint8_t data[32] = {}, mask[32] = {};
    for (int round = 0; round < 5; ++round) {
        open(64, 48);
        for (int i = 0; i < 30; ++i)
            vid_draw(0, i, 64, 1, line.data());
        vid_set_cursor(1, data, mask);
        vid_refresh();
        ASSERT_EQ(vid_close(), SCPE_OK);
    }
    // Left-over events reached the process loop and were dropped there.
    sync();
    EXPECT_EQ(show_video().find("Currently Active Video Window"), std::string::npos);
}

// No window is opened here, so the bell must work without one. The lower limit of 500 ms is longer
// than the tone of 400 ms, so the call does not return while it is still sounding. The upper limit
// leaves room for a slow machine.
TEST_F(VideoWindow, BeepReturnsAfterHalfASecond)
{
    auto start = std::chrono::steady_clock::now();
    vid_beep();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 500);
    EXPECT_LT(ms, 2000);
    // The window's side is still there after it.
    sync();
}

}   // namespace

static int run_tests(int argc, char *argv[])
{
    // Set here and not in main, because vid_process_main runs this function on a thread of its
    // own, and that is the one that acts as the simulator's.
    simulator_thread = pthread_self();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

int main(int argc, char *argv[])
{
    // Headless whatever the environment: no window system (unless a test run
    // names one, as the run under Xvfb does), no sound device.
    const char *driver = getenv("TAVI_TEST_VIDEODRIVER");
    // An empty variable counts as not set. The last argument makes setenv replace an inherited
    // value. Both variables have to be in place before vid_process_main, since SDL reads them when
    // it starts its drivers.
    setenv("SDL_VIDEODRIVER", driver && *driver ? driver : "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return vid_process_main(argc, argv, run_tests);
}
