# deliverables: ferrow
; SET/SHOW CPU IDLE: the systems of the idle table, names matched case-blind
; (4.4BSD-Reno), an unknown name refused, and the table index kept whole by
; EXAMINE and SAVE/RESTORE (the last row is 17).
show cpu idle
set cpu idle=netbsd
show cpu idle
set cpu idle=foo
show cpu idle
set cpu idle=4.4bsd-reno:30
show cpu idle
examine cpu idle_indx,idle_mask
set cpu idle=eln
examine cpu idle_indx
save idle.sav
set cpu idle=vms
examine cpu idle_indx
restore idle.sav
examine cpu idle_indx
set cpu noidle
show cpu idle
exit
