; HELP as a user sees it: the command list, one command's topic, the help of
; a device with a help routine and of one without (the framework's own: its
; listings), a device's registers, a topic word that the command's help does
; not have, and a word that names neither a command nor a device.
help
help shift
help wtc
help wtc registers
help scp-process
help do nosuch
help nosuch
