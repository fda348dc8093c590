// The GPX drawing engine: the address processor with its 64 registers and
// 64-word I/D FIFO, and the video processors, one per plane.
//
// Commands draw into the plane memory at once, inside the register write
// that starts them (raster operations and fills), or step by step as the
// I/D FIFO fills or empties (transfers between the processor and the
// bitmap).  Every walk is a line stepper over pixel addresses; a pixel word
// holds all planes, and the logic unit runs only for the planes that the
// update selection names.

#include "devices/va.h"

#include "framework/sim_status.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

GPX_ENGINE gpx;

namespace {

// Command register bits.
constexpr int32_t CMD_MODIFIER = 0x04;      // source routing through CSR4 and CSR5
constexpr int32_t CMD_X_MODE = 0x40;        // transfers: one bit per pixel
constexpr int32_t CMD_WRITE = 0x400;        // the destination is written
constexpr int32_t CMD_SOURCE_1 = 0x800;
constexpr int32_t CMD_SOURCE_2 = 0x1000;

// Mode register bits.
constexpr int32_t MODE_RASTER = 0x03;       // 0 normal, 2 linear pattern, 3 fill
constexpr int32_t MODE_SOURCE_INDEXED = 0x20;
constexpr int32_t MODE_DESTINATION_INDEXED = 0x40;
constexpr int32_t MODE_WRITES = 0x80;

constexpr int32_t RASTER_NORMAL = 0, RASTER_RESERVED = 1, RASTER_LINEAR = 2, RASTER_FILL = 3;

constexpr int32_t SCALE_FRACTION = 0x1FFF;
constexpr int32_t SCALE_REDUCE = 0x2000;

constexpr int32_t FIFO_SIZE = 64;

int32_t &reg(int32_t n)
{
    return gpx.reg[n];
}

// Registers that hold signed values: the 14-bit ones are stored extended,
// the others are read as 16-bit two's complement.
int32_t sign_extend_14(int32_t value)
{
    return ((value & 0x3FFF) ^ 0x2000) - 0x2000;
}

int32_t signed_16(int32_t n)
{
    return static_cast<int16_t>(gpx.reg[n]);
}

bool sign_extended_register(int32_t n)
{
    return (n >= ADP_CLIP_X_MIN && n <= ADP_CLIP_Y_MAX) ||
           (n >= ADP_FAST_SOURCE_1_DX && n <= ADP_SLOW_DESTINATION_DY);
}

int32_t plane_selection(int32_t value)
{
    return value & static_cast<int32_t>(va_board.plane_mask);
}

template <typename ACTION>
void for_each_plane(int32_t selection, ACTION action)
{
    for (int32_t p = 0; p < va_board.planes; ++p)
        if (selection & (1 << p))
            action(p);
}

uint32_t pixel_address(int32_t x, int32_t y)
{
    return (static_cast<uint32_t>(y) * VA_WIDTH + static_cast<uint32_t>(x)) & VA_ADDRESS_MASK;
}

uint32_t &pixel(uint32_t address)
{
    return va_planes[address & VA_ADDRESS_MASK];
}

// A command starts: the completion bits cleared, the start bit set.
void start_command()
{
    va_fifo_clr();
    reg(ADP_STATUS) = (reg(ADP_STATUS) & ~(ASTAT_COMPLETE | ASTAT_TRANSFER_DONE)) | ASTAT_START;
    gpx_event(ASTAT_START);
}

// A raster operation, a fill or a PTB transfer is complete.
void finish_drawing()
{
    gpx_transfer_state() = GPX_IDLE;
    reg(ADP_STATUS) |= ASTAT_COMPLETE | ASTAT_TRANSFER_DONE;
    gpx_event(ASTAT_COMPLETE | ASTAT_TRANSFER_DONE);
}

void finish_operation()
{
    if (!(reg(ADP_STATUS) & ASTAT_CLIP))
        reg(ADP_STATUS) |= ASTAT_UNCLIPPED;
    finish_drawing();
}

// The clip bits of a destination pixel, which are also added to the status.
int32_t clip(int32_t x, int32_t y)
{
    int32_t bits = 0;
    if (x < reg(ADP_CLIP_X_MIN))
        bits |= 0x400;
    if (x > reg(ADP_CLIP_X_MAX))
        bits |= 0x800;
    if (y < reg(ADP_CLIP_Y_MIN))
        bits |= 0x100;
    if (y > reg(ADP_CLIP_Y_MAX))
        bits |= 0x200;
    reg(ADP_STATUS) |= bits;
    return bits;
}

bool writes_enabled()
{
    return (reg(ADP_COMMAND) & CMD_WRITE) && (reg(ADP_MODE) & MODE_WRITES);
}

// A fast walk starts over at the slow walk's position.
void restart_from(GPX_VECTOR *fast, const GPX_VECTOR &slow)
{
    fast->x = fast->y = 0;
    fast->addr = fast->start = slow.addr;
}

// ---------------------------------------------------------------------------
// The logic unit and the source routing

bool bit_of(int32_t pattern, int32_t k)
{
    return (pattern >> k) & 1;
}

void set_bit(int32_t &pattern, int32_t k, bool value)
{
    pattern = value ? pattern | (1 << k) : pattern & ~(1 << k);
}

// The 16 logic functions of destination D and source S.
bool logic_function(int32_t f, bool d, bool s)
{
    switch (f & 15) {
    case 0: return false;
    case 1: return !(d || s);
    case 2: return !d && s;
    case 3: return !d;
    case 4: return d && !s;
    case 5: return !s;
    case 6: return d != s;
    case 7: return !(d && s);
    case 8: return d && s;
    case 9: return d == s;
    case 10: return s;
    case 12: return d;
    case 13: return d || !s;
    case 14: return d || s;
    default: return true;   // 11 and 15
    }
}

// One plane of the pixel at pattern bit k: where both masks allow it, the
// plane's bit takes the foreground (result 1) or background (0) pattern.
void gpx_logic_unit(int32_t plane, int32_t k, uint32_t *word)
{
    const int32_t *v = gpx.vdp[plane];
    int32_t f = v[VDP_LOGIC_FUNCTION_0 + ((reg(ADP_COMMAND) >> 4) & 3)];
    bool m1 = bit_of(v[VDP_MASK_1], k) != bool(f & 0x10);
    bool m2 = bit_of(v[VDP_MASK_2], k) != bool(f & 0x20);
    if (!(m1 && m2))
        return;
    bool s = bit_of(v[VDP_SOURCE], k) == bool(f & 0x40);
    auto plane_bit = static_cast<uint32_t>(v[VDP_PLANE_ADDRESS]);
    bool d = *word & plane_bit;
    bool r = logic_function(f, d, s);
    bool colour = bit_of(v[r ? VDP_FOREGROUND : VDP_BACKGROUND], k);
    *word = colour ? *word | plane_bit : *word & ~plane_bit;
}

// Routing code: 1 Source, 2 both masks, 3 Mask 2.
void route_bit(int32_t plane, int32_t code, bool value, int32_t k)
{
    int32_t *v = gpx.vdp[plane];
    switch (code) {
    case 1:
        set_bit(v[VDP_SOURCE], k, value);
        break;
    case 2:
        set_bit(v[VDP_MASK_1], k, value);
        set_bit(v[VDP_MASK_2], k, value);
        break;
    case 3:
        set_bit(v[VDP_MASK_2], k, value);
        break;
    default:
        break;
    }
}

// Each update-selected plane routes its own bit of the source pixel by its
// internal code (CSR bits 3:2); the last plane with CSR bit 4 supplies the
// bit that every plane also routes by its external code (bits 1:0).
void route_source(uint32_t source, int32_t csr, int32_t k)
{
    int external = -1;
    for_each_plane(gpx.update_select, [&](int32_t p) {
        int32_t routing = gpx.vdp[p][csr];
        bool b = source & static_cast<uint32_t>(gpx.vdp[p][VDP_PLANE_ADDRESS]);
        route_bit(p, (routing >> 2) & 3, b, k);
        if (routing & 0x10)
            external = b;
    });
    if (external >= 0)
        for_each_plane(gpx.update_select, [&](int32_t p) {
            route_bit(p, gpx.vdp[p][csr] & 3, external != 0, k);
        });
}

// Source 2: the tile pixel for destination (x, y), the tile repeating over
// the destination with the phase of its origin.
uint32_t tile_pixel(int32_t x, int32_t y)
{
    uint32_t row = (gpx.tile_y + static_cast<uint32_t>(y)) & gpx.tile_height_mask;
    uint32_t column = (gpx.tile_x + static_cast<uint32_t>(x)) & gpx.tile_width_mask;
    return pixel(row * VA_WIDTH + column);
}

void setup_tile()
{
    int32_t size = reg(ADP_SOURCE_2_SIZE);
    gpx.tile_x = static_cast<uint32_t>(reg(ADP_SOURCE_2_X_ORIGIN));
    gpx.tile_y = static_cast<uint32_t>(reg(ADP_SOURCE_2_Y_ORIGIN));
    gpx.tile_width_mask = (1u << ((size & 7) + 2)) - 1;
    gpx.tile_height_mask = (1u << (((size >> 4) & 7) + 2)) - 1;
}

int32_t routing_csr(int32_t plain, int32_t modified)
{
    return (reg(ADP_COMMAND) & CMD_MODIFIER) ? modified : plain;
}

// One destination pixel of a raster operation or fill: the sources routed,
// the clip test, and the write through the logic unit.
void draw_pixel(uint32_t address, int32_t x, int32_t y, const uint32_t *source_1)
{
    int32_t k = x & 15;
    if (source_1)
        route_source(*source_1, routing_csr(VDP_CSR0, VDP_CSR4), k);
    if (reg(ADP_COMMAND) & CMD_SOURCE_2)
        route_source(tile_pixel(x, y), routing_csr(VDP_CSR1, VDP_CSR5), k);
    if (clip(x, y) || !writes_enabled())
        return;
    uint32_t *word = &pixel(address);
    for_each_plane(gpx.update_select, [&](int32_t p) { gpx_logic_unit(p, k, word); });
    va_mark_address(address);
}

// ---------------------------------------------------------------------------
// Set-up and the raster operation

void gpx_rop_setup()
{
    int32_t mode = reg(ADP_MODE);
    int32_t x = reg(ADP_DESTINATION_X_ORIGIN);
    int32_t y = reg(ADP_DESTINATION_Y_ORIGIN) + signed_16(ADP_Y_OFFSET);
    if (mode & MODE_DESTINATION_INDEXED) {
        x += signed_16(ADP_NEW_X_INDEX);
        y += signed_16(ADP_NEW_Y_INDEX);
    }
    gpx.dst_x = x;
    gpx.dst_y = y;
    uint32_t start = pixel_address(x, y);
    gpx_vector_init(&gpx.dst_fast, reg(ADP_FAST_DESTINATION_DX), reg(ADP_FAST_DESTINATION_DY),
                    start);
    gpx_vector_init(&gpx.dst_slow, reg(ADP_SLOW_DESTINATION_DX), reg(ADP_SLOW_DESTINATION_DY),
                    start);
    gpx.dst_slow.err += signed_16(ADP_ERROR_1);
    gpx.dst_fast.err += signed_16(ADP_ERROR_2);

    int32_t sx = reg(ADP_SOURCE_1_X_ORIGIN);
    int32_t sy = reg(ADP_SOURCE_1_Y_ORIGIN) + signed_16(ADP_Y_OFFSET);
    if (mode & MODE_SOURCE_INDEXED) {
        sx += signed_16(ADP_NEW_X_INDEX);
        sy += signed_16(ADP_NEW_Y_INDEX);
    }
    gpx.src_x = sx;
    uint32_t source = pixel_address(sx, sy);
    int32_t raster = mode & MODE_RASTER;
    if (raster == RASTER_LINEAR || raster == RASTER_FILL) {
        gpx_vector_init(&gpx.src_fast, reg(ADP_FAST_SOURCE_1_DX), 0, source);
        gpx_vector_init(&gpx.src_slow, 0, reg(ADP_SLOW_SOURCE_1_DY), source);
    } else {
        // The source covers the destination's extent, walked backwards
        // where its own vectors say so.
        int32_t fast = reg(ADP_FAST_DESTINATION_DX), slow = reg(ADP_SLOW_DESTINATION_DY);
        if (reg(ADP_FAST_SOURCE_1_DX) < 0 && fast > 0)
            fast = -fast;
        if (reg(ADP_SLOW_SOURCE_1_DY) < 0 && slow > 0)
            slow = -slow;
        gpx_vector_init(&gpx.src_fast, fast, 0, source);
        gpx_vector_init(&gpx.src_slow, 0, slow, source);
    }
    if (reg(ADP_COMMAND) & CMD_SOURCE_2)
        setup_tile();
    gpx.fast_scale_sum = gpx.slow_scale_sum = 0;
    gpx.run_start = true;
    gpx.walk_done = false;
}

// Adds a scale step; true on a carry past the 13-bit fraction.
bool scale_carry(int32_t &sum, int32_t scale)
{
    sum += (scale & SCALE_FRACTION) + 1;
    bool carry = sum > SCALE_FRACTION;
    sum &= SCALE_FRACTION;
    return carry;
}

// Steps the walks of a raster operation past one pixel; true at the end.
bool rop_advance()
{
    int32_t raster = reg(ADP_MODE) & MODE_RASTER;
    if (raster == RASTER_LINEAR) {
        gpx_vector_step(&gpx.src_fast);
        if (!gpx_vector_step(&gpx.dst_fast))
            return false;
        bool end = gpx_vector_step(&gpx.dst_slow);
        restart_from(&gpx.dst_fast, gpx.dst_slow);
        gpx_vector_step(&gpx.src_slow);
        restart_from(&gpx.src_fast, gpx.src_slow);
        return end;
    }
    int32_t fast_scale = reg(ADP_FAST_SCALE), slow_scale = reg(ADP_SLOW_SCALE);
    if ((fast_scale & SCALE_FRACTION) == SCALE_FRACTION &&
        (slow_scale & SCALE_FRACTION) == SCALE_FRACTION) {
        if (gpx_vector_step(&gpx.src_fast)) {
            if (gpx_vector_step(&gpx.src_slow))
                return true;
            restart_from(&gpx.src_fast, gpx.src_slow);
        }
        if (gpx_vector_step(&gpx.dst_fast)) {
            if (gpx_vector_step(&gpx.dst_slow))
                return true;
            restart_from(&gpx.dst_fast, gpx.dst_slow);
        }
        return false;
    }
    // Scaling: the side that steps every time leads, the other follows on
    // the carries of the fraction; a fast run ends with the leading walk.
    bool reduce = fast_scale & SCALE_REDUCE;
    bool carry = scale_carry(gpx.fast_scale_sum, fast_scale);
    bool run_end = false;
    if ((reduce || carry) && gpx_vector_step(&gpx.src_fast))
        run_end |= reduce;
    if ((!reduce || carry) && gpx_vector_step(&gpx.dst_fast))
        run_end |= !reduce;
    if (!run_end)
        return false;
    reduce = slow_scale & SCALE_REDUCE;
    carry = scale_carry(gpx.slow_scale_sum, slow_scale);
    bool end = false;
    if (reduce || carry)
        end |= gpx_vector_step(&gpx.src_slow);
    if (!reduce || carry)
        end |= gpx_vector_step(&gpx.dst_slow);
    restart_from(&gpx.src_fast, gpx.src_slow);
    restart_from(&gpx.dst_fast, gpx.dst_slow);
    return end;
}

void gpx_rop()
{
    bool with_source = reg(ADP_COMMAND) & CMD_SOURCE_1;
    do {
        uint32_t source = with_source ? pixel(gpx.src_fast.addr) : 0;
        draw_pixel(gpx.dst_fast.addr, gpx.dst_x + gpx.dst_fast.x, gpx.dst_y + gpx.dst_slow.y,
                   with_source ? &source : nullptr);
    } while (!rop_advance());
    finish_operation();
}

// ---------------------------------------------------------------------------
// Fill: two edges walk down the band; each scan line is a run between them.

void gpx_fill_setup()
{
    int32_t mode = reg(ADP_MODE);
    int32_t index_x = 0, index_y = 0;
    if (mode & MODE_DESTINATION_INDEXED) {
        index_x = signed_16(ADP_NEW_X_INDEX);
        index_y = signed_16(ADP_NEW_Y_INDEX);
    }
    int32_t offset = signed_16(ADP_Y_OFFSET);
    gpx.dst_x = reg(ADP_DESTINATION_X_ORIGIN) + index_x;
    gpx.dst_y = reg(ADP_DESTINATION_Y_ORIGIN) + offset + index_y;
    gpx_vector_init(&gpx.edge_a, reg(ADP_SLOW_DESTINATION_DX), reg(ADP_SLOW_DESTINATION_DY),
                    pixel_address(gpx.dst_x, gpx.dst_y));
    gpx.edge_a.err += signed_16(ADP_ERROR_1);
    gpx.src_x = reg(ADP_SOURCE_1_X_ORIGIN) + index_x;
    int32_t src_y = reg(ADP_SOURCE_1_Y_ORIGIN) + offset + index_y;
    gpx_vector_init(&gpx.edge_b, reg(ADP_FAST_SOURCE_1_DX), reg(ADP_SLOW_SOURCE_1_DY),
                    pixel_address(gpx.src_x, src_y));
    gpx.edge_b.err += signed_16(ADP_ERROR_2);
    if (reg(ADP_COMMAND) & CMD_SOURCE_2)
        setup_tile();
}

// Steps an edge until its line changes; true when it reached its end.
bool edge_next_line(GPX_VECTOR *edge)
{
    int32_t y = edge->y;
    do {
        if (gpx_vector_step(edge))
            return true;
    } while (edge->y == y);
    return false;
}

void gpx_fill()
{
    for (;;) {
        int32_t x1 = gpx.dst_x + gpx.edge_a.x;
        int32_t x2 = gpx.src_x + gpx.edge_b.x;
        int32_t y = gpx.dst_y + gpx.edge_a.y;
        GPX_VECTOR run;
        gpx_vector_init(&run, x2 - x1, 0, gpx.edge_a.addr);
        do
            draw_pixel(run.addr, x1 + run.x, y, nullptr);
        while (!gpx_vector_step(&run));
        if (edge_next_line(&gpx.edge_a) || edge_next_line(&gpx.edge_b))
            break;
    }
    finish_operation();
}

// ---------------------------------------------------------------------------
// Commands

// Loads video processor registers from data: the colour form (command bit
// 5) spreads one bit per plane over a whole pattern register; the other form
// stores the data in register `command & 0x1F` of each plane.
void processor_access(int32_t command, int32_t data, int32_t planes)
{
    if (command & 0x80) {
        if (command & 0x20) {
            static const int32_t colour_registers[4] = {VDP_SOURCE, VDP_FOREGROUND, VDP_FILL,
                                                        VDP_BACKGROUND};
            int32_t r = colour_registers[(command >> 2) & 3];
            for_each_plane(planes, [&](int32_t p) {
                vdp_wr((data >> p) & 1 ? 0xFFFF : 0, r, p);
            });
        } else {
            for_each_plane(planes, [&](int32_t p) { vdp_wr(data, command & 0x1F, p); });
        }
    }
    switch (command & 0xFF) {
    case 0x40:
        gpx.source_select = plane_selection(data & 0xFF);
        break;
    case 0x60:
        gpx.update_select = plane_selection(data & 0xFF);
        break;
    default:
        break;
    }
}

}   // namespace

