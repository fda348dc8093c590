; The frame buffers VC and VE as a user sees them: both disabled at start
; and enabled only as a model choice, the window opened by the reset of
; the enabled device, CAPTURE only while no window is open, the registers
; of the cursor chip, SHOW and HELP.
show vc
show ve
set vc enabled
set ve disabled
set vc enable
show cpu model
show vc
show vc oscursor
set vc capture
show vc
examine vc cmd,xpos,ypos,org,isel
deposit vc xpos 300
examine vc xpos
deposit vc curp 5
; the SPX choice hands the window over
set ve enable
show cpu model
show vc
show ve
show ve oscursor
set ve capture
; the monochrome choice resets VC before VE: VC takes the window at its
; first refresh, once VE has closed it
set vc enable
show ve
set vc disable
show cpu model
show vc
show ve
; no window: CAPTURE changes, and the next window opens with it
set vc capture
set ve capture
show vc oscursor
set cpu model=vaxstation
show vc
set cpu model=vaxstationspx
show ve oscursor
set ve disable
set vc nocapture
set ve nocapture
show vc oscursor
show ve oscursor
set nar mac=08:00:2B:00:00:01
show devices
help vc
help ve
