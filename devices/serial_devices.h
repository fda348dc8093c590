// The serial devices every board has: the DZ four-line asynchronous
// controller, and the LK keyboard and VS mouse that the workstation models
// attach to its lines 0 and 1.
//
// The DZ's register window is a row of the board's I/O table.  Each DZ line
// has a role fixed at reset by the CPU's MODEL: a terminal-multiplexer line,
// the simulated console, the keyboard or the mouse.  LK and VS are byte
// streams: host key and mouse events (handed on by the video devices) become
// the bytes the real peripherals send, and the bytes the guest writes to
// their lines are the peripherals' commands.  All of it runs on the
// simulator thread.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"
#include "host/sim_video.h"

struct TMXR;

// ---------------------------------------------------------------------------
// DZ

// What differs between the boards: the DZ's two interrupt request bits and
// the line that carries the console on the server models (defined by every
// deliverable).
struct DZ_BOARD {
    int32_t rx_int;         // int_req bit of the receive request
    int32_t tx_int;         // int_req bit of the transmit request
    int32_t console_line;   // 3, or 0 on the Infoserver models
};
extern const DZ_BOARD dz_board;

constexpr int32_t DZ_LINES = 4;

// Line roles.
enum : int32_t { DZ_ROLE_MUX = 0, DZ_ROLE_CONSOLE = 1, DZ_ROLE_KEYBOARD = 2, DZ_ROLE_MOUSE = 3 };

extern DEVICE dz_dev;
extern UNIT dz_units[2];   // 0 polls the lines, 1 paces transmission
extern TMXR dz_mux;
// The role of each line, set by the DZ's reset from MODEL.
extern int32_t dz_line_role[DZ_LINES];

// Window 0x200A0000-0x200A000F: CSR, RBUF/LPR, TCR, MSR/TDR by address
// bits 3:2.
int32_t dz_rd(uint32_t pa);
void dz_wr(uint32_t pa, int32_t value, int32_t length);

// ---------------------------------------------------------------------------
// LK keyboard and VS mouse

// The 100-byte rings of the peripherals (bytes toward the guest, and the
// keyboard's command being received); a full ring takes no more.
struct SERIAL_RING {
    static constexpr int32_t SIZE = 100;
    uint8_t bytes[SIZE];
    int32_t put, get, count;

    void clear() { put = get = count = 0; }
    bool full() const { return count >= SIZE; }
    bool add(uint8_t byte)
    {
        if (full())
            return false;
        bytes[put] = byte;
        put = (put + 1) % SIZE;
        ++count;
        return true;
    }
    bool take(uint8_t *byte)
    {
        if (count == 0)
            return false;
        *byte = bytes[get];
        get = (get + 1) % SIZE;
        --count;
        return true;
    }
};

// The debug flags of both: "SERIAL" (0x1) the bytes to and from the guest,
// "CMD" (0x2) the commands.
extern DEBTAB serial_peripheral_debug[];

// The keyboard

extern DEVICE lk_dev;
// The next byte for the guest: 0, or SCPE_EOF when there is none.
sim_status lk_get_byte(uint8_t *out);
// A byte the guest sent to the keyboard.
void lk_put_host_byte(uint8_t byte);
// Queues a byte for the guest: 0, or SCPE_EOF when the ring is full.
sim_status lk_queue_byte(uint8_t byte);
// One host key event (the video devices hand on every event they take from
// the window).
void lk_poll(const VID_KEY_EVENT *event);
sim_status lk_reset(DEVICE *dev);
void lk_set_defaults();

// The mouse

extern DEVICE vs_dev;
// The next byte for the guest: 0, or SCPE_EOF when there is none.
sim_status vs_get_byte(uint8_t *out);
// Empties the bytes waiting for the guest (the DZ does so before every
// byte it sends to the mouse).
void vs_clear_output();
// A byte the guest sent to the mouse.
void vs_put_host_byte(uint8_t byte);
// One host mouse event (handed on by the video devices).
void vs_motion_event(const VID_MOUSE_EVENT *event);
// Queues reports of the motion and buttons gathered so far.
void vs_queue_report();
sim_status vs_reset(DEVICE *dev);
