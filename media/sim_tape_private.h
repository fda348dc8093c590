// Internals shared by the tape image library's sources (and its tests).
#pragma once

#include <cstdint>

#include "media/sim_tape.h"

// Length words and headers of the containers.
constexpr uint32_t TAVI_TAPE_MARK = 0x00000000;
constexpr uint32_t TAVI_GAP = 0xFFFFFFFE;          // one erase-gap marker
constexpr uint32_t TAVI_HALF_GAP = 0xFFFEFFFF;     // FF FF then a gap marker, read forward
constexpr uint32_t TAVI_EOM = 0xFFFFFFFF;
constexpr uint32_t TAVI_ERROR_FLAG = 0x80000000;   // record read with an error
constexpr uint32_t TAVI_LENGTH_MASK = 0x7FFFFFFF;
constexpr uint16_t TPC_EOM = 0xFFFF;
constexpr uint16_t AWS_RECORD = 0x00A0;
constexpr uint16_t AWS_TAPE_MARK = 0x0040;
constexpr uint32_t AWS_HEADER_SIZE = 6;

// The unit's context, or NULL.
inline TAPE_CTX *tape_context(const UNIT *unit)
{
    return static_cast<TAPE_CTX *>(unit->lib_context);
}
// Index of the unit within its device (the "unit=%d" of the traces).
int tape_unit_index(UNIT *unit);
// An API trace under the debug bit given at attach.
void tape_trace(UNIT *unit, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// A trace under one of the library's own flags.
void tape_debug(UNIT *unit, uint32_t flag, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
bool tape_debug_wanted(UNIT *unit, uint32_t flag);
// The record dump under "STR", with the bytes when "DATA" is on too.
void tape_data_trace(UNIT *unit, const uint8_t *data, uint32_t length, const char *reason);

// Length reads: the status, *length the raw length word (bit 31 kept).  The
// rd_ forms trace the result under "STR".
tape_status tape_read_length_fwd(UNIT *unit, uint32_t *length);
tape_status tape_read_length_rev(UNIT *unit, uint32_t *length);
tape_status rd_lntf(UNIT *unit, uint32_t *length);
tape_status rd_lntr(UNIT *unit, uint32_t *length);
// Writes one 4-byte length word at the position and moves past it.
tape_status wr_lnt(UNIT *unit, uint32_t length);
// Writes an AWS tape mark.
tape_status aws_write_object(UNIT *unit);

// The TPC record map: object start positions, then the end position.
// tpc_map counts the objects (0: not a usable TPC tape) and fills map while
// capacity allows; tpc_map_search gives the index of the last of the count
// entries below position, or -1.
uint32_t tpc_map(UNIT *unit, uint64_t *map, uint32_t capacity);
int64_t tpc_map_search(const uint64_t *map, uint32_t count, uint64_t position);

// The attach-time scan (switches -V, -S of the attach).
sim_status sim_tape_scan_image(UNIT *unit);

// The worker and the unit's hooks.
sim_status sim_tape_set_async(UNIT *unit, int32_t latency);
sim_status sim_tape_clr_async(UNIT *unit);
void tape_io_flush(UNIT *unit);
void tape_completion_dispatch(UNIT *unit);
int tape_is_active(UNIT *unit);
int tape_cancel(UNIT *unit);
// Hands a request to the unit's worker: the request fields of the context
// are set by the caller first.  False when the unit has no worker.
bool tape_post_request(UNIT *unit, uint32_t operation, tape_completion_routine completion);
