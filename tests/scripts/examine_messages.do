# deliverables: all
# status: 3
; EXAMINE, DEPOSIT, IEXAMINE and IDEPOSIT reject bad input with their
; messages, over the framework's own devices.
examine
deposit int-step 0
examine -1x int-step 0
examine int-step state
examine int-step 0
iexamine int-step 0
deposit int-step 0 5
examine int-step all
examine int-step 0-
examine int-step 5-3
examine int-step 3000000000
examine @no/such/dir/out.txt int-step 0
exit 3
