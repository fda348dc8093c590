# deliverables: disk_test_sim
# Plain disk images through the disk test machine: creation at attach,
# transfers and the end of the disk, read-only attach, formats and their
# errors, and the sizing rules.
set noquiet
set dk0 dk4
attach dk0 a.img
show dk0
wrsect dk0 5 2 171
rdsect dk0 4 4
; one sector past the end is a zero sector, two go to the file
rdsect dk0 8192 1
rdsect dk0 8192 2
set dk0 format=vhd
detach dk0
show dk0
; a read-only attach
attach -r dk1 a.img
show dk1
rdsect dk1 5 1
detach dk1
; format overrides and their errors
attach -f dk2 auto a.img
attach -f dk2 bogus a.img
attach -f dk2 tavi
set dk2 format=bogus
set dk2 format=tavi
attach dk2 a.img
show dk2
detach dk2
show dk2
attach -e dk3 none.img
; a larger file sizes the unit; a writable smaller one leaves its size
attach dk3 a.img
show dk3
detach dk3
set dk3 dk10
attach dk3 a.img
show dk3
detach dk3
; with NOAUTOSIZE a read-only smaller file is refused, a writable one is not
set dk3 noautosize
attach -r dk3 a.img
show dk3
attach dk3 a.img
show dk3
