; corlen's model words, the configuration register and the BOOT command.
show cpu model
set cpu model=vaxstation
show cpu model
examine sysd cfgtst
; any prefix selects the first word it begins
set cpu model=vax
show cpu model
examine sysd cfgtst
set cpu model=vaxstationg
show cpu model
set cpu model=mi
show cpu model
set cpu model=foo
set cpu model=
show cpu model
; memory in 4 MB units less one in the low bits
set cpu 4m
examine sysd cfgtst
set cpu 32m
examine sysd cfgtst
set cpu 16m
examine sysd cfgtst
; the register holds all of its 15 bits
deposit sysd cfgtst 4fff
examine sysd cfgtst
reset sysd
examine sysd cfgtst
; the two memory error registers are told apart, and SAVE and RESTORE
; keep both and the whole configuration register
deposit sysd mser 1
deposit sysd ka420_mser 2
deposit sysd cfgtst 4ff3
save s.sav
deposit sysd mser 0
deposit sysd ka420_mser 0
deposit sysd cfgtst 0
restore s.sav
examine sysd mser
examine sysd ka420_mser
examine sysd cfgtst
boot x
boot cpu x
dump x.bin
set nar mac=08:00:2B:00:00:01
show devices
; the watch chip through the NVR window (data on bits 9:2): register 13
; reads "invalid" once, then valid; with REG each access is traced
set debug stdout
set wtc debug=REG
examine 200b0034
examine 200b0035
examine 200b0028
set nodebug
