// The command table and command lookup by abbreviation.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/test_machine.h"

namespace {

// Checks how typed words find their rows in the command tables and how a line is run from the row
// found, then two simple commands, EXIT and SET PROMPT. find_command looks in vm_command_table
// first, if one is set, and then in main_command_table; run_command_line calls the action of the
// row with the row's argument. Both tables end with a row whose name is null, which is what
// table_rows counts up to. The tests change global state, so they put it back at their end.
int table_rows(const CMDTAB *table)
{
    int n = 0;
    while (table[n].name)
        ++n;
    return n;
}

// The order of the rows decides between names that share a prefix: "S" fits both STEP and SET and
// gives STEP, while "SE" fits only SET. Moving a row can therefore change what a short form means.
// Case is ignored; a word longer than the name and an empty word find nothing.
TEST(CommandTable, FirstPrefixWins)
{
    struct {
        const char *typed;
        const char *name;
    } cases[] = {
        {"E", "EXAMINE"}, {"EX", "EXAMINE"}, {"ie", "IEXAMINE"}, {"S", "STEP"}, {"SE", "SET"},
        {"ST", "STEP"},   {"R", "RESET"},    {"B", "BOOT"},      {"BR", "BREAK"},
        {"q", "QUIT"},    {"!", "!"},        {"do", "DO"},       {"n", "NEXT"},
    };
    for (const auto &c : cases) {
        CMDTAB *row = find_command(c.typed);
        ASSERT_NE(row, nullptr) << c.typed;
        EXPECT_STREQ(row->name, c.name) << c.typed;
    }
    EXPECT_EQ(find_command("EXAMINER"), nullptr);
    EXPECT_EQ(find_command(""), nullptr);
}

TEST(CommandTable, MachineTableIsSearchedFirst)
{
    // Static because the action is a plain function pointer, so its lambda cannot capture a local
    // variable.
    static sim_status boot_called_with = -1;
    static CMDTAB machine_table[] = {
        {"BOOT", [](int32_t arg, const char *) -> sim_status {
             boot_called_with = arg;
             return SCPE_OK;
         }, 42, nullptr, nullptr, nullptr},
        {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    };
    vm_command_table = machine_table;
    CMDTAB *row = find_command("B");
    EXPECT_EQ(row, &machine_table[0]);
    EXPECT_EQ(run_command_line("b cpu", nullptr), SCPE_OK);
    EXPECT_EQ(boot_called_with, 42);
    // "BR" is no prefix of BOOT, so the search goes on into the main table.
    EXPECT_STREQ(find_command("BR")->name, "BREAK");
    vm_command_table = nullptr;
}

TEST(CommandTable, UnknownCommandStatus)
{
    // Starts non-null so that the null afterwards proves the call wrote it.
    CMDTAB *row = main_command_table;
    EXPECT_EQ(run_command_line("frobnicate now", &row), SCPE_UNK);
    EXPECT_EQ(row, nullptr);
}

TEST(CommandTable, RowsAndRunCommandMessages)
{
    // The stand-in machine has no video, but the table itself holds all 61
    // rows until start-up trims SCREENSHOT.
    EXPECT_GE(table_rows(main_command_table), 60);
    // A row has a message exactly when its action is run_family_command; a new row must keep to
    // this in both directions.
    for (const CMDTAB *row = main_command_table; row->name; ++row) {
        bool run_family = row->action == run_family_command;
        EXPECT_EQ(row->message != nullptr, run_family) << row->name;
    }
}

TEST(ExitCommand, ValueAndMessage)
{
    exit_status = 0;
    EXPECT_EQ(exit_command(0, ""), SCPE_EXIT);
    // Leading blanks are skipped and the number ends at the first character that is no digit, so "
    // -7xyz" gives -7.
    EXPECT_EQ(exit_command(0, "  -7xyz"), SCPE_EXIT | SCPE_REPORTED);
    EXPECT_EQ(exit_status, -7);
    exit_status = 0;
}

TEST(SetPrompt, WordsAndQuotes)
{
    EXPECT_EQ(set_prompt_command(0, ""), SCPE_ARG);
    // Without quotes only the first word counts; with quotes the blanks inside are kept. Either
    // way one blank is added at the end.
    EXPECT_EQ(set_prompt_command(0, "vax> more"), SCPE_OK);
    EXPECT_STREQ(sim_prompt, "vax> ");
    EXPECT_EQ(set_prompt_command(0, "\"my vax>\" x"), SCPE_OK);
    EXPECT_STREQ(sim_prompt, "my vax> ");
    set_prompt_command(0, "sim>");
}

}   // namespace
