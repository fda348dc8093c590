// SAVE, RESTORE and GET: the whole machine state (device flags, units and
// their schedules and attachments, memory, registers) in one file.
//
// The file is a text header followed by one record per saved device; names,
// times and file names are text lines, every integer is a little-endian
// binary field.  The writer produces "V4.0"; the reader also accepts the
// older "V3.5", "V3.2" and "V3.0" layouts.
#pragma once

#include <cstdio>

#include "sim_records.h"

// Writes the state of every saved device to the stream.
sim_status save_state_file(FILE *stream);
// Reads a state file back; switches -D (keep the current attachments), -F
// (no age check of attached files) and -Q (no warnings) come from
// cmd_switches and are taken out of it first.
sim_status restore_state_file(FILE *stream);
