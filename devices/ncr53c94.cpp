// RZ: the NCR 53C94 SCSI controller of the KA46, KA47 and KA48 boards.
//
// Each command runs to completion inside the write of the command register,
// on top of the SCSI library (arbitration, selection, phases, the command
// sets); only its interrupt waits, NCR94_DELAY instructions (or
// NCR94_FAIL_DELAY after a lost arbitration or failed selection), for unit 8
// to fire.  DMA goes through the board's DMA routines from the one DMA
// address the guest wrote; the address register itself never moves.

#include "devices/ncr53c94.h"

#include <cstring>
#include <new>

#include "framework/scp.h"
#include "framework/scp_help.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "media/sim_disk.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

namespace {

constexpr uint32_t BUFFER_SIZE = 65536;
constexpr uint32_t FIFO_SIZE = 16;

// Command bits that say which mode a command belongs to, and DMA.
constexpr int32_t CMD_DMA = 0x80;
constexpr int32_t CMD_DISCONNECTED = 0x40;
constexpr int32_t CMD_TARGET = 0x20;
constexpr int32_t CMD_INITIATOR = 0x10;

// CFG1: own ID and the bit that suppresses the SCSI reset interrupt.
constexpr uint8_t CFG1_ID = 0x07;
constexpr uint8_t CFG1_NO_RESET_INTERRUPT = 0x40;

ncr94_state chip;

enum class Mode { DISCONNECTED, INITIATOR, TARGET };

UNIT *interrupt_unit()
{
    return &ncr94_dev.units[NCR94_INT_UNIT];
}

int32_t own_id()
{
    return chip.cfg1 & CFG1_ID;
}

Mode mode()
{
    if (chip.bus.initiator == own_id())
        return Mode::INITIATOR;
    if (chip.bus.target == own_id())
        return Mode::TARGET;
    return Mode::DISCONNECTED;
}

bool dst_on_bus()
{
    return chip.bus.initiator == chip.dst || chip.bus.target == chip.dst;
}

bool initiator_sends(int32_t phase)
{
    return phase == SCSI_DATO || phase == SCSI_CMD || phase == SCSI_MSGO;
}

bool target_sends(int32_t phase)
{
    return phase == SCSI_DATI || phase == SCSI_STS || phase == SCSI_MSGI;
}

// A unit's drive row follows its type bits, which RESTORE may have set
// without a reset: the row is bound again before the unit is used.  An
// attached unit keeps the row it was attached with until it is detached.
// ---------------------------------------------------------------------------
// Interrupts

// ORs causes into the interrupt register and has unit 8 deliver them after
// delay instructions; a service already pending keeps its time and fires
// once for all of them.
void raise_after(uint8_t causes, int32_t delay)
{
    chip.interrupt |= causes;
    dbg_device(NCR94_DEBUG_INT, &ncr94_dev, "Delayed: causes %02X after %d\n", causes, delay);
    if (!event_is_scheduled(interrupt_unit()))
        event_schedule(interrupt_unit(), delay);
}

sim_status ncr94_svc(UNIT *)
{
    dbg_device(NCR94_DEBUG_INT, &ncr94_dev, "Service: interrupt %02X\n", chip.interrupt);
    chip.status |= NCR94_STAT_INT;
    int_req |= NCR94_INT;
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// FIFO

void ncr94_fifo_put(uint8_t byte)
{
    chip.fifo[chip.fifo_put] = byte;
    if (chip.fifo_count == FIFO_SIZE) {
        // The byte replaced the oldest one.
        chip.status |= NCR94_STAT_GROSS_ERROR;
        return;
    }
    chip.fifo_put = (chip.fifo_put + 1) & (FIFO_SIZE - 1);
    ++chip.fifo_count;
}

uint8_t ncr94_fifo_get()
{
    if (chip.fifo_count == 0)
        return chip.fifo[chip.fifo_put];
    uint8_t byte = chip.fifo[chip.fifo_get & (FIFO_SIZE - 1)];
    --chip.fifo_count;
    chip.fifo_get = (chip.fifo_get & (FIFO_SIZE - 1)) + 1;
    return byte;
}

void fifo_flush()
{
    chip.fifo_count = chip.fifo_put = chip.fifo_get = 0;
    chip.fifo[0] = 0;
}

// Empties the FIFO into the transfer buffer; returns the byte count.
uint32_t fifo_drain()
{
    uint32_t n = 0;
    while (chip.fifo_count > 0)
        chip.transfer_buffer[n++] = ncr94_fifo_get();
    return n;
}

// ---------------------------------------------------------------------------
// Bytes to the bus

// Offers count bytes to the target and returns how many of them went over
// the bus.  The library takes a command or message only once it is whole,
// so the bytes of an incomplete one are held (a target takes each byte of a
// CDB as it comes) and offered again in front of the next bytes of the same
// phase: a CDB sent a byte at a time is not lost.
uint32_t offer(const uint8_t *data, uint32_t count)
{
    if (count == 0)
        return 0;   // nothing to offer: the bus and its REQ stay as they are
    SCSI_BUS &bus = chip.bus;
    uint32_t before = chip.held_phase == bus.phase ? chip.held_length : 0;
    chip.held_length = 0;
    if (before && before + count <= sizeof chip.held) {
        memcpy(chip.held + before, data, count);
        data = chip.held;
    } else {
        before = 0;
    }
    uint32_t total = before + count;
    uint32_t taken = scsi_bus_write(&bus, data, total);
    uint32_t rest = total - taken;
    if (rest && rest <= sizeof chip.held && bus.target >= 0 &&
        (bus.phase == SCSI_CMD || bus.phase == SCSI_MSGO)) {
        memmove(chip.held, data + taken, rest);
        chip.held_length = rest;
        chip.held_phase = bus.phase;
        return count;
    }
    return taken > before ? taken - before : 0;
}

// ---------------------------------------------------------------------------
// Commands

// Commands with the DMA bit start from the start count (0 is 0x10000) and
// clear terminal count; without it the running count stays.
void load_count(bool dma)
{
    if (!dma)
        return;
    chip.transfer_count = chip.start_count ? chip.start_count : 0x10000;
    chip.status &= ~NCR94_STAT_TERMINAL_COUNT;
}

void terminal_count_check()
{
    if (chip.transfer_count == 0)
        chip.status |= NCR94_STAT_TERMINAL_COUNT;
}

void transfer_information(bool dma)
{
    load_count(dma);
    SCSI_BUS &bus = chip.bus;
    int32_t phase = bus.phase;
    if (initiator_sends(phase)) {
        if (phase == SCSI_MSGO)
            scsi_clear_atn(&bus);
        if (dma) {
            uint32_t n = chip.transfer_count;
            // Bytes the map cannot reach stay as they were in the buffer.
            board_dma_read_bytes(chip.dma_address, static_cast<int32_t>(n), chip.transfer_buffer);
            chip.transfer_count -= offer(chip.transfer_buffer, n);
            terminal_count_check();
        } else {
            uint32_t n = fifo_drain();
            offer(chip.transfer_buffer, n);
        }
    } else if (target_sends(phase)) {
        if (dma) {
            // Each piece goes after the one before: the register stays, the
            // data do not land on top of each other.
            uint32_t moved = 0;
            while (chip.transfer_count != 0) {
                uint32_t got = scsi_bus_read(&bus, chip.transfer_buffer, chip.transfer_count);
                board_dma_write_bytes(chip.dma_address + moved, static_cast<int32_t>(got),
                                      chip.transfer_buffer);
                moved += got;
                chip.transfer_count -= got;
                if (got == 0 || bus.phase != phase)
                    break;
            }
            terminal_count_check();
        } else {
            scsi_bus_read(&bus, chip.transfer_buffer, 1);
            ncr94_fifo_put(chip.transfer_buffer[0]);
        }
    }
    chip.sequence_step = 0;
    if (dst_on_bus()) {
        if (bus.req)
            chip.interrupt |= NCR94_INT_BUS_SERVICE;
        if (bus.phase == SCSI_MSGI)
            chip.interrupt |= NCR94_INT_FUNCTION_COMPLETE;
        raise_after(0, NCR94_DELAY);
    } else {
        raise_after(NCR94_INT_DISCONNECT, NCR94_DELAY);
    }
}

void transfer_pad(bool dma)
{
    load_count(dma);
    SCSI_BUS &bus = chip.bus;
    int32_t phase = bus.phase;
    if (initiator_sends(phase)) {
        if (phase == SCSI_MSGO)
            scsi_clear_atn(&bus);
        chip.transfer_buffer[0] = 0;
        for (uint32_t i = 0; i < chip.transfer_count; ++i)
            offer(chip.transfer_buffer, 1);
        chip.transfer_count = 0;
        chip.status |= NCR94_STAT_TERMINAL_COUNT;
    } else if (target_sends(phase)) {
        for (uint32_t i = 0; i < chip.transfer_count; ++i)
            scsi_bus_read(&bus, chip.transfer_buffer, 1);
        chip.transfer_count = 0;
        chip.status |= NCR94_STAT_TERMINAL_COUNT;
    }
    chip.sequence_step = 0;
    if (dst_on_bus())
        raise_after(NCR94_INT_FUNCTION_COMPLETE | (bus.req ? NCR94_INT_BUS_SERVICE : 0),
                    NCR94_DELAY);
    else
        raise_after(NCR94_INT_DISCONNECT, NCR94_DELAY);
}

// Arbitration and selection of DST; false (with the disconnect interrupt
// raised) when either fails.
bool arbitrate_and_select(bool atn)
{
    chip.sequence_step = 0;
    if (!scsi_arbitrate(&chip.bus, own_id())) {
        raise_after(NCR94_INT_DISCONNECT, NCR94_FAIL_DELAY);
        return false;
    }
    if (atn)
        scsi_set_atn(&chip.bus);
    scsi_bind_unit_row(chip.bus.targets[chip.dst]);
    if (!scsi_select(&chip.bus, chip.dst)) {
        chip.sequence_step = 0;
        scsi_release(&chip.bus);
        raise_after(NCR94_INT_DISCONNECT, NCR94_FAIL_DELAY);
        return false;
    }
    chip.held_length = 0;
    return true;
}

// The end of a selection whose bytes went out: function complete and bus
// service at the step reached while the target stays, else a disconnect.
void end_selection(int32_t connected_step, int32_t disconnected_step)
{
    if (dst_on_bus()) {
        chip.sequence_step = connected_step;
        raise_after(NCR94_INT_FUNCTION_COMPLETE | NCR94_INT_BUS_SERVICE, NCR94_DELAY);
    } else {
        chip.sequence_step = disconnected_step;
        raise_after(NCR94_INT_DISCONNECT, NCR94_DELAY);
    }
}

// Select without ATN (0x41) and with ATN (0x42): the FIFO's identify
// message and CDB go out behind the selection.
void select_target(bool atn)
{
    if (!arbitrate_and_select(atn))
        return;
    uint32_t n = fifo_drain();
    offer(chip.transfer_buffer, n);
    end_selection(4, 3);
}

// Select with ATN and stop (0x43): one message byte, then the target stays
// in message out for more.
void select_and_stop()
{
    if (!arbitrate_and_select(true))
        return;
    uint32_t n = chip.fifo_count ? 1 : 0;
    if (n)
        chip.transfer_buffer[0] = ncr94_fifo_get();
    offer(chip.transfer_buffer, n);
    if (dst_on_bus())
        scsi_set_atn(&chip.bus);
    end_selection(1, 0);
}

void select_atn3()
{
    scsi_set_atn(&chip.bus);
    scsi_bind_unit_row(chip.bus.targets[chip.dst]);
    if (scsi_select(&chip.bus, chip.dst)) {
        raise_after(0, NCR94_DELAY);
    } else {
        scsi_release(&chip.bus);
        raise_after(NCR94_INT_DISCONNECT, NCR94_DELAY);
    }
}

void initiator_command_complete()
{
    scsi_bus_read(&chip.bus, chip.transfer_buffer, 1);       // status
    scsi_bus_read(&chip.bus, chip.transfer_buffer + 1, 1);   // message
    ncr94_fifo_put(chip.transfer_buffer[0]);
    ncr94_fifo_put(chip.transfer_buffer[1]);
    chip.sequence_step = 0;
    raise_after(NCR94_INT_FUNCTION_COMPLETE, NCR94_DELAY);
}

// The commands that are only traced.
struct TRACED_COMMAND {
    int32_t code;
    const char *text;
};
constexpr TRACED_COMMAND traced_commands[] = {
    {0x20, "send message\n"},
    {0x21, "send status\n"},
    {0x22, "send data\n"},
    {0x23, "disconnect sequence\n"},
    {0x24, "terminate sequence\n"},
    {0x25, "target cmd complete sequence\n"},
    {0x27, "disconnect\n"},
    {0x28, "rcv message seq\n"},
    {0x29, "rcv cmd\n"},
    {0x30, "rcv data\n"},
    {0x31, "rcv cmd seq\n"},
    {0x40, "reselect\n"},
    {0x44, "enable selection/reselection\n"},
};

void trace(const char *text)
{
    dbg_device(NCR94_DEBUG_CMD, &ncr94_dev, "%s", text);
}

// Mode check: a command of a mode the controller is not in is illegal and
// does nothing else.
bool legal_in_mode(int32_t c)
{
    Mode m = mode();
    const char *complaint = nullptr;
    if ((c & CMD_DISCONNECTED) && m != Mode::DISCONNECTED)
        complaint = "disconnected cmd when not disconnected\n";
    else if ((c & CMD_TARGET) && m != Mode::TARGET)
        complaint = "target cmd when not target\n";
    else if ((c & CMD_INITIATOR) && m != Mode::INITIATOR)
        complaint = "initiator cmd when not initiator\n";
    if (!complaint)
        return true;
    trace(complaint);
    raise_after(NCR94_INT_ILLEGAL_COMMAND, NCR94_DELAY);
    return false;
}

}   // namespace

void ncr94_bus_reset()
{
    for (uint32_t i = 0; i < ncr94_dev.unit_count; ++i)
        event_cancel(&ncr94_dev.units[i]);
    chip.cfg1 &= CFG1_ID;
    int_req &= ~NCR94_INT;
    chip.transfer_count = 0;
    chip.cfg2 = chip.cfg3 = 0;
    chip.status = chip.interrupt = 0;
    chip.sequence_step = 0;
    chip.dst = 0;
    chip.held_length = 0;
    fifo_flush();
    scsi_bus_reset(&chip.bus);
}

void ncr94_command(int32_t c)
{
    if (legal_in_mode(c)) {
        bool dma = (c & CMD_DMA) != 0;
        switch (c & 0x7F) {
        case 0x00:
            trace("NOP\n");
            load_count(dma);
            break;
        case 0x01:
            trace("flush fifo\n");
            fifo_flush();
            chip.interrupt |= NCR94_INT_FUNCTION_COMPLETE;
            break;
        case 0x02:
            trace("sw reset\n");
            ncr94_bus_reset();
            break;
        case 0x03:
            trace("SCSI reset\n");
            scsi_bus_reset(&chip.bus);
            chip.held_length = 0;
            if (!(chip.cfg1 & CFG1_NO_RESET_INTERRUPT))
                raise_after(NCR94_INT_SCSI_RESET, NCR94_DELAY);
            break;
        case 0x10:
            trace("transfer information\n");
            transfer_information(dma);
            break;
        case 0x11:
            trace("initiator command complete\n");
            initiator_command_complete();
            break;
        case 0x12:
            trace("message accepted\n");
            scsi_release(&chip.bus);
            chip.sequence_step = 0;
            raise_after(NCR94_INT_DISCONNECT, NCR94_DELAY);
            break;
        case 0x18:
            trace("transfer pad\n");
            transfer_pad(dma);
            break;
        case 0x1A:
            trace("set atn\n");
            scsi_set_atn(&chip.bus);
            if (chip.bus.phase == SCSI_MSGO)
                raise_after(NCR94_INT_FUNCTION_COMPLETE | NCR94_INT_BUS_SERVICE, NCR94_DELAY);
            break;
        case 0x1B:
            trace("reset atn\n");
            scsi_clear_atn(&chip.bus);
            break;
        case 0x41:
            trace("select without atn\n");
            select_target(false);
            break;
        case 0x42:
            trace("select with atn\n");
            select_target(true);
            break;
        case 0x43:
            trace("select with atn and stop\n");
            select_and_stop();
            break;
        case 0x46:
            trace("select with atn3\n");
            select_atn3();
            break;
        default: {
            const char *text = nullptr;
            for (const TRACED_COMMAND &t : traced_commands)
                if (t.code == (c & 0x7F))
                    text = t.text;
            if (text)
                trace(text);
            else
                dbg_device(NCR94_DEBUG_CMD, &ncr94_dev, "unknown command %X\n", c);
            break;
        }
        }
        if (c != 0)
            chip.command = static_cast<uint8_t>(c);
    }
}

// ---------------------------------------------------------------------------
// Registers

namespace {

constexpr const char *read_names[16] = {"TX L", "TX H", "FIFO", "CMD ", "STAT", "INT ",
                                        "SEQ ", "FFLG", "CFG1", "RSVD", "RSVD", "CFG2",
                                        "CFG3", "RSVD", "RSVD", "RSVD"};
constexpr const char *write_names[16] = {"TX L", "TX H", "FIFO", "CMD ", "DST ", "TMO ",
                                         "SYNP", "SYNO", "CFG1", "CLK ", "TEST", "CFG2",
                                         "CFG3", "RSVD", "RSVD", "FFOB"};

constexpr uint32_t OFFSET_DMA_ADDRESS = 0x00;
constexpr uint32_t OFFSET_REGISTER_0C = 0x0C;

// The plain longwords of the window: lengths below 4 go into their lane.
void store_merged(uint32_t &target, uint32_t pa, int32_t value, int32_t length)
{
    if (length >= 4) {
        target = static_cast<uint32_t>(value);
        return;
    }
    uint32_t shift = (pa & 3) * 8;
    uint32_t mask = (length == 2 ? 0xFFFFu : 0xFFu) << shift;
    target = (target & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask);
}

int32_t read_interrupt()
{
    int32_t value = chip.interrupt;
    if (chip.status & NCR94_STAT_INT) {
        chip.interrupt = 0;
        chip.status &= NCR94_STAT_TERMINAL_COUNT;
    }
    return value;
}

int32_t read_chip(uint32_t r)
{
    switch (r) {
    case 0: return static_cast<int32_t>(chip.transfer_count & 0xFF);
    case 1: return static_cast<int32_t>((chip.transfer_count >> 8) & 0xFF);
    case 2: return ncr94_fifo_get();
    case 3: return chip.command;
    case 4: return chip.status | (chip.bus.phase & 7);
    case 5: return read_interrupt();
    case 6: return chip.sequence_step;
    case 7: return chip.sequence_step << 5 | static_cast<int32_t>(chip.fifo_count);
    case 8: return chip.cfg1;
    case 11: return chip.cfg2;
    case 12: return chip.cfg3;
    default: return 0;
    }
}

void write_chip(uint32_t r, int32_t value)
{
    uint32_t byte = static_cast<uint32_t>(value) & 0xFF;
    switch (r) {
    case 0: chip.start_count = (chip.start_count & 0xFF00) | byte; break;
    case 1: chip.start_count = (chip.start_count & 0x00FF) | byte << 8; break;
    case 2: ncr94_fifo_put(static_cast<uint8_t>(byte)); break;
    case 3: ncr94_command(static_cast<int32_t>(byte)); break;
    case 4: chip.dst = static_cast<uint8_t>(byte & 7); break;
    case 8: chip.cfg1 = static_cast<uint8_t>(byte); break;
    case 11: chip.cfg2 = static_cast<uint8_t>(byte); break;
    case 12: chip.cfg3 = static_cast<uint8_t>(byte); break;
    default: break;   // timeout, synchronous period and offset, clock, test
    }
}

bool answers()
{
    return !(ncr94_dev.flags & DEVF_DISABLED);
}

}   // namespace

int32_t rz_rd(uint32_t pa)
{
    if (!answers())
        return 0;
    uint32_t offset = (pa - NCR94_WINDOW_LOW) & ~3u;
    if (offset == OFFSET_DMA_ADDRESS)
        return static_cast<int32_t>(chip.dma_address);
    if (offset == OFFSET_REGISTER_0C)
        return static_cast<int32_t>(chip.register_0c);
    uint32_t r = (pa & 0x3C) >> 2;
    int32_t value = read_chip(r);
    dbg_device(NCR94_DEBUG_REG, &ncr94_dev, "rz_rd(PA=0x%08X [%s], data=0x%X) at %08X\n", pa,
               read_names[r], value, cpu_instr_pc);
    board_update_interrupts();
    return value;
}

void rz_wr(uint32_t pa, int32_t value, int32_t length)
{
    if (!answers())
        return;
    uint32_t offset = (pa - NCR94_WINDOW_LOW) & ~3u;
    if (offset == OFFSET_DMA_ADDRESS) {
        store_merged(chip.dma_address, pa, value, length);
        return;
    }
    if (offset == OFFSET_REGISTER_0C) {
        store_merged(chip.register_0c, pa, value, length);
        return;
    }
    uint32_t r = (pa & 0x3C) >> 2;
    dbg_device(NCR94_DEBUG_REG, &ncr94_dev, "rz_wr(PA=0x%08X [%s], access=%d, data=0x%X) at %08X\n",
               pa, write_names[r], length, value, cpu_instr_pc);
    write_chip(r, value);
    board_update_interrupts();
}

const ncr94_state &ncr94_view()
{
    return chip;
}

// ---------------------------------------------------------------------------
// Reset, modifiers, help and the device

namespace {

constexpr uint32_t INITIATOR_UNIT = 6;
constexpr uint32_t TARGET_FLAGS =
    UNITF_FIX_CAPACITY | UNITF_ATTACHABLE | UNITF_CAN_DISABLE | UNITF_CAN_BE_RO;

// Buffers live for the whole process, allocated zero-filled by the first
// reset.
bool allocate(uint8_t *&buffer)
{
    if (!buffer)
        buffer = new (std::nothrow) uint8_t[BUFFER_SIZE]();
    return buffer != nullptr;
}

sim_status ncr94_reset(DEVICE *dev)
{
    if (!allocate(chip.transfer_buffer) || !allocate(chip.bus.buffer))
        return SCPE_MEM;
    chip.bus.buffer_size = BUFFER_SIZE;
    chip.bus.device = dev;
    sim_status st = scsi_controller_reset_units(&chip.bus, dev, INITIATOR_UNIT, NCR94_TARGETS);
    if (st != SCPE_OK)
        return st;
    ncr94_bus_reset();
    return SCPE_OK;
}

// Disks only: the controller is offered no tape or writable optical types.
MODTAB ncr94_modifiers[] = {
    SCSI_WRITE_LOCK_MODIFIERS,
    SCSI_DISK_TYPE_MODIFIERS,
    SCSI_UNIT_MODIFIERS_AFTER_TYPES,
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DEBTAB ncr94_debug[] = {
    {"REG", NCR94_DEBUG_REG, "Register activity"},
    {"CMD", NCR94_DEBUG_CMD, "Chip commands"},
    {"INT", NCR94_DEBUG_INT, "Interrupts"},
    SCSI_DEBUG_TABLE_ROWS,
    {nullptr, 0, nullptr},
};

REGTAB ncr94_registers[] = {
    reg_scalar("INT", &int_req, 2, 1, "interrupt pending flag", 0, 0),
    reg_end(),
};

sim_status ncr94_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    const char *name = dev->name;
    out_fprintf(st, "NCR 53C94 SCSI Controller (%s)\n\n", name);
    out_fprintf(st, "The %s controller simulates the NCR 53C94 SCSI controller connected\n", name);
    out_fprintf(st, "to a bus with up to 7 target devices.\n");
    out_fprintf(st, "SCSI target device %s%d is reserved for the initiator and cannot\n", name,
                static_cast<int>(INITIATOR_UNIT));
    out_fprintf(st, "be enabled\n");
    scsi_controller_help_targets(st, dev);
    return SCPE_OK;
}

const char *ncr94_description(DEVICE *)
{
    return "NCR 53C94 SCSI controller";
}

#define TARGET_UNIT                                                                               \
    UNIT                                                                                          \
    {                                                                                             \
        .action = ncr94_svc, .flags = TARGET_FLAGS, .capacity = 204863                            \
    }

UNIT ncr94_units[NCR94_TARGETS + 1] = {
    TARGET_UNIT, TARGET_UNIT, TARGET_UNIT, TARGET_UNIT, TARGET_UNIT, TARGET_UNIT,
    TARGET_UNIT, TARGET_UNIT, UNIT{.action = ncr94_svc, .flags = UNITF_DISABLED},
};

#undef TARGET_UNIT

}   // namespace

DEVICE ncr94_dev = {
    .name = "RZ", .units = ncr94_units, .registers = ncr94_registers,
    .modifiers = ncr94_modifiers, .unit_count = NCR94_TARGETS + 1, .addr_radix = 10,
    .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8, .reset = ncr94_reset,
    .attach = scsi_controller_attach, .detach = scsi_unit_detach,
    .flags = DEVF_DEBUG | DEVF_TYPE_DISK | DEVF_SECTORS | DEVF_CAN_DISABLE,
    .debug_table = ncr94_debug, .help = ncr94_help, .description = ncr94_description,
};
