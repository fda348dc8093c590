// Board services shared by the board libraries: the KA42 forms of the board
// hooks (I/O dispatch over io_regions, interrupt evaluation and vectors from
// the boot ROM image, console halt, device DMA, processor registers, the
// console's EXAMINE/DEPOSIT windows), the disk data buffer and the state
// every board has.  Each board library defines the hooks of vax/board.h,
// mostly as calls of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "devices/system_devices.h"
#include "vax/board.h"

// ---------------------------------------------------------------------------
// Board state

// Whether the board raises corrected-read-data errors at level 26 (the
// KA42 and KA41 boards do; the KA410, KA43 and KA4x boards do not).
extern const bool board_has_crd_level;

// Console-saved registers (processor registers 41, 42, 43) and the cache
// disable register (processor register 37).
extern int32_t CONISP, CONPC, CONPSL;
extern int32_t CADR;


// ---------------------------------------------------------------------------
// I/O dispatch over a table with width-2 and width-4 rows (KA42, KA410,
// KA41).  Where no row matches, reads give all ones and writes are dropped.
const IO_REGION *io_find_region(const IO_REGION *table, uint32_t pa, bool write);
int32_t io_table_read(const IO_REGION *table, uint32_t pa, int32_t length);
int32_t io_table_read_partial(const IO_REGION *table, uint32_t pa, int32_t length);
void io_table_write(const IO_REGION *table, uint32_t pa, int32_t value, int32_t length);
void io_table_write_partial(const IO_REGION *table, uint32_t pa, int32_t value, int32_t length);
// An instruction-stream longword: the first row with a read routine; a
// width-2 row gives read(pa) | read(pa + 2) << 16.
int32_t io_table_istream_read(const IO_REGION *table, uint32_t pa);
// The instruction stream's page of the boot ROM, read in place while the
// ROM takes no calibrated delay; null otherwise.
const uint8_t *board_common_istream_page(uint32_t pa);

// Partial accesses over a table of longword rows (KA43, KA4x): a read of 1-3
// bytes is one read of the aligned longword (all ones without a row); a
// write of 1-3 bytes takes the aligned longword from the read routine of
// the row that takes the write (all ones when it has none), merges the
// bytes into their lanes and writes the longword back with length 4
// (dropped where no row takes a write).
int32_t io_longword_read_partial(const IO_REGION *table, uint32_t pa);
void io_longword_write_partial(const IO_REGION *table, uint32_t pa, int32_t value, int32_t length);

// ---------------------------------------------------------------------------
// Interrupts

// The pending level: console halt 31; CRDERR 26 (when the board has that
// level); the clock 22; devices 20 (int_req & int_mask); software levels.
int32_t board_common_eval_int(bool with_crd_level);
// The vector of a level being taken; levels the board never raises stop the
// run with "Interrupt at undefined IPL".
int32_t board_common_get_vector(int32_t level, bool with_crd_level);

// ---------------------------------------------------------------------------
// Processor registers: ICCS (24), CADR (37), CONISP/CONPC/CONPSL (41-43)
// and SID (62).  Returns true when the register is one of these.
bool board_common_read_ipr(int32_t number, int32_t *value);
bool board_common_write_ipr(int32_t number, int32_t value);

// ---------------------------------------------------------------------------
// Console halt, boot and model (KA42 forms)
int32_t board_common_console_halt(int32_t code, int32_t cc);
// The start of BOOT: PC at the ROM's start, the console registers, and the
// boot ROM image loaded from the deliverable's ROM file when none is there
// (without the file one line says what to provide, and nothing runs).
sim_status board_common_boot();
// The option ROM slots bound afresh from the enabled devices' descriptors
// (VA, VE, RD, RZB and XS, or the board's own list of device names).
void board_bind_option_roms();
void board_bind_option_roms(const char *const *devices, size_t count);
template <size_t N>
void board_bind_option_roms(const char *const (&devices)[N])
{
    board_bind_option_roms(devices, N);
}
// BOOT [CPU]: the only thing these machines boot is their CPU.
sim_status board_common_boot_command(const char *text);
sim_status board_common_set_model(const char *text);

