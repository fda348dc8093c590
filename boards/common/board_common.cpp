// Board services shared by the board libraries (the KA42 forms).

#include "boards/common/board_common.h"

#include <cstring>

#include "framework/scp.h"
#include "framework/sim_machine.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

// Services that the VAX board libraries share: physical I/O, interrupts, console halt and boot,
// model selection, device DMA and the disk data buffer. I/O goes through a table of regions, and
// the width of the matching row decides how an access is split or merged into longword lanes.
// Interrupt evaluation only looks at the pending state, while fetching the vector acknowledges the
// request, so the two are used in that order. Console halt and boot both end with PC at ROM_BASE,
// and device vectors also come from the ROM image. DMA uses memory below cpu_memory_size and the
// I/O table above it.
int32_t int_req;
int32_t int_mask;
int32_t CONISP, CONPC, CONPSL;
int32_t CADR;

uint32_t dbuf[DBUF_LONGWORDS];
// Starts non-zero, so the whole 128 KB is addressable until a write to the size register changes
// it.
int32_t dbuf_size_flag = 1;

// ---------------------------------------------------------------------------
// I/O dispatch

const IO_REGION *io_find_region(const IO_REGION *table, uint32_t pa, bool write)
{
    // The table ends at a row whose high is 0. A row covers low up to but not including high, and
    // one without the wanted routine is passed over, so a read-only row does not hide a later row
    // that takes writes at the same address.
    for (const IO_REGION *r = table; r->high; ++r)
        if (pa >= r->low && pa < r->high && (write ? r->write != nullptr : r->read != nullptr))
            return r;
    return nullptr;
}

int32_t io_table_read(const IO_REGION *table, uint32_t pa, int32_t length)
{
    const IO_REGION *r = io_find_region(table, pa, false);
    if (!r)
        return -1;
    int32_t v = r->read(pa);
    if (r->width >= 4)
        return v;
    // The second half comes from the same row; pa + 2 is not looked up again.
    if (length == 4)
        return (v & 0xFFFF) | (r->read(pa + 2) << 16);
    // A word is returned in its longword lane: 0x1234 read at an address with bit 1 set comes back
    // as 0x12340000.
    return (pa & 2) ? (v << 16) : v;
}

int32_t io_table_read_partial(const IO_REGION *table, uint32_t pa, int32_t length)
{
    const IO_REGION *r = io_find_region(table, pa, false);
    if (!r)
        return -1;
    if (r->width < 4) {
        int32_t v = r->read(pa);
        // True when the bytes run past the 16-bit word: 2 bytes at an odd address give 1 + 2 = 3,
        // so both words are read. 1 byte at an odd address gives 2, and one word is enough.
        if (static_cast<int32_t>(pa & 1) + length > 2)
            return (v & 0xFFFF) | (r->read(pa + 2) << 16);
        return static_cast<int32_t>(static_cast<uint32_t>(v) << ((pa & 2) * 8));
    }
    uint32_t a = pa & ~3u;
    if (length == 1)
        return r->read(a);
    // Bits 31:16 come from the read at a + 2 and bits 15:0 from the read at a, so a 2- or 3-byte
    // access calls the routine twice, along with any side effect it has.
    return static_cast<int32_t>((static_cast<uint32_t>(r->read(a + 2)) & 0xFFFF0000u) |
                                (static_cast<uint32_t>(r->read(a)) & 0xFFFF));
}

void io_table_write(const IO_REGION *table, uint32_t pa, int32_t value, int32_t length)
{
    const IO_REGION *r = io_find_region(table, pa, true);
    if (!r)
        return;
    // A longword to a width-2 row becomes two word writes, low half first: 0x12345678 sends 0x5678
    // to pa, then 0x1234 to pa + 2.
    if (length > r->width) {
        r->write(pa, value & 0xFFFF, 2);
        r->write(pa + 2, (value >> 16) & 0xFFFF, 2);
    } else {
        r->write(pa, value, length);
    }
}

