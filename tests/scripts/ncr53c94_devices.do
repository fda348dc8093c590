# deliverables: jessot
; The NCR 53C94 controller RZ as a user sees it: the seven target units and
; their drive types (no WORM or tape types offered), write locking, the
; reserved initiator unit, an attached image, the interrupt register, and
; the controller disabled and enabled again.
show rz
show rz0 type
set rz1 rz26
set rz2 rrd42
set rz3 cdrom
set rz4 tz30
set rz4 rrw11
set -l rz5 rzuser=20000
set rz1 locked
show rz1
show rz1 write
set rz1 writeenabled
show rz2
show rz3
show rz5
set rz6 enabled
attach rz6 x.dsk
set -l rz0 rzuser=10000
attach rz0 disk.dsk
show rz0
set rz0 rz23
detach rz0
examine rz int
set rz disabled
show rz
attach rz0 disk.dsk
set rz enabled
show rz0
