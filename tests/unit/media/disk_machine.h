// A small machine for testing the disk image library: a CPU stand-in and two
// disk devices that attach, detach, reset and transfer through the library.
//
//   DK  four units of 512-byte sectors, capacity counted in sectors; drive
//       types DK1 (2048 sectors), DK4 (8192) and DK10 (20480), set per unit;
//       AUTOSIZE/NOAUTOSIZE and FORMAT modifiers; debug flag DISKIO is the
//       library's trace bit.
//   DC  one unit of 2048-byte sectors (a CD-ROM-like drive), capacity
//       counted in bytes (drive type CD4: 4 MB), 16-bit transfer elements.
//
// The machine's own commands drive transfers from scripts:
//   WRSECT unit lba count byte    writes count sectors filled with byte
//   RDSECT unit lba count         prints the first byte of each sector read
//   WRADDR unit lba count         writes sectors holding their own LBA
#pragma once

#include "framework/scp.h"

constexpr uint32_t DK_DEBUG_DISKIO = 0x8000000;
constexpr uint32_t DK_NOAUTOSIZE = 1u << 22;

extern DEVICE disk_cpu_dev, disk_dk_dev, disk_dc_dev;

// The drive type name of a unit of DK or DC.
const char *disk_drive_type(UNIT *unit);
