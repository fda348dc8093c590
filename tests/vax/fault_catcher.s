# A catcher for the reserved operand fault and the arithmetic faults and
# traps, shared by the floating-point guest tests.  fault_setup() points
# every SCB vector at a halt and those two at the catchers, which record the
# frame and resume at resume_pc:
#   fault_code  0x1800 for a reserved operand, 0x3400 + the code pushed for
#               an arithmetic fault or trap (the tests clear it before each case)
#   fault_pc    the saved PC, fault_psl the saved PSL
#   fault_sp    the stack pointer with the whole frame on the stack

        .data
        .globl  fault_code, fault_pc, fault_psl, fault_sp, resume_pc
fault_code:
        .long   0
fault_pc:
        .long   0
fault_psl:
        .long   0
fault_sp:
        .long   0
resume_pc:
        .long   0

        .bss
        .align  9                       # the system control block: a page
scb:    .space  512

        .text

        .globl  fault_setup
        .align  1
fault_setup:
        .word   0
        moval   scb, %r0
        movl    $128, %r1
1:      moval   unexpected, (%r0)+
        sobgtr  %r1, 1b
        moval   reserved_operand, scb+0x18
        moval   arithmetic, scb+0x34
        mtpr    $scb, $17               # SCBB
        ret

        .align  2
unexpected:
        halt

# Reserved operand fault: PC, PSL.
        .align  2
reserved_operand:
        movl    %sp, fault_sp
        movl    $0x1800, fault_code
        movl    (%sp), fault_pc
        movl    4(%sp), fault_psl
        movl    resume_pc, (%sp)
        rei

# Arithmetic fault or trap: the code, PC, PSL.
        .align  2
arithmetic:
        movl    %sp, fault_sp
        addl3   $0x3400, (%sp)+, fault_code
        movl    (%sp), fault_pc
        movl    4(%sp), fault_psl
        movl    resume_pc, (%sp)
        rei
