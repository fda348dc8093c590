; The RD controller as a user sees it: its units and drive types, the rules
; of the types, write locking, attaching new images, and the configuration
; register's bits for RD (0x4000) and for each drive that is absent (0x100,
; 0x200, 0x400), rebuilt when SYSD is reset.
show rd
show rd0 type
show rd2 type
set rd0 rd31
set rd1 rd53
set rd0 rx33
set rd2 rd54
set rd2 rx33
show rd
set rd1 locked
show rd1
set rd1 writeenabled
show rd1
examine sysd cfgtst
attach rd2 floppy.dsk
reset sysd
examine sysd cfgtst
attach rd0 disk.dsk
reset sysd
examine sysd cfgtst
show rd
; an attached drive keeps its type and format
set rd0 rd54
set rd0 format=vhd
detach rd0
reset sysd
examine sysd cfgtst
set rd0 format=vhd
show rd0 format
set rd0 format=tavi
show rd0
detach rd2
set rd disabled
reset sysd
examine sysd cfgtst
show rd
set rd enabled
examine rd capac[0-2]