// One word of SET CPU MODEL=: the MODEL it selects, the devices it enables
// and disables (unused entries null, devices the board lacks skipped) and
// the simulator name it gives (null: the name stays).
struct BOARD_MODEL_CHOICE {
    const char *word;
    int32_t model;
    const char *enable[3];
    const char *disable[5];
    const char *name;
};
// The first choice whose word begins with the typed word (so a prefix
// selects the first word it begins); every device is then reset.
// SCPE_ARG for an empty or unknown word, which changes nothing.
sim_status board_select_model(const char *text, const BOARD_MODEL_CHOICE *choices, size_t count);
template <size_t N>
sim_status board_select_model(const char *text, const BOARD_MODEL_CHOICE (&choices)[N])
{
    return board_select_model(text, choices, N);
}

// The device of the board's list with that name (logical names are not
// looked at), or null when this deliverable has none.
DEVICE *board_device(const char *name);

// ---------------------------------------------------------------------------
// Device DMA through plain physical addresses (KA42 form).
int32_t board_common_dma_read_bytes(uint32_t pa, int32_t count, uint8_t *buffer);
int32_t board_common_dma_write_bytes(uint32_t pa, int32_t count, const uint8_t *buffer);
int32_t board_common_dma_read_words(uint32_t pa, int32_t count, uint16_t *words);
int32_t board_common_dma_write_words(uint32_t pa, int32_t count, const uint16_t *words);

// ---------------------------------------------------------------------------
// EXAMINE and DEPOSIT above memory: the ROM window (deposits change the
// image) and the NVR window (through the I/O table).
constexpr uint32_t NVR_WINDOW_END = NVR_BASE + NVR_BYTES;
sim_status board_common_examine_io(uint32_t pa, sim_value *value);
sim_status board_common_deposit_io(uint32_t pa, sim_value value);

// ---------------------------------------------------------------------------
// The disk data buffer: 128 KB, with the size flag choosing 128 KB (flag
// non-zero) or 16 KB (the buffer repeats every 16 KB).
constexpr int32_t DBUF_LONGWORDS = 32768;
extern uint32_t dbuf[DBUF_LONGWORDS];
extern int32_t dbuf_size_flag;
inline uint32_t dbuf_index_mask()
{
    return dbuf_size_flag ? 0x7FFF : 0xFFF;
}
int32_t dbuf_rd(uint32_t pa);
void dbuf_wr(uint32_t pa, int32_t value, int32_t length);
int32_t dbuf_size_rd(uint32_t pa);
void dbuf_size_wr(uint32_t pa, int32_t value, int32_t length);
// Byte transfers of the disk data buffer (dbuf_write_bytes, dbuf_read_bytes)
// with the longword index mask of the board's buffer size.
int32_t dbuf_write_masked(uint32_t address, int32_t count, const uint8_t *bytes, uint32_t mask);
int32_t dbuf_read_masked(uint32_t address, int32_t count, uint8_t *bytes, uint32_t mask);

// Word copies between a controller's buffer of 16-bit words and the data
// buffer at address (bit 0 cleared), wrapping with the longword index mask:
// (count & ~1) bytes, nothing below 2, each word in the half of its
// longword that its address selects (so two consecutive words fill one
// longword, the first in the low half).  The RD controller's board forms of
// dbuf_write_words and dbuf_read_words are these with the board's mask.
void dbuf_write_words_masked(uint32_t address, int32_t count, const uint16_t *words,
                             uint32_t mask);
void dbuf_read_words_masked(uint32_t address, int32_t count, uint16_t *words, uint32_t mask);

// The register at 0x20084000: reads 0, writes are ignored.
int32_t zero_rd(uint32_t pa);
void ignore_wr(uint32_t pa, int32_t value, int32_t length);

// ---------------------------------------------------------------------------
// Plain storage behind an I/O window: longword (pa - BASE) >> 2 of the
// array (wrapping within it); writes of bytes and words merge into their
// lane.
inline void merge_longword(uint32_t &lw, uint32_t pa, int32_t value, int32_t length)
{
    if (length == 4) {
        lw = static_cast<uint32_t>(value);
        return;
    }
    uint32_t shift = (pa & 3) * 8;
    uint32_t mask = (length == 2 ? 0xFFFFu : 0xFFu) << shift;
    lw = (lw & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask);
}

template <uint32_t BASE, size_t N, uint32_t (&STORE)[N]>
int32_t storage_rd(uint32_t pa)
{
    return static_cast<int32_t>(STORE[((pa - BASE) >> 2) % N]);
}

template <uint32_t BASE, size_t N, uint32_t (&STORE)[N]>
void storage_wr(uint32_t pa, int32_t value, int32_t length)
{
    merge_longword(STORE[((pa - BASE) >> 2) % N], pa, value, length);
}
