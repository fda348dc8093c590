# deliverables: all
# IF and ASSERT string, number, file and expression tests; any failed
# assertion ends the run with exit status 1.
set on
on afail exit 1
on error exit 2
; the comparison operators, in symbols and in words
assert "a" == "a"
assert "a" EQU "a"
assert NOT "a" == "b"
assert "a" != "b"
assert "a" NEQ "b"
assert NOT "a" != "a"
assert "a" < "b"
assert "a" LSS "b"
assert NOT "b" < "a"
assert "a" <= "a"
assert "a" <= "b"
assert "a" LEQ "b"
assert NOT "b" <= "a"
assert "b" > "a"
assert "b" GTR "a"
assert "b" >= "b"
assert "b" GEQ "a"
assert NOT "a" >= "b"
assert "a"=="a"
assert 'a' == "a"
; quoted numbers compare numerically, with C prefixes
assert "10" > "9"
assert "0x10" == "16"
assert "010" == "8"
assert "-1" < "0"
; texts of different lengths compare including their quotes
assert "abc" > "ab"
assert "ab" < "abc"
; -I compares upper-cased
assert -i "abc" == "ABC"
assert NOT "abc" == "ABC"
; a variable name stands for its value in quotes
set environment CMP_WORD=hello
assert CMP_WORD == "hello"
assert "hello" == CMP_WORD
assert CMP_WORD == CMP_WORD
assert -i CMP_WORD == "HELLO"
; files
assert EXIST test.do
assert NOT EXIST no-such-file.txt
assert EXIST "test.do"
; expressions
assert (1 + 2 * 3 == 7)
assert NOT (1 > 2)
assert ("abc" < "abd")
set environment -a CMP_N=3*4
assert "%CMP_N%" == "12"
assert (CMP_N == 12)
assert (CMP_N * 2 == 24)
; -F compares the contents of two files
set environment CMP_FILE=test.do
assert -f "test.do" == "test.do"
assert -f "test.do" > "no-such-file.txt"
assert -f "no-such-file.txt" == "no-such-file.txt"
echo all comparisons passed
exit 0