void gpx_event(int32_t status_bits)
{
    if (reg(ADP_INTERRUPT_ENABLE) & status_bits)
        int_req |= VA_INT_ENGINE;
}

// ---------------------------------------------------------------------------
// Line walks

void gpx_vector_init(GPX_VECTOR *v, int32_t dx, int32_t dy, uint32_t addr)
{
    v->x = v->y = 0;
    v->dx = dx;
    v->dy = dy;
    v->sx = dx < 0 ? -1 : 1;
    v->sy = dy < 0 ? -1 : 1;
    int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    v->err = -(ax > ay ? ax : ay);
    v->addr = v->start = addr & VA_ADDRESS_MASK;
}

bool gpx_vector_step(GPX_VECTOR *v)
{
    if (v->dx == 0 && v->dy == 0)
        return true;
    int32_t ax = v->dx < 0 ? -v->dx : v->dx, ay = v->dy < 0 ? -v->dy : v->dy;
    auto step_x = [&] {
        v->x += v->sx;
        v->addr += static_cast<uint32_t>(v->sx);
    };
    auto step_y = [&] {
        v->y += v->sy;
        v->addr += static_cast<uint32_t>(v->sy * VA_WIDTH);
    };
    if (v->dx == 0) {
        step_y();
    } else if (v->dy == 0) {
        step_x();
    } else if (ay < ax) {
        step_x();
        v->err += 2 * ay;
        if (v->err > 0) {
            step_y();
            v->err -= 2 * ax;
        }
    } else {
        step_y();
        v->err += 2 * ax;
        if (v->err > 0) {
            step_x();
            v->err -= 2 * ay;
        }
    }
    v->addr &= VA_ADDRESS_MASK;
    if (v->x == v->dx && v->y == v->dy) {
        v->x = v->y = 0;
        v->addr = v->start;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Register access

int32_t adp_rd(int32_t n)
{
    if (n < 0 || n >= ADP_REGISTERS)
        return 0;
    if (n == ADP_ADDRESS_COUNTER) {
        int32_t selected = reg(ADP_ADDRESS_COUNTER);
        reg(ADP_ADDRESS_COUNTER) = (selected + 1) & 0x3F;
        return selected == ADP_ADDRESS_COUNTER ? selected : adp_rd(selected);
    }
    if (n == ADP_ID_DATA) {
        UNIT *unit = &va_units[1];
        gpx_btp_step(unit, gpx_transfer_state() == GPX_BTP_Z);
        int32_t word = fifo_rd();
        gpx_btp_step(unit, gpx_transfer_state() == GPX_BTP_Z);
        return word;
    }
    return reg(n) & 0xFFFF;
}

void adp_counter_write(int32_t value, bool full_word)
{
    int32_t selected = reg(ADP_ADDRESS_COUNTER);
    if (selected == ADP_ID_DATA || selected == ADP_ID_SCROLL_DATA) {
        reg(ADP_ADDRESS_COUNTER) = selected + 1;
        adp_wr(selected, value);
    } else if ((value & 0x8000) && !full_word) {
        reg(ADP_ADDRESS_COUNTER) = value & 0x3F;
    } else {
        reg(ADP_ADDRESS_COUNTER) = (selected + 1) & 0x3F;
        int32_t data = full_word ? value : value & 0x3FFF;
        if (selected == ADP_ADDRESS_COUNTER)
            reg(ADP_ADDRESS_COUNTER) = data & 0x3F;
        else
            adp_wr(selected, data);
    }
}

void adp_wr(int32_t n, int32_t value)
{
    value &= 0xFFFF;
    if (n < 0 || n >= ADP_REGISTERS)
        return;
    switch (n) {
    case ADP_ADDRESS_COUNTER:
        adp_counter_write(value, false);
        break;
    case ADP_STATUS:
        reg(ADP_STATUS) &= ~(0x3F83 & ~value);
        reg(ADP_STATUS) |= ASTAT_WRITTEN;
        gpx_event(ASTAT_WRITTEN);
        break;
    case ADP_ID_DATA: {
        fifo_wr(value);
        int32_t state = gpx_transfer_state();
        if (state == GPX_PTB_X || state == GPX_PTB_Z)
            gpx_ptb_step(&va_units[1], state == GPX_PTB_Z);
        break;
    }
    case ADP_COMMAND:
    case ADP_COMMAND_EXECUTE:
        reg(ADP_COMMAND) = value;
        gpx_command(value);
        break;
    case ADP_ID_SCROLL_COMMAND:
        reg(n) = value;
        gpx_scroll_command(value);
        break;
    case ADP_Y_SCROLL_CONSTANT:
        if (value & 0x2000)
            gpx_erase(reg(ADP_SCROLL_X_MAX), reg(ADP_SCROLL_X_MIN), reg(ADP_SCROLL_Y_MIN),
                      reg(ADP_SCROLL_Y_MAX));
        else
            reg(n) = value | 0x8000;
        break;
    default:
        reg(n) = sign_extended_register(n) ? sign_extend_14(value) : value;
        break;
    }
}

// ---------------------------------------------------------------------------
// The I/D FIFO

void va_fifo_clr()
{
    gpx.fifo_count = gpx.fifo_put = gpx.fifo_get = 0;
    gpx.fifo[0] = 0;
    reg(ADP_STATUS) = (reg(ADP_STATUS) & ~ASTAT_FIFO_DATA) | ASTAT_FIFO_ROOM;
    gpx_event(ASTAT_FIFO_ROOM);
}

void fifo_wr(int32_t word)
{
    if (reg(ADP_STATUS) & ASTAT_TRANSFER_DONE)
        va_fifo_clr();
    gpx.fifo[gpx.fifo_put] = static_cast<uint16_t>(word);
    gpx.fifo_put = (gpx.fifo_put + 1) % FIFO_SIZE;
    if (gpx.fifo_count == FIFO_SIZE)
        gpx.fifo_get = gpx.fifo_put;   // a full FIFO loses its oldest word
    else
        ++gpx.fifo_count;
    gpx_event(ASTAT_FIFO_DATA);
    if (gpx.fifo_count == FIFO_SIZE) {
        reg(ADP_STATUS) = (reg(ADP_STATUS) & ~(ASTAT_FIFO_DATA | ASTAT_FIFO_ROOM)) |
                          ASTAT_FIFO_DATA;
    } else {
        gpx_event(ASTAT_FIFO_ROOM);
        reg(ADP_STATUS) |= ASTAT_FIFO_DATA | ASTAT_FIFO_ROOM;
    }
}

int32_t fifo_rd()
{
    if (gpx.fifo_count == 0)
        return 0;
    int32_t word = gpx.fifo[gpx.fifo_get];
    gpx.fifo_get = (gpx.fifo_get + 1) % FIFO_SIZE;
    --gpx.fifo_count;
    gpx_event(ASTAT_FIFO_ROOM);
    if (gpx.fifo_count == 0) {
        reg(ADP_STATUS) = (reg(ADP_STATUS) & ~(ASTAT_FIFO_DATA | ASTAT_FIFO_ROOM)) |
                          ASTAT_FIFO_ROOM;
    } else {
        gpx_event(ASTAT_FIFO_DATA);
        reg(ADP_STATUS) |= ASTAT_FIFO_DATA | ASTAT_FIFO_ROOM;
    }
    return word;
}

// ---------------------------------------------------------------------------
// Commands

void vdp_wr(int32_t value, int32_t r, int32_t plane)
{
    // The processors have 24 registers; the 5-bit numbers above are dropped.
    if (r < 0 || r >= VDP_REGISTERS || plane < 0 || plane >= va_board.planes)
        return;
    gpx.vdp[plane][r] = value & 0xFFFF;
    if (r == VDP_MASK_1)
        gpx.vdp[plane][VDP_MASK_2] = value & 0xFFFF;
}

void gpx_command(int32_t command)
{
    int32_t &state = gpx_transfer_state();
    bool x_mode = command & CMD_X_MODE;
    switch ((command >> 8) & 7) {
    case 0:   // cancel
        state = GPX_IDLE;
        reg(ADP_STATUS) = (reg(ADP_STATUS) & ~ASTAT_FIFO_ROOM) | 0x1C;
        gpx_event(0x1C);
        va_fifo_clr();
        break;
    case 1:   // video processor access
        processor_access(command, fifo_rd(), gpx.update_select);
        break;
    case 3:   // bitmap to processor
        start_command();
        state = x_mode ? GPX_BTP_X : GPX_BTP_Z;
        gpx_rop_setup();
        if (gpx.fifo_count < FIFO_SIZE)
            gpx_btp_step(&va_units[1], state == GPX_BTP_Z);
        break;
    case 6:   // raster operation
        switch (reg(ADP_MODE) & MODE_RASTER) {
        case RASTER_RESERVED:
            break;
        case RASTER_FILL:
            start_command();
            state = GPX_ROP;
            gpx_fill_setup();
            gpx_fill();
            break;
        default:
            start_command();
            state = GPX_ROP;
            gpx_rop_setup();
            gpx_rop();
            break;
        }
        break;
    case 7:   // processor to bitmap
        if (!x_mode && (command & 0x08))
            con_printf("Warning: PTB-Z with background selected at %08X\n",
                       static_cast<uint32_t>(cpu_instr_pc));
        start_command();
        state = x_mode ? GPX_PTB_X : GPX_PTB_Z;
        gpx_rop_setup();
        if (gpx.fifo_count > 0)
            gpx_ptb_step(&va_units[1], state == GPX_PTB_Z);
        break;
    default:
        break;
    }
}

void gpx_scroll_command(int32_t command)
{
    if (((command >> 8) & 7) == 1)
        processor_access(command, reg(ADP_ID_SCROLL_DATA), gpx.source_select);
}

// ---------------------------------------------------------------------------
// Transfers

void gpx_ptb_step(UNIT *, bool z_mode)
{
    int32_t &state = gpx_transfer_state();
    if (state != GPX_PTB_X && state != GPX_PTB_Z)
        return;
    uint32_t plane_mask = va_board.plane_mask;
    int32_t word = 0;
    for (;;) {
        int32_t x = gpx.dst_x + gpx.dst_fast.x, y = gpx.dst_y + gpx.dst_slow.y;
        if (z_mode || gpx.run_start || (x & 15) == 0) {
            if (gpx.fifo_count == 0)
                return;
            word = fifo_rd();
            gpx.run_start = false;
        }
        if (!clip(x, y) && writes_enabled()) {
            uint32_t &w = pixel(gpx.dst_fast.addr);
            if (z_mode)
                w = static_cast<uint32_t>(word) & plane_mask;
            else if ((word >> (x & 15)) & 1)
                w |= static_cast<uint32_t>(gpx.update_select);
            else
                w &= ~static_cast<uint32_t>(gpx.update_select);
            va_mark_address(gpx.dst_fast.addr);
        }
        if (gpx_vector_step(&gpx.dst_fast)) {
            if (gpx_vector_step(&gpx.dst_slow)) {
                finish_drawing();
                return;
            }
            restart_from(&gpx.dst_fast, gpx.dst_slow);
            gpx.run_start = true;
        }
    }
}

void gpx_btp_step(UNIT *, bool z_mode)
{
    int32_t &state = gpx_transfer_state();
    if (state != GPX_BTP_X && state != GPX_BTP_Z)
        return;
    if ((reg(ADP_STATUS) & ASTAT_COMPLETE) && gpx.fifo_count == 0) {
        state = GPX_IDLE;
        reg(ADP_STATUS) |= ASTAT_TRANSFER_DONE;
        gpx_event(ASTAT_TRANSFER_DONE);
        return;
    }
    // The walk is over: what is left in the FIFO waits to be read.
    if (gpx.walk_done)
        return;
    bool with_source = reg(ADP_COMMAND) & CMD_SOURCE_1;
    int32_t word = 0;
    for (;;) {
        int32_t x = gpx.src_x + gpx.src_fast.x;
        bool group_start = z_mode || gpx.run_start || (x & 15) == 0;
        if (group_start) {
            if (gpx.fifo_count == FIFO_SIZE)
                return;
            word = 0;
            gpx.run_start = false;
        }
        uint32_t p = with_source ? pixel(gpx.src_fast.addr) : 0;
        if (z_mode)
            fifo_wr(static_cast<int32_t>(p & va_board.plane_mask));
        else if (p & static_cast<uint32_t>(gpx.update_select))
            word |= 1 << (x & 15);
        bool run_end = gpx_vector_step(&gpx.src_fast);
        if (!z_mode && ((x & 15) == 15 || run_end))
            fifo_wr(word);
        if (run_end) {
            gpx.run_start = true;
            if (gpx_vector_step(&gpx.src_slow)) {
                gpx.walk_done = true;
                reg(ADP_STATUS) |= ASTAT_COMPLETE;
                gpx_event(ASTAT_COMPLETE);
                return;
            }
            restart_from(&gpx.src_fast, gpx.src_slow);
        }
    }
}

// ---------------------------------------------------------------------------
// Erase and scroll

namespace {

// Line and column ranges from registers, kept inside the plane memory.
struct SPAN {
    int32_t first, end;
};

SPAN clamp(int32_t first, int32_t end, int32_t limit)
{
    first = first < 0 ? 0 : first;
    end = end > limit ? limit : end;
    return {first, end < first ? first : end};
}

uint32_t *line_pixels(int32_t line)
{
    return va_planes + static_cast<size_t>(line & (VA_LINES - 1)) * VA_WIDTH;
}

// The planes whose processors take part in scrolls.
uint32_t scroll_planes()
{
    uint32_t mask = 0;
    for (int32_t p = 0; p < va_board.planes; ++p)
        if (gpx.vdp[p][VDP_SCROLL_CONSTANT] & 0x20)
            mask |= static_cast<uint32_t>(gpx.vdp[p][VDP_PLANE_ADDRESS]);
    return mask;
}

void copy_planes(uint32_t *to, const uint32_t *from, int32_t x0, int32_t x1, uint32_t mask)
{
    for (int32_t x = x0; x < x1; ++x)
        to[x] = (to[x] & ~mask) | (from[x] & mask);
}

// Horizontal scroll of each taking-part plane by its amount inside the
// scroll rectangle; the opened columns take the plane's Fill pattern.
void scroll_horizontal(SPAN columns, SPAN lines)
{
    for (int32_t p = 0; p < va_board.planes; ++p) {
        int32_t constant = gpx.vdp[p][VDP_SCROLL_CONSTANT];
        int32_t h = constant & 15;
        if (!(constant & 0x20) || h == 0)
            continue;
        auto bit = static_cast<uint32_t>(gpx.vdp[p][VDP_PLANE_ADDRESS]);
        int32_t fill = gpx.vdp[p][VDP_FILL];
        bool right = constant & 0x10;
        for (int32_t y = lines.first; y < lines.end; ++y) {
            uint32_t *row = line_pixels(y);
            auto take = [&](int32_t to, int32_t from) {
                bool on = from >= columns.first && from < columns.end ? (row[from] & bit)
                                                                      : bit_of(fill, to & 15);
                row[to] = on ? row[to] | bit : row[to] & ~bit;
            };
            if (right)
                for (int32_t x = columns.end - 1; x >= columns.first; --x)
                    take(x, x - h);
            else
                for (int32_t x = columns.first; x < columns.end; ++x)
                    take(x, x + h);
            va_dirty[y & (VA_LINES - 1)] = 1;
        }
    }
}

}   // namespace

void gpx_erase(int32_t x_end, int32_t x_start, int32_t y_start, int32_t y_end)
{
    uint32_t pattern[16] = {};
    for (int32_t j = 0; j < 16; ++j)
        for (int32_t p = 0; p < va_board.planes; ++p)
            if (bit_of(gpx.vdp[p][VDP_FILL], j))
                pattern[j] |= 1u << p;
    if (!va_planes)
        return;
    SPAN lines = clamp(y_start, y_end, VA_LINES);
    SPAN columns = clamp(x_start, x_end, VA_WIDTH);
    uint32_t keep = ~va_board.plane_mask;
    for (int32_t y = lines.first; y < lines.end; ++y) {
        va_dirty[y] = 1;
        uint32_t *row = line_pixels(y);
        for (int32_t x = columns.first; x < columns.end; ++x)
            row[x] = (row[x] & keep) | pattern[x & 15];
    }
}

void gpx_scroll()
{
    reg(ADP_STATUS) |= ASTAT_SCROLL;
    gpx_event(ASTAT_SCROLL);
    int32_t constant = reg(ADP_Y_SCROLL_CONSTANT);
    if (!(constant & 0x8000) || !va_planes)
        return;
    int32_t n = constant & 0xFFF;
    uint32_t mask = scroll_planes();
    int32_t x_min = reg(ADP_SCROLL_X_MIN), x_max = reg(ADP_SCROLL_X_MAX);
    int32_t y_min = reg(ADP_SCROLL_Y_MIN), y_max = reg(ADP_SCROLL_Y_MAX);
    SPAN columns = clamp(x_min, x_max, VA_WIDTH);
    if (!(constant & 0x1000)) {
        // Up by n lines inside the rectangle, the lines that open erased.
        if (n && mask) {
            SPAN lines = clamp(y_min, y_max - n, VA_LINES);
            for (int32_t y = lines.first; y < lines.end; ++y) {
                copy_planes(line_pixels(y), line_pixels(y + n), columns.first, columns.end, mask);
                va_dirty[y] = 1;
            }
            gpx_erase(x_max, x_min, y_max - n, y_max);
        }
        SPAN lines = clamp(y_min, y_max < VA_HEIGHT ? y_max : VA_HEIGHT, VA_LINES);
        scroll_horizontal(columns, lines);
    } else if (n && mask) {
        // Down by n lines of the displayed frame: every line moves but the
        // columns of the scroll rectangle on its lines, which stay.
        int32_t limit = reg(ADP_Y_LIMIT);
        auto next = [&](int32_t line) { return line + 1 >= limit ? 0 : line + 1; };
        int32_t from = signed_16(ADP_Y_OFFSET);
        int32_t to = from - n;
        if (to < 0)
            to += limit;
        for (int32_t i = 0; i < VA_HEIGHT; ++i) {
            uint32_t *target = line_pixels(to);
            const uint32_t *source = line_pixels(from);
            if (from < y_min || from >= y_max) {
                copy_planes(target, source, 0, VA_WIDTH, mask);
            } else {
                copy_planes(target, source, 0, columns.first, mask);
                copy_planes(target, source, columns.end, VA_WIDTH, mask);
            }
            va_dirty[to & (VA_LINES - 1)] = 1;
            from = next(from);
            to = next(to);
        }
        gpx_erase(x_max, x_min, y_min - n, y_min);
    }
    reg(ADP_Y_SCROLL_CONSTANT) = 0;
}

void gpx_reset()
{
    gpx_transfer_state() = GPX_IDLE;
    va_fifo_clr();
    reg(ADP_STATUS) = ASTAT_RESET;
    gpx.update_select = gpx.source_select = 0;
    gpx.walk_done = false;
}
