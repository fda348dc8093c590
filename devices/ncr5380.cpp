// RZ and RZB: NCR 5380 SCSI bus controllers.
//
// The chip's registers and its programmed-I/O and DMA handshakes sit on top
// of the SCSI library, which does arbitration, selection, phases and the
// command sets.  DMA moves data between the bus and the board's disk data
// buffer, from which the guest copies it.  Every interrupt but the DMA
// completion and a phase mismatch arrives NCR5380_DELAY instructions after
// the register access that caused it, through unit 8 of the controller.

#include "devices/ncr5380.h"

#include <cstring>
#include <memory>
#include <new>

#include "devices/system_devices.h"
#include "framework/scp.h"
#include "framework/scp_help.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "media/sim_disk.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

namespace {

// Mode register.
constexpr int32_t MODE_ARBITRATE = 0x01;
constexpr int32_t MODE_DMA = 0x02;
constexpr int32_t MODE_MONITOR_BUSY = 0x04;
constexpr int32_t MODE_PARITY_INTERRUPT = 0x10;
constexpr int32_t MODE_PARITY_CHECK = 0x20;
constexpr int32_t MODE_TARGET = 0x40;

// Initiator command register.
constexpr int32_t ICR_DATA_BUS = 0x01;
constexpr int32_t ICR_ATN = 0x02;
constexpr int32_t ICR_SEL = 0x04;
constexpr int32_t ICR_BSY = 0x08;
constexpr int32_t ICR_ACK = 0x10;
constexpr int32_t ICR_LOST_ARBITRATION = 0x20;
constexpr int32_t ICR_ARBITRATING = 0x40;
constexpr int32_t ICR_RST = 0x80;

// Bus and status register.
constexpr int32_t BSR_ACK = 0x01;
constexpr int32_t BSR_ATN = 0x02;
constexpr int32_t BSR_BUSY_ERROR = 0x04;
constexpr int32_t BSR_PHASE_MATCH = 0x08;
constexpr int32_t BSR_IRQ = 0x10;
constexpr int32_t BSR_PARITY_ERROR = 0x20;
constexpr int32_t BSR_END_OF_DMA = 0x80;

// Current SCSI bus status register.
constexpr int32_t CSBR_RST = 0x80;
constexpr int32_t CSBR_BSY = 0x40;
constexpr int32_t CSBR_REQ = 0x20;
constexpr int32_t CSBR_SEL = 0x02;

// Register numbers: (pa >> 2) & 0x1F.
constexpr uint32_t REG_DMA_ADDRESS = 8;
constexpr uint32_t REG_DMA_COUNT = 16;
constexpr uint32_t REG_DMA_DIRECTION = 17;

constexpr int32_t DMA_READ = 1;   // bus to buffer

struct CONTROLLER {
    int32_t bus_index;
    uint8_t odr;              // output data
    uint8_t input_data;       // the last byte taken from the bus
    int32_t mode;
    int32_t icr;
    int32_t tcr;              // bits 2:0 the expected phase
    int32_t bsr;
    int32_t ser;              // select enable
    uint32_t dma_count;       // counts up toward 0
    uint32_t dma_address;     // byte address in the disk data buffer
    int32_t address_toggle;   // which half the next byte write of the address sets
    int32_t dma_direction;
    uint8_t *dma_buffer;      // staging buffer of one transfer
    uint32_t command_length;  // bytes gathered for the current command or message
    uint8_t command[512];     // the gathered bytes
    SCSI_BUS bus;
};

CONTROLLER controllers[2];

DEVICE *const devices[2] = {&rz_dev, &rzb_dev};
constexpr int32_t interrupt_bits[2] = {NCR5380_INT_RZ, NCR5380_INT_RZB};

CONTROLLER &controller_of(UNIT *unit)
{
    return controllers[unit->dev_word1 & 1];
}

UNIT *interrupt_unit(CONTROLLER &c)
{
    return &devices[c.bus_index]->units[NCR5380_INT_UNIT];
}

DEVICE *device_of(const CONTROLLER &c)
{
    return devices[c.bus_index];
}

bool target_selected(const CONTROLLER &c)
{
    return c.bus.target >= 0;
}

// A unit's drive row follows its type bits, which RESTORE may have set
// without a reset: the row is bound again before the unit is used.  An
// attached unit keeps the row it was attached with, whose library holds
// its medium, until it is detached.
// ---------------------------------------------------------------------------
// Interrupts

void set_int_delayed(CONTROLLER &c, int32_t flags)
{
    UNIT *unit = interrupt_unit(c);
    unit->dev_word2 |= flags;
    if (!event_is_scheduled(unit))
        event_schedule(unit, NCR5380_DELAY);
}

void raise_int(CONTROLLER &c, int32_t flags)
{
    int_req |= interrupt_bits[c.bus_index];
    c.bsr |= flags | BSR_IRQ;
}

void clear_int(CONTROLLER &c)
{
    dbg_device(NCR5380_DEBUG_INT, device_of(c), "Immediate: Clear int\n");
    int_req &= ~interrupt_bits[c.bus_index];
    c.bsr &= ~BSR_IRQ;
}

sim_status int_svc(UNIT *unit)
{
    CONTROLLER &c = controller_of(unit);
    dbg_device(NCR5380_DEBUG_INT, device_of(c), "Service: flags = %X\n", unit->dev_word2);
    raise_int(c, unit->dev_word2);
    unit->dev_word2 = 0;
    return SCPE_OK;
}

void check_phase(CONTROLLER &c)
{
    if ((c.tcr & 7) == c.bus.phase) {
        c.bsr |= BSR_PHASE_MATCH;
    } else {
        c.bsr &= ~BSR_PHASE_MATCH;
        if ((c.mode & MODE_DMA) && c.bus.req) {
            dbg_device(NCR5380_DEBUG_INT, device_of(c), "Immediate: Phase mismatch\n");
            raise_int(c, 0);
        }
    }
    if ((c.mode & MODE_MONITOR_BUSY) && !target_selected(c)) {
        dbg_device(NCR5380_DEBUG_INT, device_of(c), "Delayed: Busy error\n");
        set_int_delayed(c, BSR_BUSY_ERROR);
    }
}

// ---------------------------------------------------------------------------
// Transfers

bool initiator_sends(int32_t phase)
{
    return phase == SCSI_DATO || phase == SCSI_CMD || phase == SCSI_MSGO;
}

// One byte of programmed I/O, on the rising edge of ACK.  Command and
// message bytes are gathered and offered whole each time: the library takes
// them once the CDB or message is complete.
void transfer_byte(CONTROLLER &c)
{
    int32_t phase = c.bus.phase;
    if (phase == SCSI_DATO)
        c.command_length = 0;
    bool consumed = false;
    if (initiator_sends(phase)) {
        if (c.command_length < sizeof c.command)
            c.command[c.command_length++] = c.odr;
        consumed = scsi_bus_write(&c.bus, c.command, c.command_length) != 0;
    } else {
        scsi_bus_read(&c.bus, &c.input_data, 1);
    }
    if (consumed || c.bus.phase != phase)
        c.command_length = 0;
    if (phase == SCSI_MSGI)
        scsi_release(&c.bus);
    check_phase(c);
}

uint32_t dma_length(const CONTROLLER &c)
{
    uint32_t mask = ncr5380_board.register_mask;
    uint32_t count = c.dma_count & mask;
    uint32_t n = count ? ((0u - count) & mask) : mask + 1;
    // The 16-bit registers of the KA410 reach past its 16 KB buffers.
    return n < ncr5380_board.buffer_size ? n : ncr5380_board.buffer_size;
}

sim_status dma_svc(UNIT *unit)
{
    CONTROLLER &c = controller_of(unit);
    uint32_t mask = ncr5380_board.register_mask;
    uint32_t n = dma_length(c);
    int32_t start_phase = c.bus.phase;
    uint32_t moved;
    if (c.dma_direction == DMA_READ) {
        moved = scsi_bus_read(&c.bus, c.dma_buffer, n);
        dbuf_write_bytes(c.dma_address, static_cast<int32_t>(moved), c.dma_buffer);
    } else {
        dbuf_read_bytes(c.dma_address, static_cast<int32_t>(n), c.dma_buffer);
        moved = scsi_bus_write(&c.bus, c.dma_buffer, n);
    }
    c.dma_count = (c.dma_count + moved) & mask;
    c.command_length = 0;
    uint32_t remaining = (0u - c.dma_count) & mask;
    if (c.dma_direction == DMA_READ && start_phase == SCSI_MSGI)
        scsi_release(&c.bus);
    if (c.dma_direction != DMA_READ && c.bus.phase == SCSI_STS && remaining == 2) {
        // The drivers count the last byte of a write themselves.
        c.dma_count = (c.dma_count + 1) & mask;
        check_phase(c);
        return SCPE_OK;
    }
    if (remaining == 0) {
        dbg_device(NCR5380_DEBUG_INT, device_of(c), "Service: DMA done\n");
        raise_int(c, BSR_END_OF_DMA);
    }
    check_phase(c);
    return SCPE_OK;
}

// RST on the bus, a RESET of the device or the board's I/O reset.
void bus_reset(CONTROLLER &c)
{
    DEVICE *dev = device_of(c);
    for (uint32_t i = 0; i < dev->unit_count; ++i)
        event_cancel(&dev->units[i]);
    interrupt_unit(c)->dev_word2 = 0;
    clear_int(c);
    c.input_data = 0;
    c.mode = c.icr = c.tcr = c.bsr = c.ser = 0;
    c.dma_count = c.dma_address = 0;
    c.address_toggle = c.dma_direction = 0;
    c.command_length = 0;
    scsi_bus_reset(&c.bus);
}

// ---------------------------------------------------------------------------
// Registers

int32_t odd_parity(uint32_t byte)
{
    return (__builtin_popcount(byte & 0xFF) & 1) ? 0 : 1;
}

// The byte on the bus while a target is selected (latched as input data).
uint8_t bus_byte(CONTROLLER &c)
{
    uint32_t position = c.bus.buffer_position;
    c.input_data = position < c.bus.buffer_size ? c.bus.buffer[position] : 0;
    return c.input_data;
}

int32_t read_current_data(CONTROLLER &c)
{
    if (c.icr & (ICR_DATA_BUS | ICR_ARBITRATING))
        return c.odr;
    if (target_selected(c))
        return bus_byte(c);
    if (c.mode & MODE_PARITY_CHECK) {
        if (c.mode & MODE_PARITY_INTERRUPT) {
            dbg_device(NCR5380_DEBUG_INT, device_of(c), "Delayed: Parity Error\n");
            set_int_delayed(c, BSR_PARITY_ERROR);
        } else {
            c.bsr |= BSR_PARITY_ERROR;
        }
    }
    return 0;
}

int32_t read_bus_status(CONTROLLER &c)
{
    if (c.icr & ICR_RST)
        return CSBR_RST;
    int32_t value;
    if (c.mode & MODE_TARGET) {
        value = (c.tcr & 0xF) << 2;
    } else {
        value = c.bus.phase << 2;
        if (c.icr & ICR_SEL)
            value |= CSBR_SEL;
        if (target_selected(c))
            value |= CSBR_BSY;
        if (c.bus.req && !(c.icr & ICR_ACK))
            value |= CSBR_REQ;
    }
    if (c.icr & ICR_DATA_BUS)
        value |= odd_parity(c.odr);
    else if (target_selected(c))
        value |= odd_parity(bus_byte(c));
    return value;
}

int32_t read_bus_and_status(CONTROLLER &c)
{
    c.bsr &= ~(BSR_ACK | BSR_ATN | BSR_PHASE_MATCH);
    if (!(c.icr & ICR_RST) && !(c.mode & MODE_TARGET)) {
        if (c.icr & ICR_ACK)
            c.bsr |= BSR_ACK;
        if (c.bus.atn)
            c.bsr |= BSR_ATN;
        if ((c.tcr & 7) == c.bus.phase)
            c.bsr |= BSR_PHASE_MATCH;
    }
    return c.bsr;
}

int32_t read_register(CONTROLLER &c, uint32_t r)
{
    uint32_t mask = ncr5380_board.register_mask;
    switch (r) {
    case 0: return read_current_data(c);
    case 1: return c.icr;
    case 2: return c.mode;
    case 3: return c.tcr;
    case 4: return read_bus_status(c);
    case 5: return read_bus_and_status(c);
    case 6: return target_selected(c) ? bus_byte(c) : 0;
    case 7:
        // Reset parity/interrupt.
        c.bsr &= ~(BSR_BUSY_ERROR | BSR_IRQ | BSR_PARITY_ERROR);
        clear_int(c);
        return 0;
    case REG_DMA_ADDRESS: return static_cast<int32_t>(c.dma_address & mask);
    case REG_DMA_COUNT: return static_cast<int32_t>(c.dma_count & mask);
    case REG_DMA_DIRECTION: return c.dma_direction;
    default: return 0;
    }
}

// The lowest ID in the select byte other than the controller's own.
int32_t selected_id(uint8_t odr)
{
    for (int32_t id = 0; id < 8; ++id)
        if (id != ncr5380_board.initiator_id && (odr & (1 << id)))
            return id;
    return -1;
}

void write_icr(CONTROLLER &c, int32_t value)
{
    int32_t old = c.icr;
    if (!(c.mode & MODE_TARGET)) {
        if ((value ^ old) & ICR_ATN) {
            if (value & ICR_ATN) {
                scsi_set_atn(&c.bus);
            } else {
                dbg_device(SCSI_DEBUG_BUS, device_of(c), "Attention signal cleared\n");
                c.bus.atn = 0;
            }
        }
        if ((value & ICR_ACK) && !(old & ICR_ACK) && target_selected(c))
            transfer_byte(c);
    }
    if ((value & ICR_DATA_BUS) && (value & ICR_SEL) && !target_selected(c)) {
        if (c.odr == c.ser && c.ser != 0) {
            set_int_delayed(c, 0);
            return;
        }
        int32_t id = selected_id(c.odr);
        if (id >= 0) {
            scsi_bind_unit_row(c.bus.targets[id]);
            scsi_select(&c.bus, id);
        }
    }
    if ((value ^ old) & ICR_RST) {
        if (value & ICR_RST) {
            bus_reset(c);
            c.icr = ICR_RST;
            c.bsr = BSR_IRQ;
            dbg_device(NCR5380_DEBUG_INT, device_of(c), "Delayed: Bus reset asserted\n");
        } else {
            c.icr = value;
            dbg_device(NCR5380_DEBUG_INT, device_of(c), "Delayed: Bus reset cleared\n");
        }
        set_int_delayed(c, 0);
        return;
    }
    c.icr = value;
}

void write_mode(CONTROLLER &c, int32_t value)
{
    if (value & MODE_ARBITRATE) {
        c.bsr &= ~(BSR_BUSY_ERROR | BSR_IRQ | BSR_PARITY_ERROR);
        clear_int(c);
        if (scsi_arbitrate(&c.bus, ncr5380_board.initiator_id))
            c.icr = (c.icr | ICR_ARBITRATING) & ~ICR_LOST_ARBITRATION;
        else
            c.icr = (c.icr | ICR_LOST_ARBITRATION) & ~ICR_ARBITRATING;
    }
    if ((value & MODE_MONITOR_BUSY) && !target_selected(c)) {
        dbg_device(NCR5380_DEBUG_INT, device_of(c), "Delayed: Busy error\n");
        set_int_delayed(c, BSR_BUSY_ERROR);
    }
    if (!(value & MODE_DMA))
        c.bsr &= ~BSR_END_OF_DMA;
    c.mode = value;
    // DMA mode needs a connection: BSY asserted or a target selected.
    if (!(c.icr & ICR_BSY) && !target_selected(c))
        c.mode &= ~MODE_DMA;
    check_phase(c);
}

void write_dma_address(CONTROLLER &c, int32_t value, int32_t length)
{
    uint32_t v = static_cast<uint32_t>(value);
    if (length >= 2) {
        c.dma_address = v & ncr5380_board.register_mask;
        return;
    }
    // Byte writes give the high part first, then the low byte.
    if (c.address_toggle == 0)
        c.dma_address = (v & 0x3F) << 8;
    else
        c.dma_address |= v & 0xFF;
    c.address_toggle ^= 1;
}

void write_register(CONTROLLER &c, uint32_t r, int32_t value, int32_t length)
{
    switch (r) {
    case 0: c.odr = static_cast<uint8_t>(value); break;
    case 1: write_icr(c, value & 0xFF); break;
    case 2: write_mode(c, value & 0xFF); break;
    case 3:
        c.tcr = value & 0xF;
        if (!(c.mode & MODE_TARGET))
            check_phase(c);
        break;
    case 4: c.ser = value & 0xFF; break;
    case 5:   // start DMA send
    case 7:   // start DMA initiator receive
        // With no target selected no unit can run the transfer: the start
        // is ignored, as the chip does without a connection.
        if (target_selected(c))
            event_schedule(c.bus.targets[c.bus.target], NCR5380_DELAY);
        break;
    case REG_DMA_ADDRESS: write_dma_address(c, value, length); break;
    case REG_DMA_COUNT: c.dma_count = static_cast<uint32_t>(value) & ncr5380_board.register_mask; break;
    case REG_DMA_DIRECTION: c.dma_direction = value; break;
    default: break;   // 6 (start DMA target receive) and the rest
    }
}

CONTROLLER *controller_at(uint32_t pa)
{
    int32_t index = (pa >> 8) & 1;
    if (devices[index]->flags & DEVF_DISABLED)
        return nullptr;
    return &controllers[index];
}

}   // namespace

