# deliverables: bressel
; bressel's monochrome frame buffer: enabled and disabled as a model
; choice, which also names the machine.
set nar mac=08:00:2B:00:00:01
show devices
set vc enable
show devices
show cpu model
set vc enable
set cpu model=vaxstationgpx
show devices
set cpu model=vaxstation
set vc disable
show devices
set cpu model=vaxstationspx
