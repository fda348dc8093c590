# deliverables: ferrow
; Instruction history: the minimum length, SHOW without history, the last
; instructions of a small program with their operands and results, and an
; instruction resumed with FPD set.
set cpu history=10
show cpu history
set cpu history=64
deposit 1000 MOVL #7C,R1
deposit 1007 DECL R1
deposit 1009 BNEQ 1007
deposit 100B HALT
run 1000
show cpu history=5
show cpu history=0
show cpu history=65
; MOVC3 resumed with FPD set and its state in R0..R5: nothing left to move.
deposit 2000 MOVC3 #3,(R1),(R2)
deposit 2004 HALT
deposit r0 04000000
deposit r5 10
deposit psl 0C1F0000
set cpu history
go 2000
show cpu history=2
examine r0,psl
set cpu history=0
show cpu history
exit