void io_table_write_partial(const IO_REGION *table, uint32_t pa, int32_t value, int32_t length)
{
    const IO_REGION *r = io_find_region(table, pa, true);
    if (!r)
        return;
    if (r->width >= 4) {
        // A read-modify-write of the longword (the read may have side
        // effects, as on the hardware).
        if (!r->read)
            return;
        uint32_t a = pa & ~3u;
        uint32_t shift = 8 * (pa & 3);
        // Together with the shift this selects the lanes to replace: 2 bytes at pa & 3 = 1 give
        // 0xFFFF << 8 = 0x00FFFF00. The bytes must fit in one longword, since anything shifted
        // past bit 31 is lost.
        uint32_t mask = length == 1 ? 0xFFu : length == 2 ? 0xFFFFu : 0xFFFFFFu;
        auto old = static_cast<uint32_t>(r->read(a));
        r->write(a,
                 static_cast<int32_t>((old & ~(mask << shift)) |
                                      ((static_cast<uint32_t>(value) & mask) << shift)),
                 4);
        return;
    }
    // Width-2 rows get only bytes and even-aligned words, in ascending address order. Three bytes
    // at an odd address go out as a byte and then a word; at an even address, as a word and then a
    // byte.
    int32_t b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF;
    if (length == 1) {
        r->write(pa, b0, 1);
    } else if (length == 2) {
        if (pa & 1) {
            r->write(pa, b0, 1);
            r->write(pa + 1, b1, 1);
        } else {
            r->write(pa, value & 0xFFFF, 2);
        }
    } else if (pa & 1) {
        r->write(pa, b0, 1);
        r->write(pa + 1, (value >> 8) & 0xFFFF, 2);
    } else {
        r->write(pa, value & 0xFFFF, 2);
        r->write(pa + 2, b2, 1);
    }
}

int32_t io_table_istream_read(const IO_REGION *table, uint32_t pa)
{
    const IO_REGION *r = io_find_region(table, pa, false);
    if (!r)
        return -1;
    // pa has to be longword aligned, because this read supplies the low half for a width-2 row.
    int32_t v = r->read(pa);
    if (r->width < 4)
        v = (v & 0xFFFF) | (r->read(pa + 2) << 16);
    return v;
}

int32_t io_longword_read_partial(const IO_REGION *table, uint32_t pa)
{
    uint32_t a = pa & ~3u;
    const IO_REGION *r = io_find_region(table, a, false);
    return r ? r->read(a) : -1;
}

void io_longword_write_partial(const IO_REGION *table, uint32_t pa, int32_t value, int32_t length)
{
    uint32_t a = pa & ~3u;
    const IO_REGION *w = io_find_region(table, a, true);
    if (!w)
        return;
    // Without a read routine the untouched lanes are written as ones: byte 0x12 at pa & 3 = 1 goes
    // out as 0xFFFF12FF.
    auto old = w->read ? static_cast<uint32_t>(w->read(a)) : 0xFFFFFFFFu;
    uint32_t shift = 8 * (pa & 3);
    uint32_t mask = (length == 1 ? 0xFFu : length == 2 ? 0xFFFFu : 0xFFFFFFu) << shift;
    w->write(a, static_cast<int32_t>((old & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask)), 4);
}

