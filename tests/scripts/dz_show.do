# deliverables: corlen galdin jessot
; The DZ as a user sees it: SHOW DZ with its CONNECTIONS, STATISTICS, LINES
; and LOG displays, the character modes, per-line logs and their argument
; checks, a line in loopback, the registers and the help.
show dz
show dz lines
show dz connections
show dz statistics
set dz 7p
show dz
set dz 8b
set dz log=1=line1.log
show dz log
set dz log=4=x.log
set dz log=1
set dz nolog=
set dz nolog=1
show dz log
attach dz line=2,loopback
show dz
show multiplexer dz
detach dz
show dz
examine dz state
help dz
