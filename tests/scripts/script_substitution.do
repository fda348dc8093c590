# Arguments, variables, built-in names and their transforms.
call args a "b c" 'd "e"' 4 5 6 7 8 9 10
call two a b c
set environment X=abcdef
echo %X:~2% %X:~-2% %X:~1,2% %X:~0,-2% %X:cd=ZZ% %X:*c=Q% [%X:~-10%] [%X:~10%] %X:Q=R% %X:=R% %x%
set environment X=a.b.c
echo %X:.=/% %X:*.=% [%X:~1,-1%]
echo 100%% and a lone % sign at the end %
echo [%UNDEFINED_VARIABLE%] [%UNDEFINED_VARIABLE:~1%]
nosuchcommand
echo %STATUS% %TSTATUS%
echo %STATUS% is still shown after ECHO
set environment GREETING=echo hello from a variable
greeting world
set environment X=
echo X is now [%X%]
"echo \x41\tB\\"
set environment -s Q="a\tb\x21"
echo [%Q%]
set environment -s Q=unquoted
set environment -p "Enter a value" PV=the default
echo
echo PV=%PV%
set environment -a N=(7 + 5) * 2 - 1
echo N=%N%
set environment -a N=0x7fffffff + 1
echo N=%N%
echo [%SIM_VERIFY%] [%SIM_VERBOSE%] [%SIM_QUIET%] [%SIM_MESSAGE%]
set noquiet
set nomessage
echo [%SIM_QUIET%] [%SIM_MESSAGE%]
set message
assert "%DATE%" == "%DATE_YYYY%-%DATE_MM%-%DATE_DD%"
assert "%DATETIME%" == "%DATE%T%TIME%"
assert "%TIME%" == "%TIME_HH%:%TIME_MM%:%TIME_SS%"
assert (UTIME > 1600000000)
assert "%DATE_YYYY%" == "%DATE_YC%%DATE_YY%"
echo done
exit 0
:args
echo [%0] [%1] [%2] [%3] [%4] [%9]
echo %*
return
:two
echo [%1] [%2] [%3] [%4] all=[%*]
shift
echo after SHIFT [%1] [%2] [%3]
return
