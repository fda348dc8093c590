# Exception frames of the floating-point faults and the arithmetic traps,
# one routine per case, called from fltframe.c as  routine(const uint32_t
# in[8], uint32_t out[6]).  in[] is copied to the operand area that r2
# points at; the catcher records what the CPU pushed; each routine stores:
#   out[0] the fault code (0x3400 + code for arithmetic, 0x1800 reserved
#          operand, 0 none)
#   out[1] where the saved PC points: 0 at the instruction, 1 at the next
#          one, 2 elsewhere (also when nothing was taken)
#   out[2] the saved PSL's low byte (condition codes, T, IV, FU, DV)
#   out[3] the bytes the frame took on the stack
#   out[4] how far r2 moved (autoincrement specifiers)
#   out[5] the destination r3 (0x33333333 when untouched)

# The fault catcher and fault_setup() are in fault_catcher.s.

        .bss
        .align  2
operands:
        .space  32

        .text

# CASE: the operands copied in, r2 -> them, r3 a marker, the condition codes
# cleared, r8 the stack pointer before the instruction under test, which
# follows at label 7; label 8 is the instruction after it.
        .macro  CASE name, psl_bits=0
        .globl  \name
        .align  1
\name:  .word   0x0ffc                  # r2..r11
        movl    8(%ap), %r11
        movl    4(%ap), %r0
        moval   operands, %r2
        movl    $8, %r1
1:      movl    (%r0)+, (%r2)+
        sobgtr  %r1, 1b
        moval   operands, %r2
        movl    %r2, %r10
        movl    $0x33333333, %r3
        clrl    fault_code
        clrl    fault_pc
        clrl    fault_psl
        clrl    fault_sp
        moval   8f, resume_pc
        .if     \psl_bits
        bispsw  $\psl_bits
        .endif
        movl    %sp, %r8
        bicpsw  $0x0F
7:
        .endm

        .macro  END_CASE
8:      bicpsw  $0x60
        movl    fault_code, (%r11)
        movl    $2, 4(%r11)
        cmpl    fault_pc, $7b
        bneq    1f
        clrl    4(%r11)
1:      cmpl    fault_pc, $8b
        bneq    2f
        movl    $1, 4(%r11)
2:      movzbl  fault_psl, 8(%r11)
        clrl    12(%r11)
        tstl    fault_sp
        beql    3f
        subl3   fault_sp, %r8, 12(%r11)
3:      subl3   %r10, %r2, 16(%r11)
        movl    %r3, 20(%r11)
        ret
        .endm

        CASE    c_divf2_zero
        divf2   (%r2)+, %r3
        END_CASE
        CASE    c_addf3_overflow
        addf3   (%r2)+, (%r2)+, %r3
        END_CASE
        CASE    c_movf_reserved
        movf    (%r2)+, %r3
        END_CASE
        CASE    c_mulf3_underflow, 0x40
        mulf3   (%r2)+, (%r2)+, %r3
        END_CASE
        CASE    c_mulf3_underflow_quiet
        mulf3   (%r2)+, (%r2)+, %r3
        END_CASE
        CASE    c_divd3_underflow, 0x40
        divd3   (%r2)+, (%r2)+, %r3
        END_CASE
        CASE    c_cvtfl_trap, 0x20
        cvtfl   (%r2)+, %r3
        END_CASE
        CASE    c_cvtrdl_trap, 0x20
        cvtrdl  (%r2)+, %r3
        END_CASE
        CASE    c_ediv_zero
        ediv    (%r2)+, (%r2)+, %r3, %r4
        END_CASE
        CASE    c_polyf_reserved
        polyf   (%r2)+, $1, operands+16
        END_CASE
        CASE    c_emodf
        emodf   (%r2)+, $0, (%r2)+, %r4, %r3
        END_CASE
