# deliverables: dunmar
; dunmar's board: the system registers it has, the SCSI buses that stay,
; the model words and their names, and BOOT without the boot ROM file.
examine sysd conisp,conpc,conpsl,hltcod,mser,mear
examine sysd cadr
examine sysd cfgtst
set rz disable
set rzb disable
set cpu model=v
show cpu model
set cpu model=vaxstationspx
show cpu model
set cpu model=m
show cpu model
set cpu model=vaxserver
set cpu model=
show cpu model
boot
assert pc==20040000
boot cpu