// The boot ROM's page, while its accesses take no calibrated delay (with
// the delay, every longword goes through the ROM's read routine).
const uint8_t *board_common_istream_page(uint32_t pa)
{
    // The cast comes before the addition, so the offset counts bytes although rom_image is an
    // array of longwords. The result points at the byte for pa itself, not at the start of its
    // page.
    if (pa >= ROM_BASE && pa < ROM_BASE + ROM_SIZE && rom_image &&
        !(rom_unit.flags & ROM_UNIT_DELAY))
        return reinterpret_cast<const uint8_t *>(rom_image) + (pa - ROM_BASE);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Interrupts

int32_t board_common_eval_int(bool with_crd_level)
{
    int32_t ipl = psl_ipl(PSL);
    // Tested before any comparison with the current IPL, so a halt is reported even at IPL 31.
    if (HLTPIN)
        return 31;
    if (with_crd_level && ipl < 26 && CRDERR)
        return 26;
    if (ipl < 22 && clk_int)
        return 22;
    if (ipl < 20 && (int_req & int_mask))
        return 20;
    if (ipl >= 15)
        return 0;
    // Bit n of SISR requests level n, and the highest one above the current IPL wins: with bits 3
    // and 7 set, IPL 4 gives 7 and IPL 7 gives 0.
    for (int32_t level = 15; level > ipl; --level)
        if (SISR & (1 << level))
            return level;
    return 0;
}

int32_t board_common_get_vector(int32_t level, bool with_crd_level)
{
    // Taking the vector clears the request; if it stayed set, the same interrupt would be reported
    // again once IPL dropped.
    if (level == 26 && with_crd_level) {
        CRDERR = 0;
        return SCB_CRD;
    }
    if (level == 22) {
        clk_int = 0;
        return SCB_CLOCK;
    }
    if (level > 20)
        cpu_abort(STOP_UNDEFINED_IPL);
    int32_t pending = int_req & int_mask;
    // Bit 7 has the highest priority. Only the bit being delivered is cleared, so other pending
    // devices keep their requests for a later call. Bit 3, for example, takes its vector from
    // rom_image[(0x20 + 12) / 4], which is element 11.
    for (int bit = 7; bit >= 0; --bit)
        if (pending & (1 << bit)) {
            int_req &= ~(1 << bit);
            // The boot ROM image supplies the device vectors.
            return rom_image ? static_cast<int32_t>(rom_image[(0x20 + 4 * bit) / 4] & 0x3FF) : 0;
        }
    return 0;
}

// ---------------------------------------------------------------------------
// Processor registers

bool board_common_read_ipr(int32_t number, int32_t *value)
{
    switch (number) {
    case 24: *value = clk_read_iccs(); return true;
    case 37: *value = CADR; return true;
    case 41: *value = CONISP; return true;
    case 42: *value = CONPC; return true;
    case 43: *value = CONPSL; return true;
    case 62: *value = static_cast<int32_t>(board_model.sid); return true;
    // *value is left untouched when the register is not handled here.
    default: return false;
    }
}

bool board_common_write_ipr(int32_t number, int32_t value)
{
    switch (number) {
    case 24: clk_write_iccs(value); return true;
    // Bits 2 and 3 always read back as ones and bits above 7 are dropped, so writing 0 leaves
    // 0x0C.
    case 37: CADR = (value & 0xF3) | 0x0C; return true;
    case 41: CONISP = value; return true;
    case 42: CONPC = value; return true;
    case 43: CONPSL = value; return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Console halt, boot and model

int32_t board_common_console_halt(int32_t code, int32_t cc)
{
    // While the CPU runs on the interrupt stack its pointer is live in SP, and the banked copy may
    // be out of date.
    CONISP = (PSL & PSL_IS) ? SP : stack_bank[STACK_IS];
    CONPC = PC;
    // Bits 15:8 are cleared to make room for the halt code, which is ORed in unshifted and so must
    // arrive already in that position. The condition codes come separately in cc.
    CONPSL = ((PSL | cc) & static_cast<int32_t>(0xFFFF00FF)) | code;
    int32_t index = (PSL >> PSL_V_CURMOD) & 7;   // PSL<26:24>: IS and the mode
    // Index 0 to 3 is a mode's own stack and 4 is the interrupt stack in kernel mode. Above 4 the
    // interrupt stack bit is combined with another mode, which has no bank slot, so the console
    // PSL is flagged and SP is not banked.
    if (index > 4)
        CONPSL |= 0x4000;
    else
        stack_bank[index] = SP;
    // Mapping is recorded in the saved PSL before it is turned off; the ROM address loaded into PC
    // below is a physical one.
    if (MAPEN) {
        CONPSL |= 0x8000;
        MAPEN = 0;
    }
    // Must follow the banking of SP above, or a halt taken on the interrupt stack would reload an
    // old pointer.
    SP = stack_bank[STACK_IS];
    PSL = PSL_IS | (31 << PSL_V_IPL);
    int32_t fault_pc = PC;
    pcq_push(fault_pc);
    cpu_set_pc(static_cast<int32_t>(ROM_BASE));
    // A halt at the ROM's first instruction would restart at that same instruction forever, so the
    // run is stopped instead.
    if (fault_pc == static_cast<int32_t>(ROM_BASE))
        cpu_abort(STOP_INFINITE_LOOP);
    return 0;
}

sim_status board_common_boot()
{
    cpu_set_pc(static_cast<int32_t>(ROM_BASE));
    PSL = PSL_IS | (31 << PSL_V_IPL);
    CONISP = 0;
    CONPC = 0;
    // Same layout as after a console halt: interrupt stack bit, IPL 31, and 0x03 in the halt code
    // field.
    CONPSL = 0x041F0300;
    if (!rom_image)
        return SCPE_IERR;
    // A non-zero first longword is taken to mean that an image is already loaded.
    if (rom_image[0] != 0)
        return SCPE_OK;
    // No firmware is carried: the image comes from the ROM file.
    sim_status st = cpu_load_boot_rom();
    // The SCPE_REPORTED flag is masked off so that an open failure is recognised whether or not it
    // has already been reported.
    if ((st & ~SCPE_REPORTED) == SCPE_OPENERR)
        return msg_status(SCPE_OPENERR,
                          "Cannot open %s: provide the 262144-byte boot ROM image as %s in "
                          "the current directory, or load it with LOAD -R\n",
                          board_model.rom_file, board_model.rom_file);
    return st;
}

// The devices whose context is an OPTION_ROM descriptor; a device later in
// the device list takes a slot over from an earlier one.
static const char *const option_rom_devices[] = {"VA", "VE", "RD", "RZB", "XS"};

void board_bind_option_roms()
{
    board_bind_option_roms(option_rom_devices);
}

void board_bind_option_roms(const char *const *devices, size_t count)
{
    // Every slot is emptied first, so a device disabled since the last call does not keep its ROM
    // bound.
    or_detach_all();
    for (DEVICE **d = device_list; *d; ++d) {
        if ((*d)->flags & DEVF_DISABLED)
            continue;
        // The context is cast without a check, so only devices whose context is an OPTION_ROM may
        // be listed.
        for (size_t i = 0; i < count; ++i)
            if (strcmp((*d)->name, devices[i]) == 0)
                or_bind(static_cast<const OPTION_ROM *>((*d)->context));
    }
}

sim_status board_common_boot_command(const char *text)
{
    const char *rest = take_switches(text);
    if (!rest)
        return SCPE_INVSW;
    char word[CMD_LINE_SIZE];
    const char *after = scan_token(rest, word);
    // An empty word is accepted, which makes a bare BOOT the same as BOOT CPU.
    if (word[0] && strcmp(word, "CPU") != 0)
        return SCPE_ARG;
    if (*after)
        return SCPE_2MARG;
    return run_family_command(5, "CPU");
}

DEVICE *board_device(const char *name)
{
    for (DEVICE **d = device_list; *d; ++d)
        if (strcmp((*d)->name, name) == 0)
            return *d;
    return nullptr;
}

sim_status board_select_model(const char *text, const BOARD_MODEL_CHOICE *choices, size_t count)
{
    if (!text || !*text)
        return SCPE_ARG;
    char word[CMD_NAME_SIZE];
    scan_token(text, word, sizeof word, 0, true, false, 0);
    size_t length = strlen(word);
    auto set_disabled = [](const char *name, bool disabled) {
        if (DEVICE *dev = name ? board_device(name) : nullptr)
            dev->flags = disabled ? dev->flags | DEVF_DISABLED : dev->flags & ~DEVF_DISABLED;
    };
    for (size_t i = 0; i < count; ++i) {
        const BOARD_MODEL_CHOICE &choice = choices[i];
        // Compares only the typed length, so table order settles ambiguous prefixes. With the
        // words of board_common_set_model, VAXS selects VAXSERVER, VAXST selects VAXSTATION, and
        // VAXSTATIONG is needed to reach VAXSTATIONGPX.
        if (!length || strncmp(word, choice.word, length) != 0)
            continue;
        for (const char *name : choice.enable)
            set_disabled(name, false);
        // Runs after the enables, so a device named in both lists ends up disabled.
        for (const char *name : choice.disable)
            set_disabled(name, true);
        // The model and device flags are set before the reset and are not rolled back if the reset
        // fails.
        MODEL = choice.model;
        if (choice.name)
            simulator_name = choice.name;
        // A failing reset is reported, not hidden behind success.
        return reset_devices_from(0);
    }
    return SCPE_ARG;
}

// The model words of the boards without a model form of their own: MODEL
// alone changes.
sim_status board_common_set_model(const char *text)
{
    static const BOARD_MODEL_CHOICE words[] = {
        {"VAXSERVER", 0, {}, {}, nullptr},     {"MICROVAX", 0, {}, {}, nullptr},
        {"VAXSTATION", 1, {}, {}, nullptr},    {"VAXSTATIONGPX", 1, {}, {}, nullptr},
        {"VAXSTATIONSPX", 1, {}, {}, nullptr},
    };
    return board_select_model(text, words);
}

// ---------------------------------------------------------------------------
// Device DMA

static uint32_t dma_longword(uint32_t pa)
{
    // Memory starts at physical address 0 and is held as longwords; addresses beyond it go to the
    // I/O table, which gives all ones where no row matches.
    if (pa < cpu_memory_size)
        return cpu_memory[pa >> 2];
    return static_cast<uint32_t>(io_table_istream_read(io_regions, pa & ~3u));
}

int32_t board_common_dma_read_bytes(uint32_t pa, int32_t count, uint8_t *buffer)
{
    // ORing the two tests both for a multiple of 4 at once. Otherwise each byte fetches its own
    // longword, so above memory the device's read routine runs once per byte.
    if ((pa | static_cast<uint32_t>(count)) & 3) {
        for (int32_t i = 0; i < count; ++i, ++pa)
            buffer[i] = static_cast<uint8_t>(dma_longword(pa & ~3u) >> ((pa & 3) * 8));
        return 0;
    }
    for (int32_t i = 0; i < count; i += 4, pa += 4) {
        uint32_t lw = dma_longword(pa);
        for (int k = 0; k < 4; ++k)
            buffer[i + k] = static_cast<uint8_t>(lw >> (8 * k));
    }
    return 0;
}

int32_t board_common_dma_write_bytes(uint32_t pa, int32_t count, const uint8_t *buffer)
{
    if ((pa | static_cast<uint32_t>(count)) & 3) {
        for (int32_t i = 0; i < count; ++i, ++pa)
            vax_write_physical_byte(pa, buffer[i]);
        return 0;
    }
    for (int32_t i = 0; i < count; i += 4, pa += 4) {
        uint32_t lw = 0;
        for (int k = 0; k < 4; ++k)
            lw |= uint32_t{buffer[i + k]} << (8 * k);
        vax_write_physical_long(pa, static_cast<int32_t>(lw));
    }
    return 0;
}

int32_t board_common_dma_read_words(uint32_t pa, int32_t count, uint16_t *words)
{
    // count is in bytes, and an odd last byte is not transferred.
    int32_t n = count / 2;
    if (pa & 2) {
        for (int32_t i = 0; i < n; ++i, pa += 2)
            words[i] = static_cast<uint16_t>(dma_longword(pa & ~3u) >> ((pa & 2) * 8));
        return 0;
    }
    for (int32_t i = 0; i < n; i += 2, pa += 4) {
        uint32_t lw = dma_longword(pa & ~3u);
        words[i] = static_cast<uint16_t>(lw);
        // With an odd number of words the last longword supplies only its low half, and the
        // caller's buffer is not overrun.
        if (i + 1 < n)
            words[i + 1] = static_cast<uint16_t>(lw >> 16);
    }
    return 0;
}

int32_t board_common_dma_write_words(uint32_t pa, int32_t count, const uint16_t *words)
{
    int32_t n = count / 2;
    if (pa & 2) {
        for (int32_t i = 0; i < n; ++i, pa += 2)
            vax_write_physical_word(pa, words[i]);
        return 0;
    }
    for (int32_t i = 0; i < n; i += 2, pa += 4) {
        // Words are paired into longword writes; a lone last word is written as a word so that the
        // other half of its longword is preserved.
        if (i + 1 < n)
            vax_write_physical_long(pa, static_cast<int32_t>(words[i] | (uint32_t{words[i + 1]} << 16)));
        else
            vax_write_physical_word(pa, words[i]);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// EXAMINE and DEPOSIT above memory

static bool in_rom_window(uint32_t pa)
{
    return pa >= ROM_BASE && pa < ROM_BASE + ROM_SIZE;
}

sim_status board_common_examine_io(uint32_t pa, sim_value *value)
{
    // Only the ROM and NVR windows can be examined, so the console cannot trigger read side
    // effects in other device registers.
    if (!in_rom_window(pa) && !(pa >= NVR_BASE && pa < NVR_WINDOW_END))
        return SCPE_NXM;
    *value = (static_cast<uint32_t>(board_io_read(pa, 1)) >> ((pa & 3) * 8)) & 0xFF;
    return SCPE_OK;
}

sim_status board_common_deposit_io(uint32_t pa, sim_value value)
{
    if (pa >= NVR_BASE && pa < NVR_WINDOW_END) {
        board_io_write(pa, static_cast<int32_t>(value & 0xFF), 1);
        return SCPE_OK;
    }
    if (in_rom_window(pa)) {
        // Changes the ROM image directly instead of going through the I/O table as NVR deposits
        // do.
        rom_write_byte(pa, static_cast<int32_t>(value & 0xFF));
        return SCPE_OK;
    }
    return SCPE_NXM;
}

// ---------------------------------------------------------------------------
// The disk data buffer and the small registers

int32_t dbuf_rd(uint32_t pa)
{
    // The mask makes the buffer repeat and keeps the index inside the array. At 0x202D4004 the
    // longword offset is 0x1001, which stays 0x1001 with the 128 KB mask but becomes 1 with the 16
    // KB mask.
    uint32_t index = static_cast<uint32_t>(static_cast<int32_t>(pa - 0x202D0000u) >> 2) &
                     dbuf_index_mask();
    return static_cast<int32_t>(dbuf[index]);
}

void dbuf_wr(uint32_t pa, int32_t value, int32_t length)
{
    uint32_t index = static_cast<uint32_t>(static_cast<int32_t>(pa - 0x202D0000u) >> 2) &
                     dbuf_index_mask();
    merge_longword(dbuf[index], pa, value, length);
}

int32_t dbuf_size_rd(uint32_t)
{
    return dbuf_size_flag;
}

void dbuf_size_wr(uint32_t, int32_t value, int32_t)
{
    // The value is kept as written and read back unchanged; only zero or non-zero matters to the
    // index mask. The buffer contents do not move, so the 16 KB view is the first quarter of the
    // array.
    dbuf_size_flag = value;
}

int32_t dbuf_write_masked(uint32_t address, int32_t count, const uint8_t *bytes, uint32_t mask)
{
    // Unaligned transfers merge byte by byte, keeping the neighbouring bytes of partly covered
    // longwords; the aligned loop below replaces whole longwords. mask must not exceed
    // DBUF_LONGWORDS - 1.
    if ((address | static_cast<uint32_t>(count)) & 3) {
        for (int32_t i = 0; i < count; ++i) {
            uint32_t a = address + static_cast<uint32_t>(i);
            merge_longword(dbuf[(a >> 2) & mask], a, bytes[i], 1);
        }
        return 0;
    }
    for (int32_t i = 0; i < count; i += 4) {
        uint32_t lw = 0;
        for (int k = 0; k < 4; ++k)
            lw |= uint32_t{bytes[i + k]} << (8 * k);
        dbuf[((address + static_cast<uint32_t>(i)) >> 2) & mask] = lw;
    }
    return 0;
}

int32_t dbuf_read_masked(uint32_t address, int32_t count, uint8_t *bytes, uint32_t mask)
{
    for (int32_t i = 0; i < count; ++i) {
        // The mask is applied for each byte, so a transfer that crosses the end of the buffer
        // continues at its start.
        uint32_t a = address + static_cast<uint32_t>(i);
        bytes[i] = static_cast<uint8_t>(dbuf[(a >> 2) & mask] >> ((a & 3) * 8));
    }
    return 0;
}

// Word by word gives the same longwords as two words at a time when the
// address and the count are multiples of 4, so one loop serves both.
void dbuf_write_words_masked(uint32_t address, int32_t count, const uint16_t *words, uint32_t mask)
{
    uint32_t a = address & ~1u;
    for (int32_t i = 0; i < count / 2; ++i, a += 2)
        merge_longword(dbuf[(a >> 2) & mask], a, words[i], 2);
}

void dbuf_read_words_masked(uint32_t address, int32_t count, uint16_t *words, uint32_t mask)
{
    uint32_t a = address & ~1u;
    // a & 2 is 0 or 2, giving a shift of 0 for the low word and 16 for the high word.
    for (int32_t i = 0; i < count / 2; ++i, a += 2)
        words[i] = static_cast<uint16_t>(dbuf[(a >> 2) & mask] >> ((a & 2) * 8));
}

int32_t zero_rd(uint32_t)
{
    return 0;
}

void ignore_wr(uint32_t, int32_t, int32_t)
{
}
