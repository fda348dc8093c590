; Device commands as a user types them: the framework's devices cannot be
; attached, and bad input gets its message and changes nothing.
reset
reset all -p
reset int-step
reset nosuch
reset all int-step
attach
attach int-step
attach int-step file.img
attach nosuch file.img
attach -1x int-step file.img
detach
detach all
detach int-step
detach int-step int-flush
detach nosuch
load
load missing.bin
dump
debug scp-process event
show scp-process debug
nodebug scp-process
show scp-process debug
debug scp-process nosuch
break 100
nobreak all
show break
