// Commands that act on the host: "!" (the host's shell), DIR/LS, TYPE/CAT,
// DELETE/RM, COPY/CP and SCREENSHOT; SET and SHOW ASYNCH; the pseudo-random
// number source; the libraries' start-up self-tests.
//
// The file commands reach the host only through the file helpers
// (host/sim_fio.h): they expand a wildcard pattern with dir_scan and act on
// exactly the entries it reports.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/sim_fio.h"
#include "host/sim_timer.h"
#include "host/sim_video.h"
#include "scp.h"
#include "scp_hostcmd.h"
#include "sim_output.h"

namespace {

// The argument text of a command: blanks before and after removed.
std::string argument_text(const char *text, size_t limit)
{
    std::string arg = skip_spaces(text ? text : "");
    if (arg.size() > limit)
        arg.resize(limit);
    while (!arg.empty() && is_space_ascii(static_cast<unsigned char>(arg.back())))
        arg.pop_back();
    return arg;
}

// Drops one trailing separator, but keeps the root directory "/".
void drop_trailing_separator(std::string &path, const char *separators)
{
    if (path.size() > 1 && strchr(separators, path.back()))
        path.pop_back();
}

}   // namespace

// ---------------------------------------------------------------------------
// "!": the host's shell

sim_status shell_command(int32_t, const char *text)
{
    std::string line = argument_text(text, CMD_LINE_SIZE - 1);
    if (line.empty()) {
        // Alone, "!" starts an interactive shell.
        const char *shell = getenv("SHELL");
        if (!shell || !*shell)
            shell = getenv("ComSpec");
        line = shell ? shell : "";
    }
    fflush(stdout);
    if (log_stream)
        fflush(log_stream);
    dbg_flush();
    int code = host_run_shell(line.c_str());
    if (code < 0)
        return msg_status(SCPE_OPENERR, "Unable to run the host shell: %s\n",
                          os_error_text(errno));
    return code;
}

// ---------------------------------------------------------------------------
// DIR and LS

