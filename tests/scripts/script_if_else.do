# IF with actions, ELSE, NOT, nesting rules and ASSERT ending a file.
if "a" == "b" echo wrong: false IF ran
else echo else after a false IF runs
if "a" == "a" echo true IF runs its actions; echo second action
else echo wrong: ELSE after a true IF ran
if NOT EXIST no-such-file echo NOT EXIST of a missing file is true
if (1 == 1) ECHO yes
if (2 < 1) ECHO wrong: false expression
else echo else after a false expression
if "a" == "a" if "b" == "b" echo wrong: nested IF ran
if "a" == "a" assert "b" == "b"; echo ASSERT is allowed in actions
echo not an IF
else echo wrong: ELSE not following an IF ran
if "a" == "a"
assert "a" == "a" extra
assert "a" ?? "a"
echo %STATUS%
; a failed ASSERT ends the section and, without ON, its caller too
call failing_assert
echo wrong: the caller went on
:failing_assert
echo in the section
assert "a" == "b"
echo wrong: the section went on
