; SET REMOTE and SHOW REMOTE while the remote console does not listen: the
; defaults, every refused setting, and the settings SHOW REMOTE reports.
show remote
set remote
set remote bogus
set remote buffersize=1000
set remote buffersize=32769
set remote buffersize
set remote connections=41
set remote connections
set remote timeout=3601
set remote timeout
set remote master=1
set remote master
set remote telnet=:x:y
set remote telnet
set remote notelnet=1
show remote now
; REM-CON exists only once the remote console has listened.
show rem-con
set remote nomaster,notelnet
set remote connections=3,timeout=0
show remote
set remote timeout=45
show remote
set remote buffersize=1400
; A failing element ends the list: CONNECTIONS keeps its value.
set remote connections=5,buffersize=10,connections=1
show remote
