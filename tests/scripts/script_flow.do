# GOTO, CALL, nested DO with arguments and quoting, RETURN, and the
# position lines of -V.
if "%1" == "nested" goto nested_%2
goto twice
echo wrong: GOTO fell through
:twice
echo the first of two labels
goto after_twice
:TWICE
echo wrong: the second label
:after_twice
goto nowhere
echo the file goes on after a missing label
goto
call
call no_such_label
echo CALL of a missing label: %STATUS%
; labels match case-blind on their first word
goto Mixed_Case
echo wrong: the label was missed
:mixed_CASE and more words
echo found the label
call section one "two words" 'single "quoted"' four
echo back from the section: %STATUS%
do test.do nested args "b c" d
do -v test.do nested verify
echo verify is off again [%SIM_VERIFY%]
return
echo wrong: RETURN did not end the file
:section
echo in the section [%1] [%2] [%3] [%4] [%5]
return OK
:nested_args
echo nested [%0] [%1] [%2] [%3] [%4] [%5]
echo name and extension of %%0: [%~nx0] [%~n0] [%~x0]
return
:nested_verify
echo [%SIM_VERIFY%]
call inner
return
:inner
echo inside the section
