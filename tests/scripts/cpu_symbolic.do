# deliverables: corlen ferrow
; EXAMINE, DEPOSIT and EVALUATE through the CPU's symbolic layer: VAX
; instructions, PDP-11 instructions, radix-50 words and characters.
deposit 1000 MOVL #12345678,R0
examine -b 1000-1006
examine -m 1000
examine 1000
deposit -m 1000 MOVL I^#5,R0
examine -m 1000
deposit 1000 CLRD R0
examine -m 1000
deposit 1000 MOVL R12,R13
examine -m 1000
deposit 2000 BRB 2082
deposit 2000 BRW 2082
examine -m 2000
deposit 5000 57
examine -m 5000
deposit -w 3000 0
examine -r 3000
deposit -w 3000 FA00
examine -r 3000
deposit -w 3000 1083
examine -p 3000
examine -p 3001
deposit -p 3002 BR 3000
examine -p 3002
deposit 4000 'ABCD
examine -c 4000
examine -a -b 4000
evaluate -m MOVL #5,R0
evaluate -p MOV R2,R3
exit
