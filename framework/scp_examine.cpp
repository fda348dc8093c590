// EXAMINE, IEXAMINE, DEPOSIT, IDEPOSIT and EVALUATE.
//
// Registers are reached through their REGTAB rows, memory through the
// device's examine and deposit routines or, for devices without them,
// directly in the attached file or its memory image.  Values go through the
// machine's symbolic layer when it can print or parse them, and are plain
// numbers otherwise.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scp.h"
#include "sim_output.h"

namespace {

// Shows and changes registers and memory for the examine and deposit commands, and evaluates typed
// text. examine_command parses options and hands list items to examine_item, which picks registers
// or memory and calls examine_registers or examine_memory. The memory walk shares examine_buffer:
// examine_unit_values fills it, then the search, the printing and the parsing of new values work
// on it in that order. Symbolic routines return 1 minus the address units used, or a positive
// number when they decline, and the walks use this to advance. With the log open, a console
// listing is run a second time into it.
constexpr uint32_t REGISTER_SYMBOLIC_FLAGS = 0xFFFF0000u;   // row flags the symbolic layer gets

// The switch word as device and machine routines take it, with extra marks.
int32_t switch_word(uint32_t marks = 0)
{
    return static_cast<int32_t>(cmd_switches | marks);
}

uint32_t address_step(const DEVICE *dev)
{
    // A step of 0 is taken as 1, so callers can divide by the result.
    return dev->addr_step ? dev->addr_step : 1;
}

uint32_t element_bytes(const DEVICE *dev)
{
    // Must give the same size as buffer_element_size in scp_devcmd.cpp, because the buffer
    // allocated there is indexed with this size here.
    uint32_t bytes = (dev->data_width + 7) / 8;
    return element_size[std::min<uint32_t>(bytes, 8)];
}

sim_value data_mask(const DEVICE *dev)
{
    // Widths above 64 use the 64-bit mask, which keeps the index inside the range this code relies
    // on.
    return width_mask[std::min<uint32_t>(dev->data_width, 64)];
}

// Reads the answer to an interactive prompt from standard input and copies
// it to the log.  1 at end of input; an answer too long for the line is
// refused rather than taken cut short.
sim_status read_interactive_value(char *line, const char **answer)
{
    // The prompt may still sit in the stdout buffer; without the flush the user would be asked for
    // input without seeing it.
    fflush(stdout);
    const char *text = read_input_line(nullptr, line, CMD_NAME_SIZE, stdin);
    // The log gets the answer so it reads like the console; end of input is logged as an empty
    // line.
    if (log_stream && log_stream != stdout)
        fprintf(log_stream, "%s\n", text ? text : "");
    if (!text)
        return 1;
    if (input_line_overflow)
        return SCPE_ARG;
    *answer = text;
    return SCPE_OK;
}

// Prints the values at an address symbolically or, when the machine
// declines, the first one as a number zero-filled to the data width.
// Returns 1 - (address units shown).
sim_status print_values(FILE *stream, sim_value *values, sim_addr address, DEVICE *dev,
                        UNIT *unit)
{
    // A result of 0 or less means it was printed: an instruction of 3 address units gives 1 - 3 =
    // -2.
    sim_status r = vax_print_symbolic(stream, values, address, unit, switch_word());
    if (r > 0) {
        print_value(stream, examine_value_radix(dev->data_radix), values[0], dev->data_width,
                    PV_ZERO_FILL);
        // The numeric form covers one element, so a step of 4 gives -3 and a step of 1 gives 0.
        r = static_cast<sim_status>(1 - address_step(dev));
    }
    return r;
}

// ---------------------------------------------------------------------------
// Unit storage: the attached file, or its memory image when buffered

bool unit_is_buffered(const UNIT *unit)
{
    // The flag alone is not enough; without a buffer the element routines fall back on the file.
    return (unit->flags & UNITF_BUFFERED) && unit->file_buffer;
}

sim_status check_unit_storage(const DEVICE *dev, const UNIT *unit, sim_addr address)
{
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_UNATT;
    // Refuses units that forbid direct file access and units with neither an image nor an open
    // file.
    if ((unit->dyn_flags & UNITD_NO_FILE_IO) || (!unit_is_buffered(unit) && !unit->file))
        return SCPE_NOFNC;
    // Applies to fixed-capacity units; an unbuffered unit without the flag may be addressed past
    // its capacity, for instance to extend its file.
    if ((unit->flags & UNITF_FIX_CAPACITY) && address >= unit->capacity)
        return SCPE_NXM;
    // A memory image holds capacity / addr_step elements; nothing past them
    // is touched.
    if (unit_is_buffered(unit) &&
        address / address_step(dev) >= unit->capacity / address_step(dev))
        return SCPE_NXM;
    return SCPE_OK;
}

// The image is in host byte order, unlike the file. memcpy reads it without alignment demands on
// the buffer.
sim_value load_element(const void *buffer, uint64_t index, uint32_t size)
{
    const auto *p = static_cast<const uint8_t *>(buffer) + index * size;
    switch (size) {
    case 1: return *p;
    case 2: { uint16_t v; memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; memcpy(&v, p, 4); return v; }
    default: { uint64_t v; memcpy(&v, p, 8); return v; }
    }
}

// The counterpart of load_element: bits above the element size are dropped, and sizes other than
// 1, 2 and 4 are stored as 8 bytes.
void store_element(void *buffer, uint64_t index, uint32_t size, sim_value value)
{
    auto *p = static_cast<uint8_t *>(buffer) + index * size;
    switch (size) {
    case 1: *p = static_cast<uint8_t>(value); break;
    case 2: { auto v = static_cast<uint16_t>(value); memcpy(p, &v, 2); break; }
    case 4: { auto v = static_cast<uint32_t>(value); memcpy(p, &v, 4); break; }
    default: memcpy(p, &value, 8); break;
    }
}

// Image files hold their elements little-endian whatever the host.
sim_status read_unit_element(DEVICE *dev, UNIT *unit, sim_addr address, sim_value *value)
{
    if (sim_status st = check_unit_storage(dev, unit, address); st != SCPE_OK)
        return st;
    uint32_t size = element_bytes(dev);
    // Address units become an element index, and the index times the size a byte offset: address
    // 10 with step 2 is element 5, at byte 10 for 2-byte elements.
    uint64_t index = address / address_step(dev);
    if (unit_is_buffered(unit)) {
        *value = load_element(unit->file_buffer, index, size);
        return SCPE_OK;
    }
    if (fseeko(unit->file, static_cast<off_t>(index * size), SEEK_SET) != 0) {
        // Clears the stream's error state so this failure does not show up in a later access.
        clearerr(unit->file);
        return SCPE_IOERR;
    }
    // Zeroed so that bytes missing after a short read count as 0.
    uint8_t bytes[8] = {};
    size_t got = fread(bytes, 1, size, unit->file);
    if (got < size) {
        if (ferror(unit->file)) {
            clearerr(unit->file);
            return SCPE_IOERR;
        }
        // Past the end of the file, a fixed-capacity unit reads as zeros, since that part may
        // simply not have been written yet. Other units report the end, even when part of the
        // element was read.
        if (!(unit->flags & UNITF_FIX_CAPACITY))
            return SCPE_EOF;
    }
    sim_value v = 0;
    // Builds the value from the highest byte down: bytes 34 12 give 0x12, then 0x1234.
    for (uint32_t i = size; i-- > 0;)
        v = (v << 8) | bytes[i];
    *value = v;
    return SCPE_OK;
}

sim_status write_unit_element(DEVICE *dev, UNIT *unit, sim_addr address, sim_value value)
{
    if (sim_status st = check_unit_storage(dev, unit, address); st != SCPE_OK)
        return st;
    uint32_t size = element_bytes(dev);
    uint64_t index = address / address_step(dev);
    if (unit_is_buffered(unit)) {
        store_element(unit->file_buffer, index, size, value);
        // unit_detach_file writes back high_water elements, so a store beyond it has to raise it
        // or the value would be lost. Storing at index 9 makes it 10.
        if (index >= unit->high_water)
            unit->high_water = static_cast<uint32_t>(index + 1);
        return SCPE_OK;
    }
    uint8_t bytes[8];
    // Low byte first, the reverse of the read above: 0x1234 is stored as 34 12.
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    // The seek is needed even for consecutive elements, because an update stream must be
    // repositioned between a read and a write.
    if (fseeko(unit->file, static_cast<off_t>(index * size), SEEK_SET) != 0 ||
        fwrite(bytes, 1, size, unit->file) != size || ferror(unit->file)) {
        clearerr(unit->file);
        return SCPE_IOERR;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Register listings

// Equal elements that EXAMINE has not printed yet: a contiguous run whose
// value equals the last one printed.
struct PendingRun {
    // While false, first and last mean nothing.
    bool active = false;
    uint32_t first = 0;
    // Inclusive: a run with first equal to last holds one element.
    uint32_t last = 0;
};

// A run of one element is printed as that element, a longer one as a
// "same as above" line.
sim_status flush_run(FILE *stream, PendingRun &run, const REGTAB *reg, sim_value value)
{
    // Callers may flush without knowing whether a run is pending; with none, nothing is printed.
    if (!run.active)
        return SCPE_OK;
    run.active = false;
    // value is the last one printed, which the run's elements equal, so no second register read is
    // needed.
    if (run.first == run.last)
        return print_register(stream, EXF_EXAMINE, value, reg, run.first);
    out_fprintf(stream, "%s[%u]-%s[%u]: same as above\n", reg->name, run.first, reg->name,
                run.last);
    return SCPE_OK;
}

// Where an item's listing goes, and whether an EXAMINE listing of it is
// repeated into the log (when the listing went to the console).
struct ItemOutput {
    // Not owned here: it is stdout or the command's output file, which OutFileCloser closes.
    FILE *stream;
    bool repeat_to_log;
};

}   // namespace

uint32_t examine_value_radix(uint32_t fallback)
{
    // The order decides when several are given: -O wins over -D, -D over -H, and these over a
    // numeric switch. Numbers outside 2 to 36 are ignored in favour of the fallback.
    if (cmd_switches & swmask('O'))
        return 8;
    if (cmd_switches & swmask('D'))
        return 10;
    if (cmd_switches & swmask('H'))
        return 16;
    if (number_switch >= 2 && number_switch <= 36)
        return static_cast<uint32_t>(number_switch);
    return fallback;
}

// ---------------------------------------------------------------------------
// Registers

sim_status print_register(FILE *stream, int32_t flags, sim_value value, const REGTAB *reg,
                          uint32_t index)
{
    // The index is shown for register arrays; a single register is listed by name alone.
    if (register_depth(reg) > 1)
        out_fprintf(stream, "%s[%u]:\t", reg->name, index);
    else
        out_fprintf(stream, "%s:\t", reg->name);
    // Without EXF_SHOW the label is the whole output, with no newline, so it can serve as a
    // prompt.
    if (!(flags & EXF_SHOW))
        return SCPE_OK;
    uint32_t radix = examine_value_radix(reg->radix);
    // Starts positive so registers without the symbolic flag go straight to the numeric form
    // below.
    sim_status r = SCPE_ARG;
    if (reg->flags & REGF_SYMBOLIC) {
        // At least one element, so values[0] exists even when examine_depth is 0; the others are
        // 0.
        std::vector<sim_value> values(std::max<uint32_t>(examine_depth, 1), 0);
        values[0] = value;
        // A register has no address, so that argument carries the row's upper 16 flag bits with
        // the radix below them. The null unit and SWMASK_REGISTER_VALUE tell the routine it is
        // dealing with a register.
        r = vax_print_symbolic(stream, values.data(),
                               (reg->flags & REGISTER_SYMBOLIC_FLAGS) | radix, nullptr,
                               switch_word(SWMASK_REGISTER_VALUE));
    }
    if (r > 0) {
        print_value(stream, radix, value, reg->width, reg->flags & REGF_FORMAT);
        if (reg->fields) {
            out_fprintf(stream, "\t");
            // Bit fields describe registers of up to 32 bits.
            auto bits = static_cast<uint32_t>(value);
            dbg_bits(stream, reg->fields, bits, bits);
        }
    }
    // Interactive listings end in a tab so the answer is typed on the same line.
    out_fprintf(stream, (flags & EXF_INTERACTIVE) ? "\t" : "\n");
    return SCPE_OK;
}

sim_status deposit_register(int32_t flags, const char *value_text, DEVICE *dev,
                            const REGTAB *reg, uint32_t index)
{
    // Tested before the prompt, so nobody is asked for a value that could not be stored.
    if (reg->flags & REGF_READ_ONLY)
        return SCPE_RO;
    char line[CMD_NAME_SIZE];
    if (flags & EXF_INTERACTIVE) {
        // End of input and an overlong answer are both passed up and end the whole command.
        if (sim_status st = read_interactive_value(line, &value_text); st != SCPE_OK)
            return st;
        if (*value_text == '\0')
            return SCPE_OK;   // an empty answer leaves the register
    }
    uint32_t radix = examine_value_radix(reg->radix);
    // The largest value the register holds; reg->width must be a valid index into width_mask.
    sim_value limit = width_mask[reg->width];
    sim_value value = 0;
    bool parsed = false;
    if (reg->flags & REGF_SYMBOLIC) {
        std::vector<sim_value> values(std::max<uint32_t>(examine_depth, 1), 0);
        // 0 or less means the text was parsed; a positive result sends it on to the plain number
        // parser.
        if (vax_parse_symbolic(value_text, nullptr, (reg->flags & REGISTER_SYMBOLIC_FLAGS) | radix,
                               values.data(), switch_word(SWMASK_REGISTER_VALUE)) <= 0) {
            value = values[0];
            parsed = true;
            // A value too wide for the register is refused, not cut: 0x1FF does not go into 8
            // bits.
            if (value > limit)
                return SCPE_ARG;
        }
    }
    if (!parsed) {
        sim_status st;
        value = parse_unsigned(value_text, radix, limit, &st);
        if (st != SCPE_OK)
            return SCPE_ARG;
    }
    // Covers both ways of parsing, symbolic and numeric.
    if ((reg->flags & REGF_NONZERO) && value == 0)
        return SCPE_ARG;
    register_put(value, reg, dev, index);
    return SCPE_OK;
}

sim_status examine_registers(FILE *stream, int32_t flags, const char *value_text, DEVICE *dev,
                             REGTAB *first, REGTAB *last, int64_t low, int64_t high)
{
    if (!first || !last)
        return SCPE_IERR;
    // The range is walked by pointer, so both rows must belong to the same table and stand in
    // order.
    if (first > last)
        return SCPE_ARG;
    // examine_item sets this switch for STATE. A hidden register named directly is therefore still
    // listed.
    bool skip_hidden = (cmd_switches & SWMASK_SKIP_HIDDEN) != 0;
    bool search = (options_mask & CMDOPT_SEARCH) != 0;
    auto listed = [skip_hidden](const REGTAB *reg) {
        return !(skip_hidden && (reg->flags & REGF_HIDDEN));
    };
    // An index past a row is refused before anything is shown or changed.
    for (const REGTAB *reg = first; reg <= last; ++reg)
        if (listed(reg) && high != EXAMINE_ALL_ELEMENTS && high >= register_depth(reg))
            return SCPE_SUB;
    for (const REGTAB *reg = first; reg <= last; ++reg) {
        if (!listed(reg))
            continue;
        uint32_t lo = static_cast<uint32_t>(low);
        // EXAMINE_ALL_ELEMENTS is resolved per register, so a STATE listing can mix single
        // registers and arrays of different depth.
        uint32_t hi = high == EXAMINE_ALL_ELEMENTS ? register_depth(reg) - 1
                                                   : static_cast<uint32_t>(high);
        // Declared inside the loop, so runs do not carry over from one register to the next.
        PendingRun run;
        bool printed = false;
        sim_value printed_value = 0;
        for (uint32_t idx = lo; idx <= hi; ++idx) {
            sim_value value = register_get(reg, dev, idx);
            // The search works on examine_buffer, so the value has to be put there first.
            examine_buffer[0] = value;
            if (search && !search_match(&search_cond_numeric, examine_buffer)) {
                // A skipped element ends a run of equal ones.
                if (sim_status st = flush_run(stream, run, reg, printed_value); st != SCPE_OK)
                    return st;
                continue;
            }
            if (flags == EXF_EXAMINE) {
                // Equal values are held back. For 5, 5, 5, 7 element 0 is printed, 1 and 2 become
                // a run, and element 3 first prints "[1]-[2]: same as above" and then itself.
                if (printed && value == printed_value) {
                    if (run.active && run.last + 1 == idx) {
                        run.last = idx;
                    } else {
                        if (sim_status st = flush_run(stream, run, reg, printed_value); st != SCPE_OK)
                            return st;
                        run = {true, idx, idx};
                    }
                    continue;
                }
                // The pending run has to come out before the new value, and with the old
                // printed_value, which is replaced only afterwards.
                if (sim_status st = flush_run(stream, run, reg, printed_value); st != SCPE_OK)
                    return st;
                if (sim_status st = print_register(stream, flags, value, reg, idx); st != SCPE_OK)
                    return st;
                printed = true;
                printed_value = last_value = value;
                continue;
            }
            // Prints the label, with the value if EXF_SHOW is set, as the prompt for
            // deposit_register below. A plain deposit prints nothing.
            if (flags & EXF_INTERACTIVE) {
                if (sim_status st = print_register(stream, flags, value, reg, idx); st != SCPE_OK)
                    return st;
                if (flags & EXF_SHOW)
                    last_value = value;
            }
            if (sim_status st = deposit_register(flags, value_text, dev, reg, idx); st != SCPE_OK)
                return st;
        }
        // The last elements of a register may still be held back; without this they would be
        // missing from the listing.
        if (sim_status st = flush_run(stream, run, reg, printed_value); st != SCPE_OK)
            return st;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Memory

sim_status examine_unit_values(DEVICE *dev, UNIT *unit, sim_addr address)
{
    if (!dev || !unit || !examine_buffer)
        return SCPE_IERR;
    // Cleared first so elements not reached below do not keep values from the address before.
    std::fill(examine_buffer, examine_buffer + examine_depth, 0);
    // Fetches examine_depth elements, not just one, because an instruction can span several.
    // Element i lies i steps on: with step 2, address 100 gives 100, 102, 104.
    for (uint32_t i = 0; i < examine_depth; ++i) {
        sim_addr at = address + static_cast<sim_addr>(i) * address_step(dev);
        sim_status st = dev->examine
                            ? dev->examine(&examine_buffer[i], at, unit, switch_word())
                            : read_unit_element(dev, unit, at, &examine_buffer[i]);
        if (st != SCPE_OK) {
            // Values past the first that cannot be fetched are left 0.
            examine_buffer[i] = 0;
            // Failing on a later element is normal near the end of memory, so only the first one
            // counts as an error.
            return i == 0 ? st : SCPE_OK;
        }
        // Keeps just the bits within the device's data width, whichever routine supplied the
        // value.
        examine_buffer[i] &= data_mask(dev);
        last_value = examine_buffer[i];
    }
    return SCPE_OK;
}

sim_status print_memory_values(FILE *stream, int32_t flags, sim_addr address, DEVICE *dev,
                               UNIT *unit)
{
    print_value(stream, dev->addr_radix, address, dev->addr_width, PV_PLAIN);
    out_fprintf(stream, ":\t");
    // With no value shown there is nothing to measure, so the result moves the walk on by one
    // element.
    if (!(flags & EXF_SHOW))
        return static_cast<sim_status>(1 - address_step(dev));
    // Relies on examine_unit_values having filled examine_buffer for this address; the result says
    // how far the walk moves.
    sim_status r = print_values(stream, examine_buffer, address, dev, unit);
    out_fprintf(stream, (flags & EXF_INTERACTIVE) ? "\t" : "\n");
    return r;
}

sim_status deposit_memory_values(int32_t flags, const char *value_text, sim_addr address,
                                 DEVICE *dev, UNIT *unit, sim_status default_result)
{
    char line[CMD_NAME_SIZE];
    if (flags & EXF_INTERACTIVE) {
        if (sim_status st = read_interactive_value(line, &value_text); st != SCPE_OK)
            return st;
        // default_result is what the listing returned, so an empty answer steps over the whole
        // instruction shown, not just its first element.
        if (*value_text == '\0')
            return default_result;   // an empty answer skips the address
    }
    if (unit->flags & UNITF_READ_ONLY)
        return SCPE_RO;
    sim_status r = vax_parse_symbolic(value_text, unit, address, examine_buffer, switch_word());
    // Not an instruction the machine knows, so the text must be a number that fits the data width.
    if (r > 0) {
        sim_status st;
        examine_buffer[0] = parse_unsigned(value_text, examine_value_radix(dev->data_radix),
                                           data_mask(dev), &st);
        if (st != SCPE_OK)
            return st;
        r = default_result;
    }
    int64_t step = address_step(dev);
    // Converts address units to elements, rounding up. With step 1 and r = -2 it is 3; with step 2
    // and the same 3 units, (2 + 2) / 2 = 2. The buffer's depth is the upper limit.
    int64_t count = std::min<int64_t>((step - r) / step, examine_depth);
    for (int64_t i = 0; i < count; ++i) {
        sim_value value = examine_buffer[i] & data_mask(dev);
        sim_addr at = address + static_cast<sim_addr>(i * step);
        // A failure stops here with the earlier elements already stored.
        sim_status st = dev->deposit
                            ? dev->deposit(value, at, unit, switch_word())
                            : write_unit_element(dev, unit, at, value);
        if (st != SCPE_OK)
            return st;
    }
    // Returned so that the walk continues behind what was deposited.
    return r;
}

sim_status examine_memory(FILE *stream, int32_t flags, const char *value_text, sim_addr low,
                          sim_addr high, DEVICE *dev, UNIT *unit)
{
    // The largest address the device can express; both ends of the range must lie within it.
    sim_addr limit = width_mask[std::min<uint32_t>(dev->addr_width, 64)];
    if (low > limit || high > limit || high < low)
        return SCPE_ARG;
    bool search = (options_mask & CMDOPT_SEARCH) != 0;
    // The step result for an address that is not printed, such as one the search rejects: one
    // element onward.
    sim_status skip = static_cast<sim_status>(1 - address_step(dev));
    for (sim_addr at = low; at <= high;) {
        // Done for plain deposits too, since a search has to see the current contents.
        if (sim_status st = examine_unit_values(dev, unit, at); st != SCPE_OK)
            return st;
        sim_status r = skip;
        if (!search || search_match(&search_cond_symbolic, examine_buffer)) {
            if (flags != EXF_DEPOSIT)
                r = print_memory_values(stream, flags, at, dev, unit);
            // The print result is passed on as the default step; a positive one is an error and
            // prevents the deposit.
            if (r <= 0 && flags != EXF_EXAMINE)
                r = deposit_memory_values(flags, value_text, at, dev, unit, r);
            if (r > 0)
                return r;
        }
        // Turns the result back into a distance: r = -2 moves the address by 3.
        sim_addr next = at + static_cast<sim_addr>(1 - static_cast<int64_t>(r));
        // Without this test, a range ending at the highest address would wrap to 0 and run
        // forever.
        if (next <= at)
            break;   // the top of the address space
        at = next;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// The commands

namespace {

// Closes the @file of the command however it ends.
struct OutFileCloser {
    // Runs on each return of examine_command after the options were accepted, so error returns
    // need no cleanup of their own.
    ~OutFileCloser() { close_options_out_file(); }
};

// One item of the list: STATE, a register (range), or a memory range.
sim_status examine_item(const char *&item, int32_t flags, const char *value_text,
                        const ItemOutput &out)
{
    // Both were set by the option parsing in examine_command, which has already checked that the
    // unit exists.
    DEVICE *dev = options_device;
    UNIT *unit = options_unit;
    auto listing_to_log = [&](auto &&list) {
        if (out.repeat_to_log)
            list(log_stream, EXF_EXAMINE);
    };

    if (strncmp(item, "STATE", 5) == 0) {
        const char *after = item + 5;
        // STATE must be followed by a comma or the end of the list; "STATEX" is refused and not
        // looked up as a register.
        if (*after && *after++ != ',')
            return SCPE_ARG;
        if (!dev->registers || !dev->registers[0].name)
            return SCPE_NXREG;
        REGTAB *first = dev->registers;
        REGTAB *last = first;
        // A row without a name ends the table, so last stops at the final real row. The check
        // above ensures there is at least one.
        while (last[1].name)
            ++last;
        item = after;
        // Set for this item alone and cleared again below, so a later item in the same list can
        // still show hidden registers.
        cmd_switches |= SWMASK_SKIP_HIDDEN;
        auto list = [&](FILE *stream, int32_t f) {
            return examine_registers(stream, f, value_text, dev, first, last, 0,
                                     EXAMINE_ALL_ELEMENTS);
        };
        sim_status st = list(out.stream, flags);
        // Every STATE listing reaches the log, also after DEPOSIT STATE.
        listing_to_log(list);
        cmd_switches &= ~SWMASK_SKIP_HIDDEN;
        return st;
    }

    const char *end;
    DEVICE *reg_dev = dev;
    sim_status ambiguity = SCPE_OK;
    REGTAB *first = lookup_register(item, &end, dev);
    // Other devices are searched only when the command did not name a unit. An ambiguous name is
    // not reported yet, because the text may still be a valid memory address.
    if (!first && !(options_mask & CMDOPT_UNIT))
        first = lookup_register_any(item, &end, &reg_dev, &ambiguity);
    if (first) {
        REGTAB *last = first;
        // Without a subscript both ends stay 0, so naming an array selects its element 0.
        sim_addr low = 0, high = 0;
        if (*end == '-' || *end == ':') {
            // Looked up in the device that owns the first register, since examine_registers needs
            // both rows from one table.
            last = lookup_register(end + 1, &end, reg_dev);
            if (!last)
                return SCPE_NXREG;
        } else if (*end == '[') {
            if (register_depth(first) < 2)
                return SCPE_ARG;
            // Subscripts are decimal whatever the radix in use, and run up to the depth minus 1:
            // 15 for an array of 16.
            end = parse_address_range(nullptr, end + 1, &low, &high, 10,
                                      register_depth(first) - 1, ']');
            if (!end)
                return SCPE_ARG;
        }
        if (*end && *end++ != ',')
            return SCPE_ARG;
        item = end;
        auto list = [&](FILE *stream, int32_t f) {
            return examine_registers(stream, f, value_text, reg_dev, first, last,
                                     static_cast<int64_t>(low), static_cast<int64_t>(high));
        };
        // The main listing or deposit runs first. The log copy below reads the registers anew, so
        // after a deposit it shows the new values.
        sim_status st = list(out.stream, flags);
        if (flags & EXF_SHOW)
            listing_to_log(list);
        return st;
    }

    // Memory.  An item naming an environment variable stands for its value.
    size_t length = strcspn(item, ",");
    std::string range(item, length);
    item += length;
    if (*item == ',')
        ++item;
    // Looked up after registers, so a register of the same name wins. The value is cut to
    // CMD_NAME_SIZE - 1 characters.
    if (const char *value = getenv(range.c_str()))
        range.assign(value, std::min<size_t>(strlen(value), CMD_NAME_SIZE - 1));
    sim_addr maximum = 0;   // ALL only where the unit has a capacity, never for EXAMINE
    // The address of the last element: capacity 1024 with step 4 gives 1020. The test keeps a
    // capacity smaller than a step from wrapping below zero.
    if (flags != EXF_EXAMINE && unit->capacity >= address_step(dev))
        maximum = unit->capacity - address_step(dev);
    sim_addr low, high;
    const char *rest = parse_address_range(dev, range.c_str(), &low, &high, dev->addr_radix,
                                           maximum, 0);
    // The text was no address either, so an ambiguous register name, if there was one, is the more
    // useful error.
    if (!rest)
        return ambiguity != SCPE_OK ? ambiguity : SCPE_ARG;
    if (*rest)
        return SCPE_ARG;
    auto list = [&](FILE *stream, int32_t f) {
        return examine_memory(stream, f, value_text, low, high, dev, unit);
    };
    sim_status st = list(out.stream, flags);
    if (flags & EXF_SHOW)
        listing_to_log(list);
    return st;
}

}   // namespace

sim_status examine_command(int32_t flags, const char *text)
{
    // An output file is accepted for EXAMINE alone, as the other commands change data or ask for
    // answers.
    uint32_t allowed = CMDOPT_SEARCH | CMDOPT_UNIT | (flags == EXF_EXAMINE ? CMDOPT_OUT_FILE : 0);
    sim_status st;
    text = take_command_options(allowed, text, &st);
    if (!text)
        return st;
    // Must be declared before the checks below, so that their early returns close the output file
    // too.
    OutFileCloser closer;
    if (*text == '\0')
        return SCPE_2FARG;
    if (!options_unit)
        return SCPE_NXUN;
    if (!examine_buffer)
        return SCPE_IERR;
    char list[CMD_LINE_SIZE];
    const char *value_text = scan_token(text, list, sizeof list, 0, true, false, 0);
    // A plain deposit needs its value on the command line; the interactive form asks for it.
    if (flags == EXF_DEPOSIT && *value_text == '\0')
        return SCPE_2FARG;
    ItemOutput out;
    out.stream = options_out_file ? options_out_file : stdout;
    // A log that is the console itself gets no second copy.
    out.repeat_to_log = log_stream && log_stream != stdout && out.stream == stdout &&
                        !output_redirected();
    sim_status status = SCPE_OK;
    // examine_item moves item past the text it consumed, which ends the loop. The first failing
    // item stops the list, with earlier items already carried out.
    for (const char *item = list; *item && status == SCPE_OK;)
        status = examine_item(item, flags, value_text, out);
    return status;
}

sim_status evaluate_command(int32_t, const char *text)
{
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    if (*text == '\0')
        return SCPE_2FARG;
    DEVICE *dev = default_device;
    if (!dev || !dev->unit_count)
        return SCPE_NXUN;
    if (!examine_buffer)
        return SCPE_IERR;
    UNIT *unit = dev->units;
    // Values the parser does not fill then print as 0 and not as leftovers from an earlier
    // command.
    std::fill(examine_buffer, examine_buffer + examine_depth, 0);
    // The text is parsed as if it stood at address 0 of the default device's first unit, so
    // anything relative to the address is worked out from there.
    sim_status r = vax_parse_symbolic(text, unit, 0, examine_buffer, switch_word());
    if (r > 0) {
        sim_status st;
        examine_buffer[0] = parse_unsigned(text, examine_value_radix(dev->data_radix),
                                           data_mask(dev), &st);
        if (st != SCPE_OK)
            return msg_status(st, "%s\nCan't be parsed as an instruction or data\n", text);
        // A plain number takes one address unit here, which makes the limit below 1.
        r = SCPE_OK;
    }
    // The number of address units parsed: r = -2 gives 3, and r = 0 gives 1.
    sim_addr limit = static_cast<sim_addr>(1 - static_cast<int64_t>(r));
    for (sim_addr offset = 0; offset < limit;) {
        sim_addr index = offset / address_step(dev);
        if (index >= examine_depth)
            break;
        // The values from this unit on, with room for a whole instruction.
        std::vector<sim_value> values(examine_buffer + index, examine_buffer + examine_depth);
        // The tail copied above gets shorter as offset grows. Filling it up with zeros lets the
        // printer look at examine_depth values without running off the end.
        values.resize(examine_depth, 0);
        con_printf("%d:\t", static_cast<int>(offset));
        sim_status used = print_values(stdout, values.data(), offset, dev, unit);
        // print_values writes to a single stream, so the log needs a call of its own.
        if (log_stream && log_stream != stdout && !output_redirected())
            print_values(log_stream, values.data(), offset, dev, unit);
        con_printf("\n");
        // print_values returns 0 or less, so the offset grows by at least 1 and the loop ends.
        // Text that parsed to more than one item shows up as several lines.
        offset += static_cast<sim_addr>(1 - static_cast<int64_t>(used));
    }
    return SCPE_OK;
}
