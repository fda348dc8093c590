# deliverables: all
; The CPU through the real machine: a program deposited as instructions
; (the symbolic parser), RUN to its HALT, the registers and condition codes
; it leaves, a procedure call, a fault through an SCB the program sets up,
; and STEP.
deposit -m 1000 movl #5,r0
deposit -m 1003 addl2 #3,r0
deposit -m 1006 mnegl r0,r1
deposit -m 1009 halt
run 1000
assert r0==8
assert r1==fffffff8
; N and C of the MNEGL show in the PSL after the stop.
assert psl==041f0009
; A CALLS to a procedure that doubles its argument.
deposit sp 8000
deposit -m 1100 pushl #15
deposit -m 1102 calls #1,@#1200
deposit -m 1109 halt
deposit -w 1200 0
deposit -m 1202 ashl #1,4(ap),r0
deposit -m 1207 ret
run 1100
assert r0==2a
assert sp==8000
; A reserved instruction (opcode 57) with the SCB at 2000: its handler
; halts, and the frame holds the faulting PC.
deposit -l 2010 1300
deposit scbb 2000
deposit -m 1300 movl (sp),r2
deposit -m 1303 halt
deposit -b 1400 57
run 1400
assert r2==1400
; One more instruction with STEP.
deposit -m 1500 incl r3
deposit r3 41
deposit pc 1500
step
assert r3==42
assert pc==1502
