// A small machine for testing the tape image library: a CPU stand-in and a
// tape device MT of two units that attach, detach and move through the
// library (API traces under the library's TRACE flag; its own flag MTIO).
//
// The machine's commands drive the tape from scripts (unit, then numbers):
//   WRREC unit length [byte]   writes a record (bytes of its own pattern, or byte)
//   WRTMK unit / WREOM unit / REWIND unit
//   RDREC unit [max] / RDRECR unit [max]   reads a record and prints it
//   SPREC unit count / SPRECR unit count   spaces records forward / in reverse
//   SPFILE unit count / SPFILER unit count spaces files forward / in reverse
//   TPOS unit                  prints the position
//   TLOAD unit file size       writes a host file as records of size bytes
//   TSAVE unit file            reads records up to a tape mark into a host file
//   TCOPY from to              copies records and marks to end of medium
//   TSELFTEST                  runs the library's self-test on MT
// Each prints one line "MT0: ..." with the tape status text.
#pragma once

#include "framework/scp.h"

constexpr uint32_t MT_DEBUG_MTIO = 0x1;

extern DEVICE tape_cpu_dev, tape_mt_dev;

// The record pattern of WRREC: byte i of a record of length n.
inline uint8_t tape_pattern_byte(uint32_t length, uint32_t i)
{
    return static_cast<uint8_t>(0x20 + (length * 3 + i * 11) % 0x5F);
}