namespace {

constexpr size_t DIR_PATTERN_MAX = 512;

struct DirListing {
    std::string directory;   // the one being listed
    uint32_t files = 0, subdirectories = 0;
    uint64_t bytes = 0;
    uint32_t total_files = 0, directories_listed = 0, total_subdirectories = 0;
    uint64_t total_bytes = 0;
};

void print_dir_summary(uint32_t files, uint64_t bytes, uint32_t subdirectories)
{
    con_printf("%16d File(s) ", static_cast<int>(files));
    print_decimal_commas(bytes);
    con_printf(" bytes\n");
    con_printf("%16d Dir(s)\n", static_cast<int>(subdirectories));
}

void dir_entry(const char *directory, const char *name, uint32_t, uint32_t,
               const FILE_STATUS *status, void *context)
{
    auto *ctx = static_cast<DirListing *>(context);
    if (ctx->directory != directory) {
        if (ctx->files || ctx->subdirectories)
            print_dir_summary(ctx->files, ctx->bytes, ctx->subdirectories);
        ctx->files = ctx->subdirectories = 0;
        ctx->bytes = 0;
        ctx->directory = directory;
        ++ctx->directories_listed;
        // Without its trailing separator, unless that is all there is.
        int len = static_cast<int>(ctx->directory.size());
        if (len > 1)
            --len;
        con_printf(" Directory of %*.*s\n\n", len, len, directory);
    }
    const std::tm &t = status->modified;
    con_printf("%02d/%02d/%04d  %02d:%02d %s ", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
               t.tm_hour % 12, t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
    if (status->is_directory) {
        con_printf("   <DIR>         ");
        ++ctx->subdirectories;
        ++ctx->total_subdirectories;
    } else if (status->is_regular) {
        print_decimal_commas(status->size);
        ++ctx->files;
        ++ctx->total_files;
        ctx->bytes += status->size;
        ctx->total_bytes += status->size;
    } else {
        con_printf("%17s", "");
    }
    con_printf(" %s\n", name);
}

}   // namespace

sim_status dir_command(int32_t, const char *text)
{
    std::string pattern = argument_text(text, DIR_PATTERN_MAX);
    drop_trailing_separator(pattern, "/\\");
    if (pattern.empty())
        pattern = ".";
    if (host_is_directory(pattern.c_str()))
        pattern += pattern.back() == '/' ? "*" : "/*";
    DirListing ctx;
    if (dir_scan(pattern.c_str(), dir_entry, &ctx) != SCPE_OK) {
        char *dir = file_path_parts(pattern.c_str(), "p");
        con_printf("\n Directory of %s\n\n", dir ? dir : "");
        free(dir);
        con_printf("File Not Found\n\n");
        return SCPE_OK;
    }
    if (ctx.directories_listed > 1)
        con_printf("     Total Files Listed:\n");
    if (ctx.directories_listed)
        print_dir_summary(ctx.total_files, ctx.total_bytes, ctx.total_subdirectories);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// TYPE and CAT

namespace {

void print_file(FILE *file)
{
    char line[CMD_LINE_SIZE - 1];   // lines of up to 2558 characters at a time
    while (fgets(line, sizeof line, file))
        con_printf("%s", line);
}

struct TypeScan {
    int printed = 0;
};

void type_entry(const char *directory, const char *name, uint32_t, uint32_t,
                const FILE_STATUS *status, void *context)
{
    if (status->is_directory)
        return;
    std::string full = std::string(directory) + name;
    FILE *file = fopen(full.c_str(), "r");
    if (!file)
        return;
    con_printf("\n%s\n\n", full.c_str());
    print_file(file);
    fclose(file);
    ++static_cast<TypeScan *>(context)->printed;
}

}   // namespace

sim_status type_command(int32_t, const char *text)
{
    std::string name = argument_text(text, CMD_LINE_SIZE - 1);
    if (name.empty())
        return SCPE_2FARG;
    if (!host_is_directory(name.c_str())) {
        if (FILE *file = fopen(name.c_str(), "r")) {
            print_file(file);
            fclose(file);
            return SCPE_OK;
        }
    }
    TypeScan ctx;
    if (dir_scan(name.c_str(), type_entry, &ctx) != SCPE_OK || ctx.printed == 0)
        return msg_status(SCPE_OPENERR, "The system cannot find the file specified.\n");
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// DELETE and RM

namespace {

void delete_entry(const char *directory, const char *name, uint32_t, uint32_t,
                  const FILE_STATUS *, void *context)
{
    std::string full = std::string(directory) + name;
    if (int error = host_remove_file(full.c_str()))
        *static_cast<sim_status *>(context) = msg_status(SCPE_ARG, "%s\n", os_error_text(error));
}

}   // namespace

sim_status delete_command(int32_t, const char *text)
{
    std::string pattern = argument_text(text, CMD_LINE_SIZE - 1);
    if (pattern.empty())
        return SCPE_2FARG;
    sim_status status = SCPE_OK;
    if (dir_scan(pattern.c_str(), delete_entry, &status) != SCPE_OK)
        return msg_status(SCPE_ARG, "No such file or directory: %s\n", pattern.c_str());
    return status;
}

// ---------------------------------------------------------------------------
// COPY and CP

namespace {

constexpr size_t COPY_DESTINATION_MAX = CMD_NAME_SIZE - 1;

struct CopyScan {
    std::string destination;
    sim_status status = SCPE_OK;
    int copied = 0;
};

void copy_entry(const char *directory, const char *name, uint32_t, uint32_t,
                const FILE_STATUS *, void *context)
{
    auto *ctx = static_cast<CopyScan *>(context);
    if (ctx->status != SCPE_OK)
        return;   // the first failure ends the copying
    std::string source = std::string(directory) + name;
    std::string target = ctx->destination;
    if (host_is_directory(target.c_str()))
        target += std::string("/") + name;
    std::string error;
    if (!host_copy_file(source.c_str(), target.c_str(), &error)) {
        ctx->status = msg_status(SCPE_ARG, "Error Copying '%s' to '%s': %s\n", source.c_str(),
                                 target.c_str(), error.c_str());
        return;
    }
    ++ctx->copied;
}

// One argument that may be quoted (with backslash escapes); "" when none.
const char *take_file_argument(const char *text, std::string *out, sim_status *status)
{
    char token[CMD_LINE_SIZE];
    text = scan_token(text, token, sizeof token, 0, false, true, '\\');
    *status = SCPE_OK;
    if (token[0] == '"' || token[0] == '\'') {
        uint8_t decoded[CMD_LINE_SIZE];
        size_t length;
        if (parse_quoted_string(token, decoded, &length) != SCPE_OK ||
            memchr(decoded, 0, length)) {
            *status = SCPE_ARG;
            return text;
        }
        out->assign(reinterpret_cast<char *>(decoded), length);
    } else {
        *out = token;
    }
    return text;
}

}   // namespace

sim_status copy_command(int32_t, const char *text)
{
    std::string source;
    CopyScan ctx;
    sim_status status;
    text = take_file_argument(text ? text : "", &source, &status);
    if (status != SCPE_OK)
        return status;
    text = take_file_argument(text, &ctx.destination, &status);
    if (status != SCPE_OK)
        return status;
    if (source.empty() || ctx.destination.empty())
        return SCPE_2FARG;
    if (*text)
        return SCPE_2MARG;
    if (ctx.destination.size() > COPY_DESTINATION_MAX)
        return SCPE_ARG;
    drop_trailing_separator(ctx.destination, "/");
    if (dir_scan(source.c_str(), copy_entry, &ctx) != SCPE_OK)
        return SCPE_OK;   // nothing matched: nothing to do
    if (ctx.copied > 0)
        con_printf("      %3d file(s) copied\n", ctx.copied);
    // A failure stays a failure even when files were copied before it.
    return ctx.status;
}

// ---------------------------------------------------------------------------
// SCREENSHOT (deliverables with video)

sim_status screenshot_command(int32_t, const char *text)
{
    std::string name = argument_text(text, CMD_LINE_SIZE - 1);
    if (name.empty())
        return SCPE_ARG;
    return vid_screenshot(name.c_str());
}

// ---------------------------------------------------------------------------
// SET ASYNCH, SET NOASYNCH, SHOW ASYNCH

bool asynch_enabled = true;

sim_status set_asynch_command(int32_t enable, const char *text)
{
    if (*skip_spaces(text ? text : ""))
        return SCPE_2MARG;
    if ((enable != 0) == asynch_enabled)
        return SCPE_OK;
    asynch_enabled = enable != 0;
    // The timer thread runs only while both asynchronous modes are on; the
    // timer services change mode here only during a run (a remote-console
    // command), since every run starts and stops them itself.
    if (simulation_running) {
        if (asynch_enabled && asynch_timer)
            sim_start_timer_services();
        else
            sim_stop_timer_services();
    }
    // The libraries pick up the new mode through their flush routines.
    for (DEVICE **d = device_list[0] ? device_list + 1 : device_list; *d; ++d)
        for (uint32_t i = 0; i < (*d)->unit_count; ++i) {
            UNIT *unit = &(*d)->units[i];
            if ((unit->flags & UNITF_ATTACHED) && unit->io_flush)
                unit->io_flush(unit);
        }
    const char *state = asynch_enabled ? "en" : "dis";
    if (!quiet_mode)
        printf("Asynchronous I/O %sabled\n", state);
    if (log_stream && log_stream != stdout && !output_redirected())
        fprintf(log_stream, "Asynchronous I/O %sabled\n", state);
    return SCPE_OK;
}

sim_status show_asynch_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (*skip_spaces(text ? text : ""))
        return SCPE_2MARG;
    out_fprintf(st, "Asynchronous I/O is %sabled, %s\n", asynch_enabled ? "en" : "dis",
                "Lock free asynchronous event queue");
    out_fprintf(st, "Asynchronous Clock is %sabled\n", asynch_timer ? "en" : "dis");
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Pseudo-random numbers

int32_t random_seed = 2;

int32_t random_park_miller()
{
    // seed * 16807 mod (2^31 - 1) by Schrage's decomposition, so that no
    // intermediate value leaves 32 bits.
    random_seed = (random_seed % 127773) * 16807 - (random_seed / 127773) * 2836;
    if (random_seed < 0)
        random_seed += 0x7FFFFFFF;
    return random_seed - 1;
}

// ---------------------------------------------------------------------------
// Library self-tests (start-up switch -T)

sim_status library_self_tests()
{
    if (cmd_switches & swmask('D')) {
        cmd_switches &= ~(swmask('D') | swmask('F') | swmask('R') | swmask('T'));
        set_debug(0, "STDOUT");
    }
    // The self-tests belong to the tape and Ethernet libraries and run once
    // per device of those types; no deliverable has a device of either
    // type, so there the visit runs nothing.
    uint32_t switches = cmd_switches & ~swmask('T');
    for (DEVICE **d = device_list; *d; ++d) {
        cmd_switches = switches;
        library_self_test_routine test = nullptr;
        uint32_t type = (*d)->flags & DEVF_TYPE;
        if (type == DEVF_TYPE_ETHERNET)
            test = eth_library_self_test;
        else if (type == DEVF_TYPE_TAPE)
            test = tape_library_self_test;
        if (!test)
            continue;
        sim_status st = test(*d);
        if (st != SCPE_OK)
            return st;
    }
    return SCPE_OK;
}

library_self_test_routine eth_library_self_test = nullptr;
library_self_test_routine tape_library_self_test = nullptr;
