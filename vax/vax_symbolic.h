// Symbolic print and parse of the VAX CPU's values.
//
// EXAMINE, DEPOSIT, EVALUATE, the stop report, the instruction history and
// the NEXT command see memory as VAX instructions, PDP-11 compatibility-mode
// instructions, radix-50 words, characters or numbers through this layer.
// Values travel as arrays of 64-bit elements holding one byte each (the CPU's
// data width is 8 bits).  Every routine that prints or parses returns
// 1 - (bytes used) on success (0 or less) and a positive status when it
// declines, the convention of the framework's machine hooks.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"

// Room for one instruction of any form in a value array: the longest VAX
// instruction the printer can meet (two opcode bytes and operand
// specifiers with octaword immediates) fits with a margin.  The framework's
// examine buffer is made at least this deep.
constexpr uint32_t VAX_SYMBOLIC_DEPTH = 60;

// "R0" .. "R11", "AP", "FP", "SP", "PC".
extern const char *const register_name_table[16];

// Extra mnemonics the parser accepts and the opcode each stands for.
struct OPCODE_SYNONYM {
    const char *name;
    uint16_t opcode;   // 9-bit opcode number
};
extern const OPCODE_SYNONYM opcode_synonym_table[16];

// PDP-11 mnemonics of compatibility mode.  A word matches the first row
// whose opcode equals the word masked by the row's class (see
// cm_class_mask).
struct CM_OPCODE {
    const char *name;
    uint16_t opcode;
    uint8_t op_class;
};
extern const CM_OPCODE cm_opcode_name_table[];
extern const size_t cm_opcode_count;

// The opcode bits a row of the given class compares.
uint16_t cm_class_mask(int op_class);

// " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789"
extern const char radix50_alphabet[41];

// Text of one printed value, built completely before it is written so that
// a value the printer declines leaves nothing half-printed on the stream.
struct SYMBOLIC_TEXT {
    char text[256];
    size_t length = 0;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, fmt);
        int n = vsnprintf(text + length, sizeof text - length, fmt, args);
        va_end(args);
        if (n > 0)
            length = std::min(length + static_cast<size_t>(n), sizeof text - 1);
    }
};

// The machine hooks vax_print_symbolic and vax_parse_symbolic are declared
// in framework/sim_machine.h.

// A VAX instruction.  count is the number of values the array holds; an
// instruction that runs past it is refused (SCPE_ARG).  The output array of
// the parser must hold count values.
sim_status vax_print_instruction(FILE *stream, sim_addr address, const sim_value *values,
                                 uint32_t count);
sim_status vax_parse_instruction(const char *text, sim_addr address, sim_value *values,
                                 uint32_t count);
// Parses one operand specifier of the given specifier code (access << 8 |
// data type) into values from position on; returns the position after it
// and sets *status (SCPE_OK or SCPE_ARG).  address is the address of
// values[0].
uint32_t vax_parse_specifier(const char *text, sim_addr address, sim_value *values,
                             uint32_t position, uint32_t count, uint32_t specifier_code,
                             sim_status *status);

// Compatibility mode: switch P a PDP-11 instruction, switch R a radix-50
// word (print only).
sim_status cm_print_instruction(FILE *stream, const sim_value *values, sim_addr address,
                                int32_t switches, uint32_t count);
sim_status cm_parse_instruction(const char *text, sim_addr address, sim_value *values,
                                int32_t switches, uint32_t count);
