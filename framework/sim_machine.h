// Hooks by which the framework reaches the simulated machine.
//
// The framework knows no board and no CPU.  Each deliverable links exactly one
// CPU module and one board, which define these symbols; unit tests of the
// framework link a small stand-in machine instead.
#pragma once

#include "sim_records.h"

// Name of the simulated machine ("VAXstation 3100 M30 (KA42-A)"); a board may
// change it when the model changes.
extern const char *simulator_name;

// Texts of the machine's stop codes, indexed by code; entries past the count,
// and NULL entries, are unknown stop codes.
extern const char *const machine_stop_messages[];
extern const int machine_stop_message_count;

// Called once at start-up before anything else of the machine; may be NULL.
extern void (*const machine_init_hook)(void);

// Whether this deliverable has a video window (adds SCREENSHOT to the
// command table).
extern const bool machine_has_video;

// The machine's own command table, searched before the framework's; set by
// the board's reset, NULL when none.
extern CMDTAB *vm_command_table;

// The machine's loader behind LOAD and DUMP: reads the bytes from stream
// (NULL while the framework's load_image is set) or, with dump set, writes
// them; text holds the command's further arguments and name the file name.
sim_status board_load(FILE *stream, const char *text, const char *name, int32_t dump);
// Whether board_load can DUMP; DUMP is refused before a file is opened
// when it cannot.
extern const bool machine_can_dump;

// The machine's symbolic layer: prints and parses values as characters,
// instructions or numbers, steered by the switch word.  values holds one
// element per address unit (examine_depth of them).  Both answer 0 or a
// negative number -(extra address units used) on success, and a positive
// status when they cannot do it, in which case the framework falls back to
// plain numbers.  For a register value unit is NULL, the switch word carries
// SWMASK_REGISTER_VALUE and address holds the register's radix ORed with its
// flag bits 16..31.
sim_status vax_print_symbolic(FILE *stream, sim_value *values, sim_addr address, UNIT *unit,
                              int32_t switches);
sim_status vax_parse_symbolic(const char *text, UNIT *unit, sim_addr address, sim_value *values,
                              int32_t switches);

// The machine's instruction loop: runs until something stops the simulation
// and returns that stop status.
sim_status vax_execute_loop();

// Set by the CPU's reset: non-zero when the instruction at the PC is a
// subroutine call, with *return_addresses set to its possible return
// addresses (ended by 0); NULL when the machine cannot tell.
extern int (*vm_is_subroutine_call)(sim_addr **return_addresses);
