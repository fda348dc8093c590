; The NCR 5380 controllers as a user sees them: the target units, their
; drive types (RZUSER sized in units of 1954 blocks, or in blocks with -L),
; write locking, the reserved initiator unit, RZB disabled until enabled,
; and the rules of the types and formats.
show rz
show rzb
show rz0 type
show rz0 write
set rz1 rz24
set rz2 rz55
set rz3 cdrom
set rz4 rrd42
set rz5 rzuser=100
show rz
set -l rz7 rzuser=50000
show rz5
show rz7
set rz1 rz24=10
set rz1 rzuser=5
set rz1 locked
show rz1
set rz1 writeenabled
show rz1 write
set rz6 enabled
attach rz6 x.dsk
examine rz int
; a small drive, so that the new image is small
set -l rz0 rzuser=10000
attach rz0 disk.dsk
set rz0 rz26
set rz0 format=vhd
show rz0
detach rz0
set rz0 format=vhd
show rz0 format
set rzb enabled
show rzb
examine rzb int
set rzb disabled
show rzb
; a tape drive: the tape library's formats
set rz4 tz30
attach rz4 new.tap
show rz4
set rz4 rz23
detach rz4
set rz4 format=e11
show rz4
set rz4 rz23
show rz4
