// Commands that act on devices and units as a whole: RESET, ATTACH, DETACH,
// ASSIGN, DEASSIGN, LOAD, DUMP, DEBUG, NODEBUG, BREAK and NOBREAK, with the
// generic file attach and detach of units.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/sim_fio.h"
#include "scp.h"
#include "scp_setshow.h"
#include "sim_break.h"
#include "sim_output.h"

// Carries out the commands that reset devices, attach files to units, name devices, load images
// and manage breakpoints. Command handlers parse the line first, because the routines they call
// read cmd_switches directly instead of taking switches as arguments. Reset, attach and detach go
// to a device's own routine when it has one; without one, attach and detach fall back on generic
// file code and reset counts as done. unit_attach_file and unit_detach_file are a pair: what the
// first allocates, opens and flags, the second writes back, frees and clears. Breakpoint lists
// pass from brk_command through brk_apply_item to brk_operation, one address at a time.
bool run_reset_warning = false;
// While this is non-null, load_command opens no file and hands board_load a null stream.
const uint8_t *load_image = nullptr;
size_t load_image_size = 0;
// While a library table is null, RESET -P leaves the debug tables of that device type as they are.
DEBTAB *mux_library_debug_table = nullptr;
DEBTAB *tape_library_debug_table = nullptr;

