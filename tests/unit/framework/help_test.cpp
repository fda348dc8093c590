// The structured help (parser, topic matching, flat and interactive
// display), the framework's help document with the locators that point into
// it, and HELP over the stand-in machine's devices.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/scp_help.h"
#include "framework/sim_break.h"
#include "framework/sim_output.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/test_machine.h"

namespace {

// What a routine writes to a stream, read back from a temporary file.
template <typename F>
std::string written_by(F write)
{
    // The stream is open for both writing and reading. The rewind between the two is required by C
    // when switching direction, and closing the stream deletes the file.
    FILE *f = tmpfile();
    write(f);
    std::string text;
    rewind(f);
    // c is an int, so that EOF stays distinct from every byte value that fgetc can return.
    for (int c; (c = fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    fclose(f);
    return text;
}

// A file holding the given text, positioned at its start.
FILE *input_of(const char *text)
{
    // The caller owns the stream and closes it. Without the rewind the first read would start at
    // the end of the text.
    FILE *f = tmpfile();
    fputs(text, f);
    rewind(f);
    return f;
}

// Flat display of a document without topic words (console decides the
// header's second line).
std::string flat(const char *doc, const std::vector<const char *> &params = {},
                 const char *words = "", DEVICE *dev = nullptr)
{
    // Null and 0 stand where the interactive helper further down passes its answer stream and 1.
    // With a device its first unit goes along; without one the title is TEST MACHINE.
    return written_by([&](FILE *f) {
        help_structured_with(f, dev, dev ? dev->units : nullptr, HELP_FLAT, doc, words, params,
                             nullptr, 0);
    });
}

std::string header(const char *title)
{
    // The second line depends on whether the console is interactive, so the expected text is built
    // from the same condition and the tests pass both at a terminal and in a batch run.
    return std::string(title) + (console_is_interactive()
                                     ? " help.\nThis help is also available in hierarchical form.\n"
                                     : " help.\n");
}

// ---------------------------------------------------------------------------
// Parser

TEST(HelpParser, LevelsLabelsAndIndentation)
{
    // The parser puts a root topic of its own, labelled 1, above the document, so the first level
    // 1 heading becomes 1.1. Text is indented by 4 columns plus 4 for each plus sign, whatever the
    // topic's level: "++  plus two" gets 4 + 8 = 12, and the blanks after the signs are dropped.
    // Lines starting with a semicolon leave no trace.
    HELP_PARSE_ERROR error;
    auto top = help_parse(nullptr, nullptr, 0,
                          "1 One\n"
                          " one text\n"
                          "2 Deeper\n"
                          "+plus one\n"
                          "++  plus two\n"
                          "; a comment\n"
                          "2 Second\n"
                          "1 Two\n",
                          {}, &error);
    ASSERT_TRUE(top) << error.message;
    EXPECT_EQ(top->title, "TEST MACHINE");
    EXPECT_EQ(top->label, "1");
    ASSERT_EQ(top->children.size(), 2u);
    const help_topic *one = top->children[0].get();
    EXPECT_EQ(one->label, "1.1");
    EXPECT_EQ(one->text, "    one text\n");
    ASSERT_EQ(one->children.size(), 2u);
    EXPECT_EQ(one->children[0]->label, "1.1.1");
    EXPECT_EQ(one->children[0]->text, "        plus one\n            plus two\n");
    EXPECT_EQ(one->children[1]->label, "1.1.2");
    EXPECT_EQ(top->children[1]->label, "1.2");
    EXPECT_EQ(top->children[1]->level, 1u);
}

TEST(HelpParser, TwoDigitLevelsAreOneNumber)
{
    // Builds a chain of ten headings, each one level below the last, so that the first child of
    // each topic leads down to L10.
    std::string doc;
    for (int level = 1; level <= 10; ++level)
        doc += std::to_string(level) + " L" + std::to_string(level) + "\n";
    HELP_PARSE_ERROR error;
    auto top = help_parse(nullptr, nullptr, 0, doc.c_str(), {}, &error);
    ASSERT_TRUE(top) << error.message;
    const help_topic *t = top.get();
    while (!t->children.empty())
        t = t->children[0].get();
    EXPECT_EQ(t->title, "L10");
    EXPECT_EQ(t->level, 10u);
    // Eleven numbers for level 10: one for the root and one for each level below it.
    EXPECT_EQ(t->label, "1.1.1.1.1.1.1.1.1.1.1");

    // Read as ten, not as level 1 followed by a 0.
    EXPECT_FALSE(help_parse(nullptr, nullptr, 0, "1 A\n10 J\n", {}, &error));
    EXPECT_STREQ(error.message, "Level not contiguous");
}

TEST(HelpParser, Escapes)
{
    // Parameters count from 1, so %1s is "a\nb" and %2s is "x". %U gives RZ3 because unit 3 is
    // passed. A line break inside a parameter starts a new line at the indentation of the line
    // that holds the escape, which puts b in column 4 under "list:".
    HELP_PARSE_ERROR error;
    auto top = help_parse(&test_rz_dev, &test_rz_dev.units[3], 0,
                          "1 T\n"
                          " %% %+ %D %S %U\n"
                          " list: %1s\n"
                          "+%2s end\n",
                          {"a\nb", "x"}, &error);
    ASSERT_TRUE(top) << error.message;
    EXPECT_EQ(top->title, "RZ");
    EXPECT_EQ(top->children[0]->text,
              "    % + RZ Test Machine RZ3\n"
              "    list: a\n"
              "    b\n"
              "        x end\n");
}

TEST(HelpParser, FurtherBlocksContinueTheTree)
{
    // A block named by %H is parsed after the current block has ended, not at the point of the
    // escape: Before comes first in the tree although %1H stands above it. The second block starts
    // at level 3 and is still contiguous, because FromBlock from the first block is then the
    // latest level 2 topic.
    HELP_PARSE_ERROR error;
    auto top = help_parse(nullptr, nullptr, 0,
                          "1 Top\n"
                          " %1H%2H\n"
                          "2 Before\n",
                          {"2 FromBlock\n block text\n", "3 Nested\n"}, &error);
    ASSERT_TRUE(top) << error.message;
    const help_topic *t = top->children[0].get();
    ASSERT_EQ(t->children.size(), 2u);
    // The two %H escapes yield no text, which leaves the line with just its indentation.
    EXPECT_EQ(t->text, "    \n");
    EXPECT_EQ(t->children[0]->title, "Before");
    EXPECT_EQ(t->children[1]->title, "FromBlock");
    EXPECT_EQ(t->children[1]->text, "    block text\n");
    ASSERT_EQ(t->children[1]->children.size(), 1u);
    EXPECT_EQ(t->children[1]->children[0]->label, "1.1.2.1");
}

TEST(HelpParser, ConditionalTopics)
{
    // ?1 ties a topic to parameter 1. When the parameter is false, the heading, its text and the
    // deeper topic Below all go, and the next heading at the same level is kept. An empty or null
    // parameter counts as false.
    const char *doc = "1 Top\n"
                      "2 ?1 Maybe\n"
                      " maybe text\n"
                      "3 Below\n"
                      "2 Always\n";
    struct Case {
        const char *param;
        bool shown;
    } cases[] = {{"T", true}, {"true", true}, {"1", true}, {"F", false}, {"0", false},
                 {"", false}, {nullptr, false}};
    for (const Case &c : cases) {
        HELP_PARSE_ERROR error;
        auto top = help_parse(nullptr, nullptr, 0, doc, {c.param}, &error);
        ASSERT_TRUE(top) << error.message;
        const help_topic *t = top->children[0].get();
        SCOPED_TRACE(c.param ? c.param : "(null)");
        ASSERT_EQ(t->children.size(), c.shown ? 2u : 1u);
        // Always is the last child in both outcomes, so this also shows that parsing goes on after
        // a dropped topic.
        EXPECT_EQ(t->children.back()->title, "Always");
        if (c.shown) {
            EXPECT_EQ(t->children[0]->title, "Maybe");
            EXPECT_EQ(t->children[0]->text, "    maybe text\n");
            EXPECT_EQ(t->children[0]->children.size(), 1u);
        }
    }
}

TEST(HelpParser, Errors)
{
    // Blocks and lines count from 1, with the document itself as block 1 and lines starting again
    // in each block. The near text runs from the point of failure to the end of the line, but
    // holds at most 15 characters, hence "bad line here, " without the word long. Parameter
    // numbers 0 and 100 are refused both after ? and in an escape. In the last row a block
    // includes itself, and the limit on blocks ends the recursion with block 100.
    struct Case {
        const char *doc;
        std::vector<const char *> params;
        unsigned block, line;
        const char *message;
        const char *near;
    } cases[] = {
        {"1 Top\n3 Deep\n", {}, 1, 2, "Level not contiguous", "3 Deep"},
        {"0 Zero\n", {}, 1, 1, "Invalid topic heading", "0 Zero"},
        {"1\n", {}, 1, 1, "Missing topic name", ""},
        {"1 Top\n2   \n", {}, 1, 2, "Missing topic name", ""},
        {"1 \r\n", {}, 1, 1, "Null topic name", "\r"},
        {"1 ?0 X\n", {}, 1, 1, "Invalid parameter number", "?0 X"},
        {"1 ?100 X\n", {}, 1, 1, "Invalid parameter number", "?100 X"},
        {"1 ? X\n", {}, 1, 1, "Invalid parameter number", "? X"},
        {"1 ?1\n", {"T"}, 1, 1, "Missing topic name", ""},
        {"1 Top\nText\n", {}, 1, 2, "Unknown line type", "Text"},
        {"1 Top\n\n", {}, 1, 2, "Unknown line type", ""},
        {"1 Top\n 50% off\n", {}, 1, 2, "Invalid escape", "% off"},
        {"1 Top\n %0s\n", {}, 1, 2, "Invalid escape", "%0s"},
        {"1 Top\n %100s\n", {}, 1, 2, "Invalid escape", "%100s"},
        {"1 Top\n %1x\n", {}, 1, 2, "Invalid escape", "%1x"},
        {"1 Top\n end %\n", {}, 1, 2, "Invalid escape", "%"},
        {"1 Top\n %1H\n", {"2 Sub\nbad line here, long\n"}, 2, 2, "Unknown line type",
         "bad line here, "},
        {" %1H\n", {" %1H\n"}, 100, 1, "Too many blocks", "%1H"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        HELP_PARSE_ERROR error;
        // The result must be empty on failure; the details come back through error alone.
        EXPECT_FALSE(help_parse(nullptr, nullptr, 0, c.doc, c.params, &error));
        EXPECT_EQ(error.status, SCPE_ARG);
        EXPECT_EQ(error.block, c.block);
        EXPECT_EQ(error.line, c.line);
        EXPECT_STREQ(error.message, c.message);
        EXPECT_EQ(error.near, c.near);
    }
}

TEST(HelpParser, ErrorMessageAndNothingShown)
{
    sim_status status = SCPE_OK;
    std::string out = written_by([&](FILE *f) {
        status = help_structured_with(f, nullptr, nullptr, HELP_FLAT, "1 Top\n text\n3 Deep\n",
                                      "", {}, nullptr, 0);
    });
    EXPECT_EQ(status, SCPE_ARG);
    EXPECT_EQ(out, "\nHelp was unable to process the help for this device.\n"
                   "Error in block 1 line 3: Level not contiguous\n"
                   "Near '3 Deep' Please contact the device maintainer.\n");
}

// ---------------------------------------------------------------------------
// Topic matching and display

TEST(HelpTopics, Matching)
{
    // A match is the child's position counted from 1; 0 means none, -1 ambiguous and -2 the "*"
    // answer. Underscores stand for blanks in the title and the $ of a generated topic is ignored.
    // A word matches as a prefix, and an exact title gets no preference: SET fits both SET and
    // SETUP and gives -1. GAMMAS is longer than the title and matches nothing.
    HELP_PARSE_ERROR error;
    auto top = help_parse(nullptr, nullptr, 0,
                          "1 Alpha Beta\n1 Alphabet\n1 $Registers\n1 Gamma\n1 SET\n1 SETUP\n", {},
                          &error);
    ASSERT_TRUE(top);
    struct Case {
        const char *word;
        int result;
    } cases[] = {
        {"ALPHA_BETA", 1}, {"ALPHA_B", 1}, {"ALPHA", -1}, {"ALPHABET", 2}, {"REG", 3},
        {"REGISTERS", 3},  {"G", 4},       {"SETU", 6},   {"SET", -1},     {"X", 0},
        {"GAMMAS", 0},     {"*", -2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(help_match_topic(top.get(), c.word), c.result) << c.word;
}

// The titles are chosen for the matching: al finds Alpha alone, while o fits both One and Other.
const char *const sample_doc = "1 Alpha\n"
                               " alpha text\n"
                               "2 One\n"
                               " one text\n"
                               "2 Other\n"
                               " other text\n"
                               "1 Beta\n"
                               " beta text\n";

TEST(HelpDisplay, FlatFromTheTopAndFromATopic)
{
    EXPECT_EQ(flat(sample_doc), header("TEST MACHINE") +
                                    "\n1 TEST MACHINE\n"
                                    "\n1.1 Alpha\n    alpha text\n"
                                    "\n1.1.1 One\n    one text\n"
                                    "\n1.1.2 Other\n    other text\n"
                                    "\n1.2 Beta\n    beta text\n");
    // Words are taken one per level and may be lower case or shortened: alpha leads to 1.1 and oth
    // from there to 1.1.2. Labels keep their place in the whole document even when just a part is
    // shown.
    EXPECT_EQ(flat(sample_doc, {}, "alpha oth"),
              header("TEST MACHINE") + "\n1.1.2 Other\n    other text\n");
    // A word that fits nothing is reported; the display goes on from where
    // the words led.
    EXPECT_EQ(flat(sample_doc, {}, "alpha nosuch one"),
              header("TEST MACHINE") +
                  "\nNOSUCH is not available in Alpha\n"
                  "\n1.1 Alpha\n    alpha text\n"
                  "\n1.1.1 One\n    one text\n"
                  "\n1.1.2 Other\n    other text\n");
    EXPECT_EQ(flat(sample_doc, {}, "alpha o"),
              header("TEST MACHINE") + "\nO is ambiguous in Alpha\n"
                                       "\n1.1 Alpha\n    alpha text\n"
                                       "\n1.1.1 One\n    one text\n"
                                       "\n1.1.2 Other\n    other text\n");
}

// The interactive walk, with the answers from a file and the prompts on
// standard output.
std::string interactive(const char *doc, const char *answers, uint32_t flags = 0,
                        DEVICE *dev = nullptr)
{
    // Each newline in answers ends one reply, and an empty line is the user pressing return. The
    // stream belongs to this function and is closed here.
    FILE *in = input_of(answers);
    testing::internal::CaptureStdout();
    help_structured_with(stdout, dev, nullptr, flags, doc, "", {}, in, 1);
    fflush(stdout);
    fclose(in);
    return testing::internal::GetCapturedStdout();
}

// Titles are padded to the longest of their level and separated by four blanks. Beta is padded to
// the 5 columns of Alpha, hence the blank before the line end; in the next list One gets 2 blanks
// of padding plus 4.
const std::string top_display = "\nTEST MACHINE\n"
                                "\n    Additional information available:\n\n"
                                "    Alpha    Beta \n\n";
const std::string alpha_display = "\nAlpha\n    alpha text\n"
                                  "\n    Additional information available:\n\n"
                                  "    One      Other\n\n";
// A prompt is the path of titles from the root down. A topic without children drops the word
// Subtopic, which is why the tests spell out prompts such as "TEST MACHINE Alpha One ? ".
const char *const top_prompt = "TEST MACHINE Subtopic? ";
const char *const alpha_prompt = "TEST MACHINE Alpha Subtopic? ";
const char *const banner = "TEST MACHINE help.  Type <CR> to exit, HELP for navigation help";

TEST(HelpDisplay, InteractiveWalk)
{
    // The answers in turn: al opens Alpha, o is ambiguous and asks again, one opens One, and xyz
    // is refused because One has nothing below it. The first empty line goes up to Alpha and
    // prints just its prompt; ? shows Alpha again. The next empty line goes up to the top, and the
    // last one leaves help.
    EXPECT_EQ(interactive(sample_doc, "al\no\none\nxyz\n\n?\n\n\n"),
              banner + top_display + top_prompt + alpha_display + alpha_prompt +
                  "O is ambiguous, please type more of the topic name\n" + alpha_prompt +
                  "\nOne\n    one text\n" + "TEST MACHINE Alpha One ? " +
                  "No additional help at this level.\n" + "TEST MACHINE Alpha One ? " +
                  alpha_prompt + alpha_display + alpha_prompt + top_prompt);
}

TEST(HelpDisplay, InteractiveWordsOnOneLineAndTheSpecialAnswers)
{
    std::string navigation =
        "\n    This help command provides hierarchical help.  To see more information,\n"
        "    type an offered subtopic name.  To move back a level, just type <CR>.\n"
        "    To review the current topic/subtopic, type \"?\".\n"
        "    To view all subtopics, type \"*\".\n"
        "    To exit help at any time, type EXIT.\n";
    // Two words on one line go down two levels. Alpha is still displayed on the way, but its
    // prompt is not, because the next word is already there. exit leaves at once from the second
    // level, without passing the prompts above.
    EXPECT_EQ(interactive(sample_doc, "alpha other\nhelp\nnosuch\nexit\n"),
              banner + top_display + top_prompt + alpha_display +
                  "\nOther\n    other text\n" + "TEST MACHINE Alpha Other ? " + navigation +
                  "TEST MACHINE Alpha Other ? " + "No additional help at this level.\n" +
                  "TEST MACHINE Alpha Other ? ");
    // "*" shows everything below flat and moves up; unknown words are
    // refused; the end of the input ends help.
    EXPECT_EQ(interactive(sample_doc, "alpha\n*\nzz\n"),
              banner + top_display + top_prompt + alpha_display + alpha_prompt +
                  "\n1.1 Alpha\n    alpha text\n\n1.1.1 One\n    one text\n"
                  "\n1.1.2 Other\n    other text\n" +
                  top_prompt + "Help for ZZ is not available\n" + top_prompt);
}

TEST(HelpDisplay, OneTopicAndFlatDevices)
{
    // One display without a prompt: the answers are empty and no prompt text is expected. The
    // banner is shortened, and the name in the closing hint has an underscore so that it can be
    // typed as a single word.
    EXPECT_EQ(interactive(sample_doc, "", HELP_ONE_TOPIC),
              std::string("TEST MACHINE help.") + top_display +
                  "To view additional topics, type HELP TEST_MACHINE topicname\n");
    // A device that asks for flat help never prompts.
    static UNIT unit[1] = {};
    static DEVICE flat_dev = {.name = "FLATDEV", .units = unit, .unit_count = 1,
                              .flags = DEVF_FLAT_HELP};
    // The flags argument is 0, so the flat layout comes from DEVF_FLAT_HELP in the device alone.
    // The output equals that of the flat helper even though an answer stream is supplied.
    EXPECT_EQ(interactive("1 Only\n text\n", "never read\n", 0, &flat_dev),
              header("FLATDEV") + "\n1 FLATDEV\n\n1.1 Only\n    text\n");
}

TEST(HelpDisplay, GeneratedTopicsListTheDevice)
{
    // A heading that starts with $ has its body generated from the device's tables, and the $ is
    // dropped from the title. Lines with RZ apply to the device, those with RZn to one of its
    // units.
    EXPECT_EQ(flat("1 $Registers\n1 $Show commands\n", {}, "", &test_rz_dev),
              header("RZ") +
                  "\n1 RZ\n"
                  "\n1.1 Registers\n"
                  "    The RZ device implements these registers:\n\n"
                  "      POS[0:8]   32  position of each unit\n"
                  "\n1.2 Show commands\n"
                  "    show RZ FORMAT                \tSet the format\n"
                  "    show RZ SECRET=arg            \tShow a value\n"
                  "    show RZ DEBUG                 \tDisplays debugging status for device RZ\n"
                  "    show RZn LABEL                \tSet the label\n");
}

// ---------------------------------------------------------------------------
// The framework's document

TEST(FrameworkHelp, ParsesWithTheTopicsInOrder)
{
    HELP_PARSE_ERROR error;
    auto top = help_parse(nullptr, nullptr, 0, framework_help_text, {}, &error);
    ASSERT_TRUE(top) << "block " << error.block << " line " << error.line << ": "
                     << error.message << " near " << error.near;
    // The document has a single level 1 topic, so every command topic is labelled 1.1 followed by
    // its position in the list below.
    ASSERT_EQ(top->children.size(), 1u);
    const help_topic *commands = top->children[0].get();
    EXPECT_EQ(commands->title, "Commands");
    std::vector<std::string> titles;
    for (const auto &t : commands->children)
        titles.push_back(t->title);
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Resetting Devices", "Examining and Changing State",
                          "Evaluating Instructions", "Loading and Saving Programs",
                          "Saving and Restoring State", "Running A Simulated Program",
                          "Stopping The Simulator", "Connecting and Disconnecting Devices",
                          "Controlling Simulator Operating Environment", "Listing Files",
                          "Displaying Files", "Removing Files", "Copying Files", "SET", "SHOW",
                          "HELP", "Altering The Simulated Configuration", "Logical Names",
                          "Executing Command Files", "Exiting The Simulator",
                          "Screenshot Video Window", "Executing System Commands"}));
}

// Every locator of the command tables names exactly one topic per word.
TEST(FrameworkHelp, EveryLocatorFindsItsTopic)
{
    HELP_PARSE_ERROR error;
    auto top = help_parse(nullptr, nullptr, 0, framework_help_text, {}, &error);
    ASSERT_TRUE(top);
    // Collects the locators of all three tables, each of which ends at a row with a null name. The
    // command text is kept with the locator just to name the row when a check fails.
    std::vector<std::pair<std::string, const char *>> locators;
    for (CMDTAB *row = main_command_table; row->name; ++row)
        locators.emplace_back(row->name, row->help);
    for (CMDTAB *row = set_command_table; row->name; ++row)
        locators.emplace_back(std::string("SET ") + row->name, row->help);
    for (SHOWTAB *row = show_command_table; row->name; ++row)
        locators.emplace_back(std::string("SHOW ") + row->name, row->help);
    int checked = 0;
    for (const auto &[command, help] : locators) {
        // A row may have no help text, as the aliases QUIT and BYE do, and then there is nothing
        // to look up.
        if (!help)
            continue;
        // A locator is an asterisk followed by topic words, one for each level below the root.
        ASSERT_EQ(help[0], '*') << command;
        const help_topic *topic = top.get();
        char word[CMD_LINE_SIZE];
        for (const char *p = skip_spaces(help + 1); *p;) {
            p = scan_token(p, word);
            int match = help_match_topic(topic, word);
            // Must stop the test before the next line: 0 for no match and the negative results
            // would index outside the children. Matches count from 1, hence the minus 1 there.
            ASSERT_GT(match, 0) << command << ": " << word << " in " << topic->title;
            topic = topic->children[static_cast<size_t>(match - 1)].get();
        }
        ++checked;
    }
    // Keeps the test from passing with empty tables or with rows that have lost their help, as the
    // loop above would then check little or nothing.
    EXPECT_GT(checked, 80);
}

// ---------------------------------------------------------------------------
// HELP typed as a user types it

class HelpCommand : public testing::Test {
protected:
    // Googletest builds a new fixture for each test, so snapshot_ is constructed before the body
    // runs and put back after it. The Breakpoints test saves and restores its two masks itself.
    void TearDown() override { snapshot_.restore(); }

private:
    MachineSnapshot snapshot_;
};

TEST_F(HelpCommand, CommandListInColumns)
{
    CommandResult r = run_command("HELP");
    EXPECT_EQ(r.status, SCPE_OK);
    const std::string &out = r.output;
    // rfind with position 0 looks at the start of the text alone, so this checks a prefix.
    ASSERT_EQ(out.rfind("Help is available for the following commands:\n\n    ", 0), 0u);
    // Sorted byte-wise, padded to the longest name (SCREENSHOT) plus 5,
    // five to a line; rows without help (QUIT, BYE) are left out.
    EXPECT_NE(out.find("\n    !              ASSERT         ASSIGN         ATTACH         BOOT           \n"
                       "    BREAK          CALL           CAT            CD             CONTINUE       \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("QUIT"), std::string::npos);
    EXPECT_EQ(out.find("BYE"), std::string::npos);
    // The limit follows from the layout: 4 blanks of margin and five columns of 10 + 5 = 15
    // characters make 4 + 75 = 79. A command name longer than SCREENSHOT would widen every column
    // and break it.
    size_t line_start = 0;
    for (size_t nl; (nl = out.find('\n', line_start)) != std::string::npos; line_start = nl + 1)
        EXPECT_LE(nl - line_start, 79u);
}

TEST_F(HelpCommand, CommandTopics)
{
    CommandResult r = run_command("HELP SHIFT");
    EXPECT_EQ(r.status, SCPE_OK);
    // The label is read as root 1, Commands 1.1, the 19th topic below it, and SHIFT as the fifth
    // command there.
    EXPECT_NE(r.output.find("\n1.1.19.5 SHIFT\n    SHIFT moves the arguments"), std::string::npos)
        << r.output;
    // The SET and SHOW keywords have topics of their own.
    r = run_command("HELP SET CONSOLE");
    EXPECT_NE(r.output.find(" Console\n    SET CONSOLE sets"), std::string::npos) << r.output;
    r = run_command("HELP SHOW VERSION");
    EXPECT_NE(r.output.find(" Version\n    SHOW VERSION shows"), std::string::npos) << r.output;
    EXPECT_EQ(command_status("HELP SET NOSUCH"), SCPE_ARG);
    // The rest of the line selects topics further down.
    r = run_command("HELP DO NOSUCH");
    EXPECT_NE(r.output.find("\nNOSUCH is not available in Processing Command Files\n"),
              std::string::npos);
    // HELP's own topic is reached although "HELP" also asks for navigation.
    r = run_command("HELP HELP");
    EXPECT_NE(r.output.find(" HELP\n    HELP shows help:"), std::string::npos) << r.output;
    // An alias without help of its own.
    r = run_command("HELP QUIT");
    // The alias line has to come first in the output, with the topic of EXIT after it.
    EXPECT_EQ(r.output.rfind("QUIT is an alias for the EXIT command:\n", 0), 0u) << r.output;
    EXPECT_NE(r.output.find(" Exiting The Simulator\n"), std::string::npos);
}

TEST_F(HelpCommand, UnknownWords)
{
    CommandResult r = run_command("HELP NOSUCH extra words");
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    // All words are repeated as typed, not just the one that failed. In the DEVICE form below, the
    // message ends with a blank before the line break, and the comparison includes it.
    EXPECT_EQ(r.output, "No HELP available for NOSUCH extra words\n");
    r = run_command("HELP DEVICE NOSUCH");
    EXPECT_EQ(r.output, "No HELP available for DEVICE NOSUCH \n");
    // A digit is not a valid switch letter, so the command fails before any topic is looked up.
    EXPECT_EQ(command_status("HELP -9X"), SCPE_INVSW);
}

TEST_F(HelpCommand, DeviceListings)
{
    // Commands are padded to 30 columns before the tab: "set RZ FORMAT=val" has 17 characters and
    // gets 13 blanks. Lines for the whole device come first, then those for a unit, written RZn.
    // RZ has no table of debug flags, so DEBUG and NODEBUG appear without values here, unlike DZ
    // below.
    EXPECT_EQ(run_command("HELP RZ SET").output,
              "\nRZ device SET commands:\n\n"
              "set RZ FORMAT=val             \tSet the format\n"
              "set RZ MODE                   \tSet the mode\n"
              "set RZ DEBUG                  \tEnables debugging for device RZ\n"
              "set RZ NODEBUG                \tDisables debugging for device RZ\n"
              "set RZn ENABLE                \tEnables unit RZn\n"
              "set RZn DISABLE               \tDisables unit RZn\n"
              "set RZn LOCKED                \tWrite lock the unit\n"
              "set RZn WRITEENABLED          \tWrite enable the unit\n"
              "set RZn LABEL=val             \tSet the label\n");
    // HELP SET <device> is the same listing.
    EXPECT_EQ(run_command("HELP SET RZ").output, run_command("HELP RZ SET").output);
    // The descriptions are those of the SET listing, since one modifier entry serves both; that is
    // why FORMAT reads "Set the format" here too.
    EXPECT_EQ(run_command("HELP SHOW RZ").output,
              "\nRZ device SHOW commands:\n\n"
              "show RZ FORMAT                \tSet the format\n"
              "show RZ SECRET=arg            \tShow a value\n"
              "show RZ DEBUG                 \tDisplays debugging status for device RZ\n"
              "show RZn LABEL                \tSet the label\n");
    // The debug flags with their descriptions.
    EXPECT_EQ(run_command("HELP DZ SET").output,
              "\nDZ device SET commands:\n\n"
              "set DZ DEBUG                  \tEnables debugging for device DZ\n"
              "set DZ NODEBUG                \tDisables debugging for device DZ\n"
              "set DZ DEBUG=XMT;RCV          \tEnables specific debugging for device DZ\n"
              "set DZ NODEBUG=XMT;RCV        \tDisables specific debugging for device DZ\n"
              "\n*DZ device DEBUG settings:\n"
              "    XMT         transmit\n"
              "    RCV         receive\n");
    // TTY has nothing to list for these requests. Each answer repeats the word that was typed,
    // even one that is no command at all, such as FROBNICATE.
    EXPECT_EQ(run_command("HELP TTY SET").output, "No SET help is available for the TTY device\n");
    EXPECT_EQ(run_command("HELP TTY SHOW").output,
              "No SHOW help is available for the TTY device\n");
    EXPECT_EQ(run_command("HELP TTY ATTACH").output,
              "No ATTACH help is available for the TTY device\n");
    EXPECT_EQ(run_command("HELP TTY FROBNICATE").output,
              "No FROBNICATE help is available for the TTY device\n");
}

TEST_F(HelpCommand, RegisterListings)
{
    // PC is a register of CPU and of TTY: the CPU's listing names the
    // device where the name alone would not find it.
    EXPECT_EQ(run_command("HELP CPU REGISTERS").output,
              "\nThe CPU device implements these registers:\n\n"
              "  CPU PC           32  program counter\n"
              "      R0           32  general register 0\n"
              "      WIDE         64  a 64-bit register\n"
              "      ARR[0:3]     12  12-bit array in 16-bit elements\n"
              "      CIRC[0:3]    32  circular array\n"
              "      FIT8          8  byte register\n"
              "      FIELD         4  bits 11:8 of R0\n"
              "      PAIRB[0:2]   32  b of each pair\n");
    // Hidden registers are left out; every name finds this device.
    EXPECT_EQ(run_command("HELP EXM REG").output,
              "\nThe EXM device implements these registers:\n\n"
              "  R[0:15]   32  sixteen registers\n"
              "  RO        16  read-only register\n"
              "  NZ         8  never zero\n"
              "  CSR       16  status with fields\n"
              "  CHR        8  symbolic byte\n"
              "  COUNT     32  decimal count\n");
    EXPECT_EQ(run_command("HELP MEM REGISTERS").output,
              "No register help is available for the MEM device\n");
}

TEST_F(HelpCommand, DisabledDeviceAndTheGeneralForm)
{
    // The note about the disabled state comes first and does not replace the help. For this device
    // the SET listing holds ENABLE and DISABLE alone.
    EXPECT_EQ(run_command("HELP DISK0").output,
              "Device DISK0 is currently disabled\n"
              "DISK0 help\n"
              "\nDISK0 device SET commands:\n\n"
              "set DISK0 ENABLE              \tEnables device DISK0\n"
              "set DISK0 DISABLE             \tDisables device DISK0\n");
    // A logical name is used in the SET listing.
    ASSERT_EQ(command_status("ASSIGN DISK0 SPARE"), SCPE_OK);
    EXPECT_NE(run_command("HELP SPARE SET").output.find("set SPARE ENABLE"), std::string::npos);
}

// A device with help routines of its own.
const char *const hlp_doc = "1 Usage\n"
                            " The %D device.\n"
                            "2 Options\n"
                            " none\n";
// Holds the words that the last call of hlp_help received, so a test can see which part of the
// command line reaches the device. It keeps its value until the next call.
std::string hlp_last_text;

sim_status hlp_help(FILE *st, DEVICE *dev, UNIT *unit, int32_t flags, const char *text)
{
    // The text is copied, so it can be checked after the command has finished. It must not be
    // null, because a std::string cannot be assigned from a null pointer; no words means an empty
    // string.
    hlp_last_text = text;
    return help_structured(st, dev, unit, static_cast<uint32_t>(flags), hlp_doc, text);
}

sim_status hlp_attach_help(FILE *st, DEVICE *, UNIT *, int32_t, const char *)
{
    // Writes just the body. The heading "HLP device attach commands:" in the expected output is
    // printed by the HELP command before this routine runs.
    out_fprintf(st, "attach HLP to a file\n");
    return SCPE_OK;
}

UNIT hlp_unit[1] = {};
// DEVF_FLAT_HELP makes hlp_help print its document in one go, where the interactive form would
// stop at a prompt. The device is at namespace scope because the tests hand its address to the
// framework.
DEVICE hlp_dev = {.name = "HLP", .units = hlp_unit, .unit_count = 1,
                  .flags = DEVF_FLAT_HELP, .help = hlp_help, .attach_help = hlp_attach_help};

TEST_F(HelpCommand, DeviceHelpRoutines)
{
    register_internal_device(&hlp_dev);
    EXPECT_EQ(run_command("HELP HLP").output,
              header("HLP") + "\n1 HLP\n\n1.1 Usage\n    The HLP device.\n\n1.1.1 Options\n    none\n");
    // The device name is removed before the routine is called: hlp_help gets "usage opt" as typed,
    // and the structured help resolves opt to Options under Usage.
    EXPECT_EQ(run_command("HELP HLP usage opt").output,
              header("HLP") + "\n1.1.1 Options\n    none\n");
    EXPECT_EQ(hlp_last_text, "usage opt");
    EXPECT_EQ(run_command("HELP HLP ATTACH").output,
              "\nHLP device attach commands:\n\nattach HLP to a file\n");
    // Run commands go to the device's help routine.
    run_command("HELP HLP BOOT");
    EXPECT_EQ(hlp_last_text, "BOOT");
    // TTY has no help routine to ask, so the same request ends in a message.
    EXPECT_EQ(run_command("HELP TTY BOOT").output,
              "No help available for the TTY BOOT command\n");
    // HELP HELP lists the device help that the devices of the list offer.
    std::string out = run_command("HELP HELP").output;
    EXPECT_NE(out.find("h{elp} CPU REGISTERS\t display help for device CPU register variables\n"),
              std::string::npos);
    EXPECT_NE(out.find("h{elp} DZ ATTACH\t display help for device DZ ATTACH command\n"),
              std::string::npos);
    EXPECT_NE(out.find("h{elp} RZ SET\t\t display help for device RZ SET commands (modifiers)\n"),
              std::string::npos);
    EXPECT_EQ(out.find("h{elp} TTY SET"), std::string::npos);
}

TEST_F(HelpCommand, RunCommandsAskTheDefaultDeviceFirst)
{
    // hlp_dev takes the place of the default device without being registered; the pointer alone
    // decides which device is asked.
    default_device = &hlp_dev;
    std::string out = run_command("HELP STEP").output;
    EXPECT_EQ(hlp_last_text, "STEP");
    // The lower offset shows that the device's own text is printed before the framework's STEP
    // topic, and that the one does not replace the other.
    EXPECT_LT(out.find("1 HLP"), out.find(" STEP\n    STEP executes"));
}

TEST_F(HelpCommand, Breakpoints)
{
    // These globals are changed below and put back at the end. The checks in between are EXPECT
    // ones, which carry on after a failure, so the restoring lines are still reached.
    uint32_t saved_types = brk_types_mask, saved_default = brk_default_type;
    default_device = &test_cpu_dev;
    // An empty mask means that the simulator has no breakpoint types at all, which is reported for
    // the simulator and not for the CPU.
    brk_types_mask = 0;
    EXPECT_EQ(run_command("HELP CPU BREAK").output,
              "Breakpoints are not supported in the Test Machine simulator\n");
    // Without a table of its own, the default device is described from the mask, one line for each
    // letter and with no description.
    brk_types_mask = swmask('E') | swmask('R');
    brk_default_type = swmask('E');
    EXPECT_EQ(run_command("HELP CPU BREAK").output,
              "CPU supports the following breakpoint types:\n  -E\n  -R\n"
              "The default breakpoint type is: -E\n");
    // A row may join several letters, and they are shown together as -RW. W is listed although
    // brk_types_mask has just E and R, so the table is printed as it stands, while the default
    // still comes from brk_default_type. The row with a null text ends the table, which is static
    // because the device keeps a pointer to it.
    static BRKTYPTAB types[] = {{swmask('E'), "Execute"}, {swmask('R') | swmask('W'), "Access"},
                                {0, nullptr}};
    test_rz_dev.brk_types = types;
    EXPECT_EQ(run_command("HELP RZ BREAK").output,
              "RZ supports the following breakpoint types:\n"
              "  -E     Execute\n"
              "  -RW     Access\n"
              "The default breakpoint type is: -E\n");
    // Another device without a table of its own.
    EXPECT_EQ(run_command("HELP TTY BREAK").output,
              "No breakpoint help is available for the TTY device\n");
    brk_types_mask = saved_types;
    brk_default_type = saved_default;
}

}   // namespace
