// KA42-A boot, model selection, start-up and LOAD, and the console family of
// board hooks in their KA42 form.

#include <cstring>
#include <string>

#include "boards/common/board_common.h"
#include "boards/ka42/ka42.h"
#include "devices/system_devices.h"
#include "framework/scp.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

// ---------------------------------------------------------------------------
// Interrupts and the console halt: the shared KA42 forms.

int32_t board_eval_int()
{
    return board_common_eval_int(board_has_crd_level);
}

int32_t board_get_vector(int32_t level)
{
    return board_common_get_vector(level, board_has_crd_level);
}

int32_t board_console_halt(int32_t code, int32_t cc)
{
    return board_common_console_halt(code, cc);
}

// ---------------------------------------------------------------------------
// Boot

// The devices whose context is an OPTION_ROM descriptor, in device-list
// order: a later one takes a slot over from an earlier one.
static const char *const option_rom_devices[] = {"VA", "VE", "RD", "RZB", "XS"};

static void bind_option_roms()
{
    or_detach_all();
    for (DEVICE **d = device_list; *d; ++d) {
        if ((*d)->flags & DEVF_DISABLED)
            continue;
        for (const char *name : option_rom_devices)
            if (strcmp((*d)->name, name) == 0)
                or_bind(static_cast<const OPTION_ROM *>((*d)->context));
    }
}

sim_status board_boot(int32_t, DEVICE *)
{
    cpu_set_pc(static_cast<int32_t>(ROM_BASE));
    PSL = 0x041F0000;
    CONISP = 0;
    CONPC = 0;
    CONPSL = 0x041F0300;
    if (rom_image[0] == 0) {
        // No firmware is carried: the image comes from the ROM file.
        sim_status st = cpu_load_boot_rom();
        if ((st & ~SCPE_REPORTED) == SCPE_OPENERR)
            return msg_status(SCPE_OPENERR,
                              "Cannot open %s: provide the 262144-byte boot ROM image as %s in "
                              "the current directory, or load it with LOAD -R\n",
                              board_model.rom_file, board_model.rom_file);
        if (st != SCPE_OK)
            return st;
    }
    bind_option_roms();
    return SCPE_OK;
}

// BOOT [CPU]: the only thing this machine boots is its CPU.
sim_status board_boot_command(int32_t, const char *text)
{
    const char *rest = take_switches(text);
    if (!rest)
        return SCPE_INVSW;
    char word[CMD_LINE_SIZE];
    const char *after = scan_token(rest, word);
    if (word[0] && strcmp(word, "CPU") != 0)
        return SCPE_ARG;
    if (*after)
        return SCPE_2MARG;
    return run_family_command(5, "CPU");
}

CMDTAB ka42_command_table[] = {
    {"BOOT", board_boot_command, 0, "bo{ot}                   boot simulator\n", nullptr,
     report_stop},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// Model

// The model words, tried in this order; a typed word selects the first one
// it begins (so VAX is the server, VAXST the monochrome workstation).  The
// simulator name does not change on this board.
static const BOARD_MODEL_CHOICE model_choices[] = {
    {"VAXSERVER", 0, {}, {"VA", "VC", "VE", "LK", "VS"}, nullptr},
    {"MICROVAX", 0, {}, {"VA", "VC", "VE", "LK", "VS"}, nullptr},
    {"VAXSTATION", 1, {"VC", "LK", "VS"}, {"VA", "VE"}, nullptr},
    {"VAXSTATIONGPX", 1, {"VA", "LK", "VS"}, {"VC", "VE"}, nullptr},
    {"VAXSTATIONSPX", 1, {"VE", "LK", "VS"}, {"VA", "VC"}, nullptr},
};

sim_status cpu_set_model(UNIT *, int32_t, const char *text, void *)
{
    return board_select_model(text, model_choices);
}

// ---------------------------------------------------------------------------
// Start-up

void board_vm_init()
{
    cpu_startup();
    save_name = ka42_machine_name;
}

// ---------------------------------------------------------------------------
// LOAD [-R | -N | -O] file [origin]

namespace {

enum class LoadTarget { ROM, NVR, MEMORY };

// The next byte of the built-in image or the file; -1 at the end.
int next_load_byte(FILE *stream, size_t *position)
{
    if (load_image)
        return *position < load_image_size ? load_image[(*position)++] : -1;
    return stream ? getc(stream) : -1;
}

void merge_byte(uint32_t &longword, uint32_t address, int byte)
{
    uint32_t shift = (address & 3) * 8;
    longword = (longword & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
}

}   // namespace

sim_status board_load(FILE *stream, const char *text, const char *, int32_t dump)
{
    if (dump)
        return msg_status(SCPE_NOFNC, "Command Not Implemented\n");
    LoadTarget target = LoadTarget::MEMORY;
    uint64_t address = 0, limit = cpu_memory_bytes();
    if (cmd_switches & swmask('R')) {
        target = LoadTarget::ROM;
        address = ROM_BASE;
        limit = ROM_BASE + ROM_SIZE;
    } else if (cmd_switches & swmask('N')) {
        target = LoadTarget::NVR;
        address = NVR_BASE;
        limit = NVR_BASE + NVR_BYTES;
    } else if (cmd_switches & swmask('O')) {
        sim_status st;
        address = parse_unsigned(text, 16, 0xFFFFFFFF, &st);
        if (st != SCPE_OK)
            return SCPE_ARG;
    }
    size_t position = 0;
    for (int byte; (byte = next_load_byte(stream, &position)) >= 0; ++address) {
        if (address >= limit)
            return SCPE_NXM;
        auto pa = static_cast<uint32_t>(address);
        switch (target) {
        case LoadTarget::ROM:
            merge_byte(rom_image[(pa & (ROM_SIZE - 4)) >> 2], pa, byte);
            break;
        case LoadTarget::MEMORY:
            merge_byte(cpu_memory[pa >> 2], pa, byte);
            break;
        case LoadTarget::NVR: {
            // The file's bytes are the NVR buffer as an attached NVR file
            // holds it, so a saved NVR loads back unchanged.
            sim_status st = nvr_load_byte(pa - NVR_BASE, static_cast<uint8_t>(byte));
            if (st != SCPE_OK)
                return st;
            break;
        }
        }
    }
    return SCPE_OK;
}
