# The floating-point and extended-arithmetic instructions under test, one
# routine each, called from fltinsn.c as  routine(const uint32_t *in,
# uint32_t *out).  Each routine loads its operands from in[], runs the one
# instruction with a fault catcher armed, and stores: out[0..7] the result
# registers (preset to markers so that an untouched destination shows),
# out[8] the condition codes, out[9] the fault seen (0, 0x1800 reserved
# operand, 0x3400 + code for an arithmetic fault or trap).

# The fault catcher and fault_setup() are in fault_catcher.s.

        .text

# BEGIN psl_bits: registers r0..r7 to markers, the catcher armed to resume
# after the instruction, the given PSL bits set (FU 0x40, IV 0x20).
        .macro  BEGIN name, psl_bits=0
        .globl  \name
        .align  1
\name:  .word   0x0ffc                  # r2..r11
        movl    4(%ap), %r10
        movl    8(%ap), %r11
        movl    $0x11111111, %r0
        movl    $0x22222222, %r1
        movl    $0x33333333, %r2
        movl    $0x44444444, %r3
        movl    $0x55555555, %r4
        movl    $0x66666666, %r5
        movl    $0x77777777, %r6
        movl    $0x88888888, %r7
        clrl    fault_code
        moval   9f, resume_pc
        .if     \psl_bits
        bispsw  $\psl_bits
        .endif
        .endm

# END: the condition codes first, then everything else.
        .macro  END
9:      movpsl  %r9
        bicpsw  $0x60
        bicl3   $~15, %r9, 32(%r11)
        movl    fault_code, 36(%r11)
        movq    %r0, (%r11)
        movq    %r2, 8(%r11)
        movq    %r4, 16(%r11)
        movq    %r6, 24(%r11)
        ret
        .endm

        BEGIN   t_polyf
        polyf   (%r10), 4(%r10), *8(%r10)
        END
        BEGIN   t_polyd
        polyd   (%r10), 8(%r10), *12(%r10)
        END
        BEGIN   t_polyg
        polyg   (%r10), 8(%r10), *12(%r10)
        END

        BEGIN   t_emodf
        emodf   (%r10), 4(%r10), 8(%r10), %r6, %r7
        END
        BEGIN   t_emodf_iv, 0x20
        emodf   (%r10), 4(%r10), 8(%r10), %r6, %r7
        END
        BEGIN   t_emodd
        emodd   (%r10), 8(%r10), 12(%r10), %r5, %r6
        END
        BEGIN   t_emodg
        emodg   (%r10), 8(%r10), 12(%r10), %r5, %r6
        END

        BEGIN   t_cvtrdl
        cvtrdl  (%r10), %r6
        END
        BEGIN   t_cvtrdl_iv, 0x20
        cvtrdl  (%r10), %r6
        END
        BEGIN   t_cvtdl
        cvtdl   (%r10), %r6
        END
        BEGIN   t_cvtrfl
        cvtrfl  (%r10), %r6
        END
        BEGIN   t_cvtfl
        cvtfl   (%r10), %r6
        END
        BEGIN   t_cvtrgl
        cvtrgl  (%r10), %r6
        END
        BEGIN   t_cvtfb
        cvtfb   (%r10), %r6
        END
        BEGIN   t_cvtgw
        cvtgw   (%r10), %r6
        END
        BEGIN   t_cvtlf
        cvtlf   (%r10), %r6
        END
        BEGIN   t_cvtbd
        cvtbd   (%r10), %r6
        END
        BEGIN   t_cvtwg
        cvtwg   (%r10), %r6
        END
        BEGIN   t_cvtfd
        cvtfd   (%r10), %r6
        END
        BEGIN   t_cvtdf
        cvtdf   (%r10), %r6
        END
        BEGIN   t_cvtfg
        cvtfg   (%r10), %r6
        END
        BEGIN   t_cvtgf
        cvtgf   (%r10), %r6
        END
        BEGIN   t_cvtgf_fu, 0x40
        cvtgf   (%r10), %r6
        END

        BEGIN   t_movf
        movf    (%r10), %r6
        END
        BEGIN   t_movd
        movd    (%r10), %r6
        END
        BEGIN   t_mnegf
        mnegf   (%r10), %r6
        END
        BEGIN   t_mnegg
        mnegg   (%r10), %r6
        END
        BEGIN   t_tstf
        tstf    (%r10)
        END
        BEGIN   t_tstg
        tstg    (%r10)
        END
        BEGIN   t_cmpf
        cmpf    (%r10), 4(%r10)
        END
        BEGIN   t_cmpd
        cmpd    (%r10), 8(%r10)
        END
        BEGIN   t_cmpg
        cmpg    (%r10), 8(%r10)
        END

        BEGIN   t_addf3
        addf3   (%r10), 4(%r10), %r6
        END
        BEGIN   t_addf2
        movl    4(%r10), %r6
        addf2   (%r10), %r6
        END
        BEGIN   t_subf3
        subf3   (%r10), 4(%r10), %r6
        END
        BEGIN   t_mulf3
        mulf3   (%r10), 4(%r10), %r6
        END
        BEGIN   t_mulf3_fu, 0x40
        mulf3   (%r10), 4(%r10), %r6
        END
        BEGIN   t_divf3
        divf3   (%r10), 4(%r10), %r6
        END
        BEGIN   t_addd3
        addd3   (%r10), 8(%r10), %r6
        END
        BEGIN   t_subd2
        movq    8(%r10), %r6
        subd2   (%r10), %r6
        END
        BEGIN   t_muld3
        muld3   (%r10), 8(%r10), %r6
        END
        BEGIN   t_divd3
        divd3   (%r10), 8(%r10), %r6
        END
        BEGIN   t_addg3
        addg3   (%r10), 8(%r10), %r6
        END
        BEGIN   t_mulg2
        movq    8(%r10), %r6
        mulg2   (%r10), %r6
        END
        BEGIN   t_divg3
        divg3   (%r10), 8(%r10), %r6
        END
        # A memory destination: the result goes to in[4..5].
        BEGIN   t_divd3_mem
        moval   1f, resume_pc           # a fault resumes at the movq: it shows
        divd3   (%r10), 8(%r10), 16(%r10)   # that the destination is unchanged
