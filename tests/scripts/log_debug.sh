# deliverables: corlen ferrow
# LOG and DEBUG as a user types them: a log shared with the debug output
# keeps receiving the session through the debug output after SET NOLOG,
# until SET NODEBUG closes it.
set -u
out=$(printf '%s\n' 'set log log' 'set log session.log' 'set debug log' 'show debug' \
    'set nolog' 'show log' 'show debug' 'set nodebug' 'show debug' \
    'set debug -b 0 x' 'debug -f stdout' 'show debug' 'nodebug' 'exit' |
    "$TAVI_BIN" -q 2>&1 | tr -d '\r')
fail=0
want='sim> Invalid argument
sim> sim> sim> Debug output enabled to "session.log"
sim> sim> Logging disabled
sim> Debug output enabled to "session.log"
sim> sim> Debug output disabled
sim> Invalid debug memory buffersize 0 MB
sim> sim> Debug output enabled to "STDOUT"
   Debug messages are not being filtered to summarize duplicate lines
sim> sim> Goodbye'
if [ "$out" != "$want" ]; then printf 'output:\n%s\n' "$out"; fail=1; fi
log=$(tr -d '\r' <session.log | grep -v '^Logging to file "session.log" at ')
want_log='Logging to file "session.log"
sim> set debug log
sim> show debug
Debug output enabled to "session.log"
sim> set nolog
Log file closed
sim> show log
Logging disabled
sim> show debug
Debug output enabled to "session.log"
sim> set nodebug'
if [ "$log" != "$want_log" ]; then printf 'session.log:\n%s\n' "$log"; fail=1; fi
exit $fail
