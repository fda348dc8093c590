; The KA42 system devices as a user sees them: ROM, NVR, OR, CLK, WTC, NAR.
show rom
set rom nodelay
show rom
examine rom 0
examine rom 2
examine rom 40000
deposit rom 3fffc 12345678
examine rom 3fffc
; the watch chip: VMS mode by default, a battery that reads low
show wtc time
set wtc time=std
show wtc time
set wtc time=vms
show wtc time
examine wtc state
; the network address ROM: slots 6 and 7 are the checksum, 24 on the pattern
set nar mac=08:00:2B:12:34:56
show nar mac
examine nar 0/20
examine nar 60/20
set nar mac=01:00:2B:12:34:56
show nar mac
examine nar 2
examine nar 80
; NVR examine and deposit
deposit nvr 40 55
examine nvr 40
examine nvr 41
examine nvr 400
show nvr
; the clock
examine clk state
show or
