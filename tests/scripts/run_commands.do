# deliverables: run_test_sim
# The run commands on the toy machine: stop reports, STEP and SHOW TIME,
# UNTIL (an address or a text), NEXT over a call, BOOT and the argument
# errors.
#
; 200..27F NOPs, HALT at 280; at 300 CALL 400, NOP, HALT; at 400 OUT 'A', RET.
deposit 200-27f 1
deposit 280 0
deposit 300 3
deposit 301 0
deposit 302 4
deposit 303 1
deposit 304 0
deposit 400 5
deposit 401 41
deposit 402 4
; at 500 OUT 'h', OUT 'i', then a loop
deposit 500 5
deposit 501 68
deposit 502 5
deposit 503 69
deposit 504 2
deposit 505 4
deposit 506 5
echo RUN to HALT, twice: the second warns about the reset
run 200
show time
run 200
echo RESET makes RUN silent again; -Q prints no report
reset
run -q 200
show time
echo GO UNTIL an address, then STEP
go 200 until 240
show time
show break
step 5
show time
echo NEXT steps over the call and stops at its return
deposit pc 300
next
examine pc
show break
next
go 300 until 303
echo GO UNTIL a text: an EXPECT rule on the console
go 500 until "hi"
echo
examine pc
echo errors
step 0
step -5
step 3 4
continue x
run 200 nosuch
go 300 nosuch more
run 200 until
boot
boot dsk
boot cpu
boot nosuch
examine pc