int32_t ncr5380_rd(uint32_t pa)
{
    CONTROLLER *c = controller_at(pa);
    if (!c)
        return 0;
    uint32_t r = (pa >> 2) & 0x1F;
    int32_t value = read_register(*c, r);
    dbg_device(NCR5380_DEBUG_REG, device_of(*c), "reg %d read, value = %X, PC = %08X\n", r,
               value, cpu_instr_pc);
    return value;
}

void ncr5380_wr(uint32_t pa, int32_t value, int32_t length)
{
    CONTROLLER *c = controller_at(pa);
    if (!c)
        return;
    uint32_t r = (pa >> 2) & 0x1F;
    dbg_device(NCR5380_DEBUG_REG, device_of(*c), "reg %d write, value = %X, PC = %08X\n", r,
               value, cpu_instr_pc);
    write_register(*c, r, value, length);
    board_update_interrupts();
}

NCR5380_REGS ncr5380_registers(int32_t bus_index)
{
    const CONTROLLER &c = controllers[bus_index & 1];
    return {c.mode, c.icr, c.tcr, c.bsr, c.ser, c.dma_count, c.dma_address, c.dma_direction, &c.bus};
}

// ---------------------------------------------------------------------------
// Reset

namespace {

constexpr uint32_t TARGET_FLAGS =
    UNITF_FIX_CAPACITY | UNITF_ATTACHABLE | UNITF_CAN_DISABLE | UNITF_CAN_BE_RO;

int32_t controller_index(DEVICE *dev)
{
    for (int32_t i = 0; i < 2; ++i)
        if (dev == devices[i])
            return i;
    return -1;
}

// Buffers live for the whole process, allocated zero-filled by the first
// reset.
bool allocate(uint8_t *&buffer)
{
    if (!buffer)
        buffer = new (std::nothrow) uint8_t[ncr5380_board.buffer_size]();
    return buffer != nullptr;
}

// How the board builds its controllers, applied once: which may be
// disabled and which starts disabled.
void configure(DEVICE *dev, int32_t index)
{
    static bool configured[2];
    if (configured[index])
        return;
    configured[index] = true;
    if (ncr5380_board.can_disable)
        dev->flags |= DEVF_CAN_DISABLE;
    else
        dev->flags &= ~DEVF_CAN_DISABLE;
    if (index == 1 && ncr5380_board.rzb_starts_disabled)
        dev->flags |= DEVF_DISABLED;
}

sim_status ncr5380_reset(DEVICE *dev)
{
    int32_t index = controller_index(dev);
    if (index < 0)
        return SCPE_IERR;
    CONTROLLER &c = controllers[index];
    configure(dev, index);
    if (!allocate(c.dma_buffer) || !allocate(c.bus.buffer))
        return SCPE_MEM;
    c.bus_index = index;
    c.bus.buffer_size = ncr5380_board.buffer_size;
    c.bus.device = dev;
    for (uint32_t i = 0; i < dev->unit_count; ++i)
        dev->units[i].dev_word1 = index;
    sim_status st = scsi_controller_reset_units(&c.bus, dev, ncr5380_board.initiator_id,
                                                NCR5380_TARGETS);
    if (st != SCPE_OK)
        return st;
    bus_reset(c);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Modifiers

MODTAB ncr5380_modifiers[] = {
    SCSI_WRITE_LOCK_MODIFIERS,
    SCSI_DISK_TYPE_MODIFIERS,
    SCSI_DRIVE_TYPE_MODIFIER("RRW11", 11, "Set RRW11 Disk Type"),
    SCSI_DRIVE_TYPE_MODIFIER("CDW900", 12, "Set SONY CDW-900E Disk Type"),
    SCSI_DRIVE_TYPE_MODIFIER("XR1001", 13, "Set JVC XR-W1001 Disk Type"),
    SCSI_DRIVE_TYPE_MODIFIER("TZK50", 14, "Set DEC TZK50 Tape Type"),
    SCSI_DRIVE_TYPE_MODIFIER("TZ30", 15, "Set DEC TZ30 Tape Type"),
    SCSI_UNIT_MODIFIERS_AFTER_TYPES,
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DEBTAB ncr5380_debug[] = {
    {"REG", NCR5380_DEBUG_REG, "Register activity"},
    {"CMD", NCR5380_DEBUG_CMD, "Chip commands"},
    {"INT", NCR5380_DEBUG_INT, "Interrupts"},
    SCSI_DEBUG_TABLE_ROWS,
    {nullptr, 0, nullptr},
};

REGTAB rz_registers[] = {
    reg_scalar("INT", &int_req, 2, 1, "interrupt pending flag", 0, 1),
    reg_end(),
};

REGTAB rzb_registers[] = {
    reg_scalar("INT", &int_req, 2, 1, "interrupt pending flag", 0, 0),
    reg_end(),
};

// ---------------------------------------------------------------------------
// Help

sim_status ncr5380_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    const char *name = dev->name;
    out_fprintf(st, "NCR 5380 SCSI Controller (%s)\n\n", name);
    out_fprintf(st, "The %s controller simulates the NCR 5380 SCSI controller connected\n", name);
    out_fprintf(st, "to a bus with up to 7 target devices.\n");
    if (dev == &rzb_dev && ncr5380_board.rzb_starts_disabled)
        out_fprintf(st, "Initially the %s controller is disabled.\n", name);
    else if (!ncr5380_board.can_disable)
        out_fprintf(st, "The %s controller cannot be disabled.\n", name);
    out_fprintf(st, "SCSI target device %s%d is reserved for the initiator and cannot\n", name,
                ncr5380_board.initiator_id);
    out_fprintf(st, "be enabled\n");
    scsi_controller_help_targets(st, dev);
    return SCPE_OK;
}

const char *ncr5380_description(DEVICE *)
{
    return "NCR 5380 SCSI controller";
}

// RZB's option ROM shows in slot 0.  No firmware is carried, so the slot
// stays empty until an image is given.
OPTION_ROM rzb_option_rom = {0, nullptr, 131072};

}   // namespace

#define TARGET_UNIT                                                                               \
    UNIT                                                                                          \
    {                                                                                             \
        .action = dma_svc, .flags = TARGET_FLAGS, .capacity = 204863                              \
    }

#define CONTROLLER_UNITS                                                                          \
    {                                                                                             \
        TARGET_UNIT, TARGET_UNIT, TARGET_UNIT, TARGET_UNIT, TARGET_UNIT, TARGET_UNIT,             \
            TARGET_UNIT, TARGET_UNIT, UNIT{.action = int_svc, .flags = UNITF_DISABLED},           \
    }

static UNIT rz_units[NCR5380_TARGETS + 1] = CONTROLLER_UNITS;
static UNIT rzb_units[NCR5380_TARGETS + 1] = CONTROLLER_UNITS;

#undef CONTROLLER_UNITS
#undef TARGET_UNIT

constexpr uint32_t NCR5380_DEVICE_FLAGS = DEVF_DEBUG | DEVF_TYPE_DISK | DEVF_SECTORS;

DEVICE rz_dev = {
    .name = "RZ", .units = rz_units, .registers = rz_registers, .modifiers = ncr5380_modifiers,
    .unit_count = NCR5380_TARGETS + 1, .addr_radix = 10, .addr_width = 31, .addr_step = 1,
    .data_radix = 16, .data_width = 8, .reset = ncr5380_reset, .attach = scsi_controller_attach,
    .detach = scsi_unit_detach, .flags = NCR5380_DEVICE_FLAGS, .debug_table = ncr5380_debug,
    .help = ncr5380_help, .description = ncr5380_description,
};

DEVICE rzb_dev = {
    .name = "RZB", .units = rzb_units, .registers = rzb_registers,
    .modifiers = ncr5380_modifiers, .unit_count = NCR5380_TARGETS + 1, .addr_radix = 10,
    .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = ncr5380_reset, .attach = scsi_controller_attach, .detach = scsi_unit_detach,
    .context = &rzb_option_rom, .flags = NCR5380_DEVICE_FLAGS, .debug_table = ncr5380_debug,
    .help = ncr5380_help, .description = ncr5380_description,
};
