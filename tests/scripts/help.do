; HELP as a user sees it: the command list, one command's topic, the help of
; a device (the framework's own, which has no help routine: its listings),
; a topic word that the command's help does not have, and a word that names
; neither a command nor a device.
help
help shift
help scp-process
help do nosuch
help nosuch
