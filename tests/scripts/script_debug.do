# The DO flag of SCP-PROCESS traces each command of a file.
set debug stdout
set scp-process debug=DO
call traced "an argument"
set nodebug
exit 0
:traced
echo %1
nosuchcommand
return
