; SET and SHOW as a user types them (the station address fixed: it follows the host).
set nar mac=08:00:2B:00:00:01
show devices -i
show features -i
show configuration -e -i
show queue
show time
show int-step
show scp-process radix
set scp-process octal
show scp-process radix
set scp-process hex=1
set scp-process debug=EVENT;FOO
show scp-process debug
set scp-process nodebug
show scp-process debug
set int-step disabled
set int-step debug
show int-step debug
set nosuch
show nosuch
set
show
show con-telnet2
set int-step nosuch
show on
show names
assign int-step STEPPER
show names
show stepper names
assign int-flush stepper
deassign stepper
show version extra
set verify extra
set environment
set environment -s X=abc
cd
cd nosuch-directory
