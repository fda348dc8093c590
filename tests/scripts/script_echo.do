# ECHO and ECHOF.
echo plain text, with %% and trailing blanks kept:   |
echo
echof text of ECHOF
echof -n no line end;
echof " after it"
echof "tab\there, quote \" and octal \101"
echof -n 'single quoted'
echo
echof "unterminated
echof "two" strings
echof "bad \q escape"
echof DZ:1 to a line without a multiplexer
echo done
