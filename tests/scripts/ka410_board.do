# deliverables: bressel
; bressel's board as the user sees it: the system registers, the
; configuration register by memory size and model, the model words and the
; names they give, RD and RZ always there, and BOOT without a ROM file.
set nar mac=08:00:2B:00:00:01
; at power-up the register already shows no Ethernet controller
examine sysd state
; memory in 2 MB units in bits 2:0 (2 MB and 16 MB both give 0), with 0x90
; and the server bit 0x20
set cpu 2m
examine sysd cfgtst
set cpu 3m
examine sysd cfgtst
set cpu 4m
examine sysd cfgtst
set cpu 6m
examine sysd cfgtst
set cpu 8m
examine sysd cfgtst
set cpu 10m
examine sysd cfgtst
set cpu 14m
examine sysd cfgtst
set cpu 16m
examine sysd cfgtst
set cpu 1m
set cpu 32m
; the model words: a prefix selects the first word it begins, every device
; is reset, and the configuration register follows the video option
deposit sysd cfgtst 0
set cpu model=v
show cpu model
examine sysd cfgtst
set cpu model=vaxstationg
show cpu model
examine sysd cfgtst
set cpu model=m
show cpu model
examine sysd cfgtst
; the GPX workstation keeps the name the previous word gave
set cpu model=vaxstationgpx
show devices
set cpu model=microvax
set cpu model=vaxservers
set cpu model=
set rd disable
set rz disable
; the guest's MSER is the one by that name
deposit sysd mser 43
examine sysd mser
reset sysd
examine sysd mser
; the LANCE, disabled at start, sets 0x40 while enabled
set xs enable
reset sysd
examine sysd cfgtst
set xs disable
reset sysd
examine sysd cfgtst
boot
boot cpu
assert pc==20040000
