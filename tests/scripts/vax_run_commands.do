# deliverables: corlen ferrow
# The run commands on the VAX with deposited code: RUN to HALT and its stop
# report, STEP with SHOW TIME, GO UNTIL a breakpoint address, NEXT over a
# subroutine call.
;
; 1000..100F NOPs, HALT at 1010
deposit -b 1000-100f 1
deposit -b 1010 0
run 1000
show time
deposit pc 1000
step 2
show time
go 1000 until 1008
show time
show break
; at 2000 BSBB 2010, NOP, HALT; at 2010 NOP, RSB
deposit -b 2000 10
deposit -b 2001 e
deposit -b 2002 1
deposit -b 2003 0
deposit -b 2010 1
deposit -b 2011 5
deposit sp 8000
deposit pc 2000
next
examine pc
show break
step
examine -m 2000-2003
