# deliverables: disk_test_sim
# VHD containers through the disk test machine: creation at attach, the
# drive type a container records, differencing containers, merging, copying
# with verification, and the ATTACH help.
set noquiet
set dk0 dk4
attach -f dk0 vhd base.vhd
wrsect dk0 0 2 16
wrsect dk0 8191 1 255
show dk0
detach dk0
; the container records its drive: a DK1 unit becomes a DK4
attach dk1 base.vhd
show dk1
rdsect dk1 0 3
rdsect dk1 8191 1
detach dk1
; a differencing container over it takes the changes
attach -d dk2 child.vhd base.vhd
show dk2
wrsect dk2 1 1 32
rdsect dk2 0 3
detach dk2
attach -r dk3 base.vhd
rdsect dk3 0 3
detach dk3
; merged back, the child is gone
attach -m dk2 child.vhd
show dk2
rdsect dk2 0 3
detach dk2
attach -e dk2 child.vhd
; copied into a new fixed container and verified
attach -c -v -x dk3 copy.vhd base.vhd
show dk3
rdsect dk3 0 3
rdsect dk3 8191 1
detach dk3
help dk attach