namespace {

// The rest of a command line as an argument: at most 2559 characters,
// trailing blanks removed.
std::string argument_text(const char *text)
{
    // strnlen bounds the scan as well as the copy, so the result fits a CMD_LINE_SIZE buffer with
    // its terminator.
    std::string s(text, strnlen(text, CMD_LINE_SIZE - 1));
    while (!s.empty() && is_space_ascii(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

}   // namespace

// ---------------------------------------------------------------------------
// RESET [-P] [device|ALL]

sim_status reset_devices_from(uint32_t first)
{
    // The list ends at a null entry, so a start index beyond it would make the loop below read
    // past the end. With two devices and first = 3, entry 2 is null and the call is refused.
    for (uint32_t i = 0; i < first; ++i)
        if (!device_list[i])
            return SCPE_IERR;
    // A device without a reset routine counts as reset successfully.
    auto reset = [](DEVICE *dev) {
        return dev->reset ? dev->reset(dev) : SCPE_OK;
    };
    for (uint32_t i = first; device_list[i]; ++i) {
        DEVICE *dev = device_list[i];
        // The library's debug flags are merged before the device's reset routine runs. This
        // happens on the list walk alone; RESET of one named device merges nothing.
        if (cmd_switches & swmask('P')) {
            uint32_t type = dev->flags & DEVF_TYPE;
            if (type == DEVF_TYPE_MUX && mux_library_debug_table)
                merge_debug_table(dev, mux_library_debug_table);
            if (type == DEVF_TYPE_TAPE && tape_library_debug_table)
                merge_debug_table(dev, tape_library_debug_table);
        }
        // The first failure ends the walk: devices later in the list, and the internal ones, are
        // then not reset.
        sim_status st = reset(dev);
        if (st != SCPE_OK)
            return st;
    }
    // Internal devices are reset from their first entry whatever value first has, since that index
    // counts in device_list alone.
    for (uint32_t i = 0; i < internal_device_count; ++i) {
        sim_status st = reset(internal_device_list[i]);
        if (st != SCPE_OK)
            return st;
    }
    return SCPE_OK;
}

sim_status reset_command(int32_t, const char *text)
{
    run_reset_warning = false;
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    char word[CMD_LINE_SIZE];
    // Switches are accepted before and after the device name, so both places are parsed before
    // anything is reset.
    const char *rest = take_switches(scan_token(text, word));   // RESET ALL -P
    if (!rest)
        return SCPE_INVSW;
    if (*rest)
        return SCPE_2MARG;
    // A bare RESET means the same as RESET ALL.
    if (!word[0] || strcmp(word, "ALL") == 0)
        return reset_devices_from(0);
    DEVICE *dev = lookup_device(word);
    if (!dev)
        return SCPE_NXDEV;
    return dev->reset ? dev->reset(dev) : SCPE_OK;
}

// ---------------------------------------------------------------------------
// ATTACH and DETACH

sim_status detach_unit(DEVICE *dev, UNIT *unit)
{
    // A device's own detach routine replaces the generic one entirely; it has to call
    // unit_detach_file itself if it wants the file closed that way.
    return dev->detach ? dev->detach(unit) : unit_detach_file(unit);
}

sim_status attach_unit(DEVICE *dev, UNIT *unit, const char *text)
{
    // Disabled units are refused here, ahead of both the device routine and the generic one, so
    // neither path has to be reached for the check.
    if (unit->flags & UNITF_DISABLED)
        return SCPE_UDIS;
    return dev->attach ? dev->attach(unit, text) : unit_attach_file(unit, text);
}

// The unit that word names; SCPE_NXDEV or SCPE_NXUN when there is none.
static sim_status find_unit(const char *word, DEVICE **dev, UNIT **unit)
{
    *dev = lookup_unit(word, unit);
    // The device is tested first, so an unknown device gives SCPE_NXDEV, and a known device
    // without such a unit gives SCPE_NXUN.
    return !*dev ? SCPE_NXDEV : !*unit ? SCPE_NXUN : SCPE_OK;
}

sim_status attach_command(int32_t, const char *text)
{
    char word[CMD_LINE_SIZE];
    sim_status st;
    text = take_command_word(text, word, &st);
    if (!text)
        return st;
    // Switches may also stand between the unit and the file name. What remains after them is the
    // file name, which may contain blanks because it is not split into words.
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    if (!*text)
        return SCPE_2FARG;
    UNIT *unit;
    DEVICE *dev;
    if ((st = find_unit(word, &dev, &unit)) != SCPE_OK)
        return st;
    // An attached unit gives up its current file before the new one is opened, unless it accepts
    // several attachments. Devices flagged DEVF_NO_AUTO_DETACH want an explicit DETACH first. A
    // failing detach stops the command, so the new file is not opened.
    if ((unit->flags & UNITF_ATTACHED) && !(unit->dyn_flags & UNITD_MULTI_ATTACH)) {
        if (dev->flags & DEVF_NO_AUTO_DETACH)
            return SCPE_ALATT;
        st = detach_unit(dev, unit);
        if (st != SCPE_OK)
            return st;
    }
    // The string is a temporary that dies at the end of this statement, so an attach routine must
    // copy the name if it keeps it. unit_attach_file does.
    return attach_unit(dev, unit, argument_text(text).c_str());
}

namespace {

// Bytes of one buffered element and the number of elements the unit holds.
uint32_t buffer_element_size(const DEVICE *dev)
{
    // Rounds the width up to bytes: 12 bits give (12 + 7) / 8 = 2. The index is capped at 8, and
    // element_size turns the byte count into the storage size.
    uint32_t bytes = (dev->data_width + 7) / 8;
    return element_size[bytes > 8 ? 8 : bytes];
}

size_t buffer_elements(const DEVICE *dev, const UNIT *unit)
{
    // Capacity counts address units, not elements: a capacity of 1024 with a step of 4 holds 256
    // elements. A step of 0 is taken as 1, which also avoids a division by zero.
    uint32_t step = dev->addr_step ? dev->addr_step : 1;
    return static_cast<size_t>(unit->capacity / step);
}

// Opens the file as unit_attach_file's steps 2 to 4 say; *existed tells
// whether an existing file was opened for update.
sim_status open_attach_file(DEVICE *dev, UNIT *unit, const char *name, bool *existed)
{
    const char *dev_name = device_display_name(dev);
    *existed = false;
    // Read-only opening is chosen by -R or by a unit already marked read-only. The file must
    // exist, because mode rb creates nothing.
    if ((cmd_switches & swmask('R')) || (unit->flags & UNITF_READ_ONLY)) {
        if (!(unit->flags & (UNITF_CAN_BE_RO | UNITF_READ_ONLY)))
            return SCPE_NORO;
        unit->file = fopen(name, "rb");
        if (!unit->file)
            return SCPE_OPENERR;
        // The message is for units that become read-only through this attach; a unit already
        // marked so gets none.
        if (!(unit->flags & UNITF_READ_ONLY))
            msg_status(SCPE_OK, "%s: unit is read only\n", dev_name);
        unit->flags |= UNITF_READ_ONLY;
        return SCPE_OK;
    }
    if (cmd_switches & swmask('N')) {
        // Mode wb+ empties an existing file of that name, so -N starts from nothing even when the
        // file is there.
        unit->file = fopen(name, "wb+");
        if (!unit->file)
            return SCPE_OPENERR;
        msg_status(SCPE_OK, "%s: creating new file\n", dev_name);
        return SCPE_OK;
    }
    // Mode rb+ neither creates nor empties a file, so a failure here leaves the disk as it was and
    // the choice below can rest on errno.
    unit->file = fopen(name, "rb+");
    if (unit->file) {
        *existed = true;
        return SCPE_OK;
    }
    // errno still belongs to the failed fopen, so nothing that could change it may be put between
    // that call and this test.
    if (errno == EROFS || errno == EACCES || errno == EPERM) {
        // The file exists but may not be written: attach it read-only.
        if (!(unit->flags & UNITF_CAN_BE_RO))
            return SCPE_NORO;
        unit->file = fopen(name, "rb");
        if (!unit->file)
            return SCPE_OPENERR;
        unit->flags |= UNITF_READ_ONLY;
        msg_status(SCPE_OK, "%s: unit is read only\n", dev_name);
        return SCPE_OK;
    }
    // With -E the file has to exist, so the command stops before the creating open below.
    if (cmd_switches & swmask('E'))
        return SCPE_OPENERR;
    // Reached when the update open failed for a reason other than write permission, typically
    // because there is no such file. *existed stays false, so -A has no end to move to.
    unit->file = fopen(name, "wb+");
    if (!unit->file)
        return SCPE_OPENERR;
    msg_status(SCPE_OK, "%s: creating new file\n", dev_name);
    return SCPE_OK;
}

// Reads the whole file into the unit's buffer (allocated for MUST_BUFFER
// units); high_water counts the elements read.
sim_status buffer_attached_file(DEVICE *dev, UNIT *unit)
{
    size_t count = buffer_elements(dev, unit);
    uint32_t size = buffer_element_size(dev);
    // MUST_BUFFER units get a zeroed buffer here, and other bufferable units must bring their own.
    // Asking for at least one element keeps a zero capacity from yielding a null pointer that
    // would look like lack of memory.
    if (unit->flags & UNITF_MUST_BUFFER)
        unit->file_buffer = calloc(count ? count : 1, size);
    if (!unit->file_buffer)
        return SCPE_MEM;
    msg_status(SCPE_OK, "%s: buffering file in memory\n", device_display_name(dev));
    // A file shorter than the unit is no error. An empty new file gives high_water 0, and detach
    // then writes nothing back unless a later store raises it.
    unit->high_water = static_cast<uint32_t>(file_read_swapped(unit->file_buffer, size, count,
                                                               unit->file));
    // From here on the examine and deposit code uses the memory image in place of the file.
    unit->flags |= UNITF_BUFFERED;
    return SCPE_OK;
}

}   // namespace

sim_status unit_attach_file(UNIT *unit, const char *name)
{
    DEVICE *dev = device_of_unit(unit);
    if (!(unit->flags & UNITF_ATTACHABLE) || !dev)
        return SCPE_NOATT;
    // A name that does not fit is refused, never cut to another file's name.
    if (strlen(name) > CMD_NAME_SIZE - 1)
        return SCPE_ARG;
    // The unit owns this copy of the name until unit_detach_file or the failure path below frees
    // it.
    unit->file_name = static_cast<char *>(calloc(CMD_NAME_SIZE, 1));
    if (!unit->file_name)
        return SCPE_MEM;
    strcpy(unit->file_name, name);
    // Saved before opening, because open_attach_file may set UNITF_READ_ONLY and a failed attach
    // must not leave that behind.
    uint32_t saved_flags = unit->flags;
    bool existed;
    sim_status st = open_attach_file(dev, unit, name, &existed);
    if (st == SCPE_OK && (unit->flags & UNITF_BUFFERABLE))
        st = buffer_attached_file(dev, unit);
    // A failure at any step after the name was copied comes here, which releases the file, the
    // buffer and the name and restores the flags.
    if (st != SCPE_OK) {
        if (unit->file)
            fclose(unit->file);
        unit->file = nullptr;
        // The buffer is freed just for MUST_BUFFER units, whose buffer was allocated by this
        // attach. Other units keep theirs, since it was there before.
        if (unit->flags & UNITF_MUST_BUFFER) {
            free(unit->file_buffer);
            unit->file_buffer = nullptr;
        }
        free(unit->file_name);
        unit->file_name = nullptr;
        unit->flags = saved_flags;
        return st;
    }
    // Set last, so the unit does not count as attached while the open or the buffering can still
    // fail.
    unit->flags |= UNITF_ATTACHED;
    unit->position = 0;
    // -A continues at the end of the file, for sequential units working on an existing file opened
    // for update. A file opened read-only or newly created starts at position 0.
    if (existed && (cmd_switches & swmask('A')) && (unit->flags & UNITF_SEQUENTIAL) &&
        !(unit->flags & UNITF_MUST_BUFFER)) {
        if (fseek(unit->file, 0, SEEK_END) == 0) {
            long end = ftell(unit->file);
            // ftell returns -1 on failure, which becomes position 0 instead of a huge unsigned
            // number.
            unit->position = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }
    return SCPE_OK;
}

sim_status unit_detach_file(UNIT *unit)
{
    if (!unit)
        return SCPE_IERR;
    if (!(unit->flags & UNITF_ATTACHABLE))
        return SCPE_NOATT;
    // Detaching an unattached unit is an error unless the caller set SWMASK_DETACH_QUIET.
    if (!(unit->flags & UNITF_ATTACHED))
        return (cmd_switches & SWMASK_DETACH_QUIET) ? SCPE_OK : SCPE_UNATT;
    DEVICE *dev = device_of_unit(unit);
    if (!dev)
        return SCPE_OK;
    sim_status result = SCPE_OK;
    // The image is written back only if it holds elements and the file is writable. This must come
    // before the buffer is freed and the file closed below.
    if ((unit->flags & UNITF_BUFFERED) && unit->file_buffer && unit->high_water &&
        !(unit->flags & UNITF_READ_ONLY)) {
        msg_status(SCPE_OK, "%s: writing buffer to file\n", device_display_name(dev));
        // high_water counts elements, as attach filled it.
        size_t count = unit->high_water;
        size_t room = buffer_elements(dev, unit);
        // Keeps the write inside the buffer should high_water exceed the unit's size: with room
        // for 256 elements, a count of 300 is cut to 256.
        if (room && count > room)
            count = room;
        // Attach left the stream at the end of what it read. Going back to the start makes the
        // image overwrite the file, and a positioning call is required between reading and writing
        // an update stream.
        rewind(unit->file);
        bool written = file_write_swapped(unit->file_buffer, buffer_element_size(dev), count,
                                          unit->file) == count;
        // stdio may hold the data back, so a full disk can first show up in the flush.
        if (!written || fflush(unit->file) != 0) {
            // The detach still completes, but the loss is reported, never
            // hidden behind success.
            con_printf("%s: I/O error - %s\n", device_display_name(dev), os_error_text(errno));
            // The extra bit marks the error as already printed; detach goes on so the unit is not
            // left half attached.
            result = SCPE_IOERR | SCPE_REPORTED;
        }
    }
    if ((unit->flags & UNITF_MUST_BUFFER) && unit->file_buffer) {
        free(unit->file_buffer);
        unit->file_buffer = nullptr;
    }
    unit->flags &= ~(UNITF_BUFFERED | UNITF_ATTACHED);
    // Attach may have set read-only for this one file, so it is cleared for units that can be
    // either. Units without UNITF_CAN_BE_RO keep the flag as a fixed property.
    if (unit->flags & UNITF_CAN_BE_RO)
        unit->flags &= ~UNITF_READ_ONLY;
    free(unit->file_name);
    unit->file_name = nullptr;
    FILE *file = unit->file;
    unit->file = nullptr;
    // A close error is returned unless a write error is already recorded, which takes precedence.
    if (file && fclose(file) != 0 && result == SCPE_OK)
        result = SCPE_IOERR;
    return result;
}

sim_status detach_command(int32_t, const char *text)
{
    char word[CMD_LINE_SIZE];
    sim_status st;
    const char *rest = take_command_word(text, word, &st);
    if (!rest)
        return st;
    if (*rest)
        return SCPE_2MARG;
    // DETACH ALL goes on past failures so one bad unit does not keep others attached, and returns
    // the first failure. detach_all_units differs: outside shutdown it stops at the first one.
    if (strcmp(word, "ALL") == 0) {
        sim_status first_failure = SCPE_OK;
        for (DEVICE **d = device_list; *d; ++d)
            for (uint32_t i = 0; i < (*d)->unit_count; ++i) {
                UNIT *unit = &(*d)->units[i];
                if (!(unit->flags & UNITF_ATTACHED))
                    continue;
                st = detach_unit(*d, unit);
                if (st != SCPE_OK && first_failure == SCPE_OK)
                    first_failure = st;
            }
        return first_failure;
    }
    UNIT *unit;
    DEVICE *dev;
    if ((st = find_unit(word, &dev, &unit)) != SCPE_OK)
        return st;
    return detach_unit(dev, unit);
}

// first is 0 for the whole list or 1 to leave out the first device; larger values are refused.
sim_status detach_all_units(uint32_t first, bool shutdown)
{
    if (first > 1)
        return SCPE_IERR;
    // Leaves the mark in cmd_switches, where device detach routines can see it. It is not cleared
    // here.
    if (shutdown)
        cmd_switches |= SWMASK_SHUTDOWN;
    for (uint32_t d = first; device_list[d]; ++d) {
        DEVICE *dev = device_list[d];
        for (uint32_t i = 0; i < dev->unit_count; ++i) {
            UNIT *unit = &dev->units[i];
            bool attached = (unit->flags & UNITF_ATTACHED) != 0;
            // At shutdown, a device with its own detach routine is also called for units that
            // cannot be attached, so it can close whatever it opened itself.
            bool closes_itself = shutdown && dev->detach && !(unit->flags & UNITF_ATTACHABLE);
            if (!attached && !closes_itself)
                continue;
            sim_status st = detach_unit(dev, unit);
            // During shutdown a failure is passed over so the remaining units still get detached,
            // and the result is then SCPE_OK.
            if (st != SCPE_OK && !shutdown)
                return st;
        }
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// ASSIGN device name, DEASSIGN device

sim_status assign_command(int32_t, const char *text)
{
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    char word[CMD_LINE_SIZE], name[CMD_LINE_SIZE];
    const char *rest = scan_token(text, word);
    if (!word[0] || !*rest)
        return SCPE_2FARG;
    DEVICE *dev = lookup_device(word);
    if (!dev)
        return SCPE_NXDEV;
    // The new name must be the last word on the line.
    rest = scan_token(rest, name);
    if (*rest)
        return SCPE_2MARG;
    if (lookup_device(name))
        return SCPE_ARG;   // already names a device or a logical name
    // Copied before the old name is freed, so running out of memory leaves the device with its old
    // logical name.
    char *copy = strdup(name);
    if (!copy)
        return SCPE_MEM;
    // logical_name is owned by the device and must be null or come from the heap, because it is
    // freed here and in deassign_command.
    free(dev->logical_name);
    dev->logical_name = copy;
    return SCPE_OK;
}

sim_status deassign_command(int32_t, const char *text)
{
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    char word[CMD_LINE_SIZE];
    const char *rest = scan_token(text, word);
    if (!word[0])
        return SCPE_2FARG;
    if (*rest)
        return SCPE_2MARG;
    DEVICE *dev = lookup_device(word);
    if (!dev)
        return SCPE_NXDEV;
    // Freeing null does nothing, so DEASSIGN of a device without a logical name succeeds.
    free(dev->logical_name);
    dev->logical_name = nullptr;
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// LOAD and DUMP [switches] file [arguments] (arg 0 LOAD, 1 DUMP)

sim_status load_command(int32_t dump, const char *text)
{
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    if (!*text)
        return SCPE_2FARG;
    char name[CMD_LINE_SIZE];
    const char *rest = scan_token(text, name, sizeof name, 0, false, false, 0);
    // Switches are also taken after the file name; what is left goes to board_load as its
    // arguments.
    rest = take_switches(rest);
    if (!rest)
        return SCPE_INVSW;
    // A machine that cannot dump refuses before any file is opened, so an
    // existing file of that name is never truncated.
    if (dump && !machine_can_dump)
        return msg_status(SCPE_NOFNC, "Command Not Implemented\n");
    FILE *file = nullptr;
    // With a built-in image set, the stream stays null and board_load has to work from the image.
    if (!load_image) {
        file = fopen(name, dump ? "wb" : "rb");
        if (!file)
            return SCPE_OPENERR;
    }
    sim_status st = board_load(file, rest, name, dump);
    if (file)
        fclose(file);
    return st;
}

// ---------------------------------------------------------------------------
// DEBUG and NODEBUG [switches] [device [flags]] | [file]  (arg 1 DEBUG)

sim_status debug_command(int32_t arg, const char *text)
{
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    char word[CMD_LINE_SIZE];
    const char *rest = scan_token(text, word);
    // A first word that names a device selects that device; otherwise the whole text, this word
    // included, goes to the general debug setting below.
    if (DEVICE *dev = word[0] ? lookup_device(word) : nullptr) {
        // The row is used without a null test, so device_set_table must contain both DEBUG and
        // NODEBUG.
        SHOWTAB *row = showtab_find(device_set_table, arg ? "DEBUG" : "NODEBUG");
        return row->set_action(dev, dev->units, row->arg, *rest ? rest : nullptr);
    }
    return arg ? set_debug(0, text) : set_nodebug(0, text);
}

// ---------------------------------------------------------------------------
// BREAK and NOBREAK (arg 0 set, 2 clear); SHOW BREAK

sim_status break_command(int32_t arg, const char *text)
{
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    // An argument other than BRK_OP_CLEAR is treated as a set. The stream is null because just the
    // show operation uses it.
    return brk_command(nullptr, text, arg == BRK_OP_CLEAR ? BRK_OP_CLEAR : BRK_OP_SET);
}

static sim_status no_breakpoint_support()
{
    return msg_status(SCPE_NOFNC, "No breakpoint support in this simulator\n");
}

// SHOW BREAK [switches] [list]: without a list, every breakpoint.
sim_status show_break_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    // With a list, brk_command makes the test for breakpoint support itself.
    if (*text)
        return brk_command(st, text, BRK_OP_SHOW);
    if (!brk_types_mask)
        return no_breakpoint_support();
    return brk_show_all(st, cmd_switches);
}

// Applies one operation to one address. count and action matter to BRK_OP_SET alone, st to
// BRK_OP_SHOW alone.
sim_status brk_operation(FILE *st, int32_t operation, sim_addr address, int32_t count,
                         const char *action)
{
    if (!brk_types_mask)
        return no_breakpoint_support();
    switch (operation) {
    case BRK_OP_SET: return brk_set(cmd_switches, count, address, action);
    case BRK_OP_SHOW: return brk_show(st, cmd_switches, address);
    case BRK_OP_CLEAR: return brk_clear(cmd_switches, address);
    default: return SCPE_ARG;
    }
}

namespace {

// "[n]" after an address range: the decimal repeat count.
const char *parse_repeat_count(const char *text, int32_t *count)
{
    // text points at the opening bracket. For "[12]" the value goes 1, 12 and the result points
    // behind the closing bracket.
    const char *p = text + 1;
    const char *digits = p;
    // Held in 64 bits because the loop may take one digit too many before it stops: at most
    // 2147483647 * 10 + 9, which still fits.
    int64_t value = 0;
    while (*p >= '0' && *p <= '9' && value <= INT32_MAX)
        value = value * 10 + (*p++ - '0');
    // Refuses "[]", a missing bracket and a count above INT32_MAX.
    if (p == digits || *p != ']' || value > INT32_MAX)
        return nullptr;
    *count = static_cast<int32_t>(value);
    return p + 1;
}

// One item of a breakpoint list: a range with an optional repeat count.
sim_status brk_apply_item(FILE *st, DEVICE *dev, const char *item, int32_t operation,
                          sim_addr highest, const char *action)
{
    sim_addr low, high;
    const char *after = parse_address_range(dev, item, &low, &high, dev->addr_radix, highest, 0);
    if (!after)
        return msg_status(SCPE_ARG, "Invalid address specifier: %s\n", item);
    int32_t count = 0;
    if (*after == '[') {
        // A repeat count makes sense only when setting; for show and clear the bracket is reported
        // as invalid.
        const char *end = operation == BRK_OP_SET ? parse_repeat_count(after, &count) : nullptr;
        if (!end)
            return msg_status(SCPE_ARG, "Invalid repeat count specifier: %s\n", item);
        after = end;
    }
    if (*after)
        return msg_status(SCPE_ARG, "Unexpected argument: %s\n", after);
    // The full range stands for the whole breakpoint table, so clear and show use one call instead
    // of visiting every address. Setting a breakpoint on every address is refused.
    if (low == 0 && high == highest) {
        switch (operation) {
        case BRK_OP_CLEAR: return brk_clear_all(cmd_switches);
        case BRK_OP_SHOW: return brk_show_all(st, cmd_switches);
        default: return SCPE_ARG;
        }
    }
    if (high < low)
        return SCPE_OK;
    // The end is tested after the operation and by equality. A test of a <= high would never fail
    // if high were the largest address, because a would wrap to 0.
    for (sim_addr a = low;; ++a) {
        sim_status r = brk_operation(st, operation, a, count, action);
        if (r != SCPE_OK || a == high)
            return r;
    }
}

}   // namespace

sim_status brk_command(FILE *st, const char *text, int32_t operation)
{
    if (!brk_types_mask)
        return no_breakpoint_support();
    DEVICE *dev = default_device;
    if (!dev || !dev->units)
        return SCPE_IERR;
    sim_addr highest = dev->units[0].capacity - 1;
    // Trimming happens at the end only, so offsets in list are also valid offsets in text; the
    // action pointer below relies on that.
    std::string list = argument_text(text);
    const char *action = nullptr;
    size_t semicolon = list.find(';');
    if (semicolon != std::string::npos) {
        const char *action_text = text + semicolon + 1;
        if (operation != BRK_OP_SET)
            return msg_status(SCPE_ARG, "Invalid argument: %s\n", action_text);
        // Taken from the line as typed, so substitutions in the action
        // happen when it runs.
        action = skip_spaces(unexpanded_text_of(action_text));
        // Cuts the action off so commas inside it are not taken for item separators. action does
        // not point into list, so it survives the cut.
        list.resize(semicolon);
    }
    const char *p = skip_spaces(list.c_str());
    // Without addresses the operation applies to the current program counter, as in BREAK alone or
    // BREAK followed by just an action.
    if (!*p) {
        if (!machine_pc_register)
            return SCPE_IERR;
        sim_addr pc = register_get(machine_pc_register, dev, 0);
        return brk_operation(st, operation, pc, 0, action);
    }
    // Items are applied as they are read, so when one fails the earlier ones stay in effect. p
    // points into list, which must not change during the loop.
    while (*p) {
        char item[CMD_LINE_SIZE];
        p = scan_token(p, item, ',');
        sim_status r = brk_apply_item(st, dev, item, operation, highest, action);
        if (r != SCPE_OK)
            return r;
    }
    return SCPE_OK;
}
