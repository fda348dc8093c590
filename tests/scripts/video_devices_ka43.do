# deliverables: dunmar
; dunmar's two frame buffers: each is enabled as a model choice that
; disables the other and names the machine.
; a fixed station address, so the device list reads the same everywhere
set nar mac=08:00:2B:00:00:01
show devices
set vc enable
show devices
set ve enable
show devices
show cpu model
set vc disable
show devices
show cpu model
set cpu model=vaxstationgpx
