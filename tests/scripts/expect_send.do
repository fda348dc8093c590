; EXPECT and SEND rules and queued input set up by a command file, shown,
; refused when malformed and removed again.
expect "login: " send "root\r"; continue
expect -p [3] "x"
expect -r -i "error ([0-9]+)"
show expect
show expect "x"
show expect "nothing"
expect -i "abc"
expect "x"
expect haltafter=5000
expect "y"
noexpect "login: "
show expect
noexpect
expect haltafter=0
send after=0 delay=0 "abc\r"
send dz:2 "abc"
send delay=10
show send
nosend
show send
