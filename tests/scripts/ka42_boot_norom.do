; BOOT without the boot ROM file: one line says what to provide, nothing runs.
boot
assert pc==20040000
boot cpu