1:      movq    16(%r10), %r6
        END

# Short literals: 17 is 2.25 and 63 is 120 in every format; G expands them
# differently from F and D.
        BEGIN   t_lit_addf
        addf3   $17, (%r10), %r6
        END
        BEGIN   t_lit_addd
        addd3   $17, (%r10), %r6
        END
        BEGIN   t_lit_mulg
        mulg3   $63, (%r10), %r6
        END
        BEGIN   t_lit_cvtgf
        cvtgf   $8, %r6
        END

# ACBx: r7 counts the passes through the loop body (at most 100), r6 holds
# the index; operands limit in[0], addend in[1], start in[2] (D, G: pairs).
        BEGIN   t_acbf
        clrl    %r7
        movl    8(%r10), %r6
1:      incl    %r7
        cmpl    %r7, $100
        bgeq    9f
        acbf    (%r10), 4(%r10), %r6, 1b
        END
        BEGIN   t_acbd
        clrl    %r5
        movq    16(%r10), %r6
1:      incl    %r5
        cmpl    %r5, $100
        bgeq    9f
        acbd    (%r10), 8(%r10), %r6, 1b
        END
        BEGIN   t_acbg
        clrl    %r5
        movq    16(%r10), %r6
1:      incl    %r5
        cmpl    %r5, $100
        bgeq    9f
        acbg    (%r10), 8(%r10), %r6, 1b
        END

        BEGIN   t_ashq
        ashq    (%r10), 4(%r10), %r6
        END
        BEGIN   t_ashq_iv, 0x20
        ashq    (%r10), 4(%r10), %r6
        END
        BEGIN   t_ediv
        ediv    (%r10), 4(%r10), %r6, %r7
        END
        BEGIN   t_ediv_iv, 0x20
        ediv    (%r10), 4(%r10), %r6, %r7
        END
