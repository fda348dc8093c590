# deliverables: tape_test_sim
# Tapes through the tape test machine: a new image made at attach, records,
# marks and end of medium written and read both ways, spacing, the scan
# summary, read-only formats, write locks, format settings and their errors,
# and the ATTACH help.
set noquiet
attach mt0 new.tap
show mt0
wrrec mt0 80
wrrec mt0 3
wrtmk mt0
wrrec mt0 512
wrtmk mt0
wrtmk mt0
wreom mt0
tpos mt0
rewind mt0
tpos mt0
rdrec mt0
; a record longer than the buffer leaves the tape where it was
rdrec mt0 2
sprecr mt0 1
rdrec mt0
rdrec mt0
rdrecr mt0
sprec mt0 5
spfile mt0 1
tpos mt0
rdrec mt0
rdrec mt0
spfiler mt0 2
tpos mt0
sprecr mt0 5
sprecr mt0 5
detach mt0
; the scan's summary
attach -v mt0 new.tap
detach mt0
; formats and their errors
attach -f mt1 bogus x.tap
attach -f -b mt1 tar 0 new.tap
attach -f -b mt1 tar 100 new.tap
show mt1
wrrec mt1 10
rdrec mt1
sprec mt1 100
rdrec mt1
rdrec mt1
detach mt1
show mt1
set mt1 format=TPC
show mt1
set mt1 format=bogus
set mt1 format=AWS
; a write-locked tape
set mt1 locked
attach mt1 a.aws
wrrec mt1 10
set mt1 writeenabled
wrrec mt1 10
wrtmk mt1
rewind mt1
rdrec mt1
rdrec mt1
rdrec mt1
rdrec mt1
rdrecr mt1
rdrecr mt1
rdrecr mt1
rdrecr mt1
detach mt1
show mt1
rdrec mt1
tselftest
help mt attach
