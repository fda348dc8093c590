"""Drives remote_console.sh's simulator: <port> <console output file>."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_client import Remote, check, wait_file  # noqa: E402

port, console = int(sys.argv[1]), sys.argv[2]
wait_file(console, "Unit already attached")   # the run has begun after this

BANNER = (b"VAXstation 3100 M30 (KA42-A) Remote Console\r\n"
          b"Enter single commands or to enter multiple command mode enter the ^E character\r\n"
          b"Simulator Running...")
one = Remote(port)
check(one.wait("Simulator Running...").endswith(BANNER), "banner of connection 0")
two = Remote(port)
check(two.wait("Simulator Running...").endswith(BANNER), "banner of connection 1")


def examine(remote, register):
    got = remote.command("examine " + register, register.upper() + ":\t")
    check(got.endswith(b"\r\nsim> examine %s\r\n%s:\t" % (register.encode(), register.upper().encode())),
          "echo of examine: %r" % got)
    return int(remote.wait("\r\n")[:-2], 16)


# Single-command mode: EXAMINE runs at once while the guest counts on.
first = examine(one, "r0")
time.sleep(0.5)
check(examine(one, "r0") != first, "R0 did not change while running")
got = one.command("deposit r0 0", "Invalid remote console command\r\n")
check(got == b"\r\nsim> deposit r0 0\r\nInvalid remote console command\r\n", "DEPOSIT refused: %r" % got)
wait_file(console, "Remote Console Command from 127.0.0.1> deposit r0 0")

got = one.command("show remote", "Telnet protocol\r\n")
want = re.compile(
    rb"\r\nsim> show remote\r\n"
    rb"Running from Remote Console Connection 0\r\n"
    rb"Remote Console Input Connections from 2 sources are supported concurrently\r\n"
    rb"Remote Console Command Input listening on TCP port: %d\r\n"
    rb"Remote Console Per Command Output buffer size:      8192 bytes\r\n"
    rb"Remote Console Connections:\r\n"
    rb"line 0: Connection from IP address 127\.0\.0\.1\r\n"
    rb"Connection \[127\.0\.0\.1\]:%d->\[127\.0\.0\.1\]:\d+\r\n"
    rb"( Connected \d\d:\d\d:\d\d\r\n)?"
    rb" Telnet protocol\r\n$" % (port, port))
check(want.match(got), "SHOW REMOTE: %r" % got)
got = one.wait("Telnet protocol\r\n")
check(got.startswith(b"line 1: Connection from IP address 127.0.0.1\r\n"), "line 1 in SHOW REMOTE: %r" % got)

# The stop character: the simulation pauses, the other connection is told.
one.send(b"\x05")
got = one.wait("sim> ")
check(re.fullmatch(rb"\r\nSimulation stopped, PC: 0000000[02] \((INCL R0|BRB 0)\)\r\n"
                   rb"\r\nSimulator paused\.\r\nsim> ", got), "stop: %r" % got)
check(two.wait("\r\nRemote Console 0(127.0.0.1) Entering Commands\r\n").endswith(
    b"\r\nRemote Console 0(127.0.0.1) Entering Commands\r\n"), "the other line is told")
got = one.command("deposit r0 5", "sim> ")
check(got == b"deposit r0 5\r\nsim> ", "DEPOSIT while paused: %r" % got)
got = one.command("examine r0", "sim> ")
check(got == b"examine r0\r\nR0:\t00000005\r\nsim> ", "EXAMINE while paused: %r" % got)
time.sleep(0.5)
got = one.command("examine r0", "sim> ")
check(got == b"examine r0\r\nR0:\t00000005\r\nsim> ", "the guest ran while paused: %r" % got)
got = one.command("# just a comment", "sim> ")
check(got == b"# just a comment\r\nsim> ", "comment: %r" % got)
got = one.command("bogus", "sim> ")
check(got == b"bogus\r\nUnknown command\r\nsim> ", "unknown: %r" % got)

# A confirmation never waits for the local console: the answer is no.
one.command("deposit 700000 1", "sim> ")
one.command("set cpu 4m", "sim> ")
got = one.command("show cpu", "sim> ")
check(b"16MB" in got, "memory was truncated: %r" % got)

got = one.command("step 3", "sim> ")
check(re.fullmatch(rb"step 3\r\n\r\nStep expired, PC: 0000000[02] \((INCL R0|BRB 0)\)\r\nsim> ", got),
      "STEP: %r" % got)
got = one.command("examine r0", "sim> ")
check(got in (b"examine r0\r\nR0:\t00000006\r\nsim> ", b"examine r0\r\nR0:\t00000007\r\nsim> "),
      "after STEP 3: %r" % got)
got = one.command("help", "sim> ")
check(got.startswith(b"help\r\nHelp is available for the following Remote Console commands:\r\n"
                     b"    EXAMINE\r\n    DEPOSIT\r\n") and
      got.endswith(b"    HELP\r\nEnter \"HELP cmd\" for detailed help on a command\r\nsim> "), "HELP: %r" % got)

got = one.command("continue", "Simulator Running...")
check(got == b"continue\r\nSimulator Running...", "CONTINUE: %r" % got)
two.wait("Simulator Running...")
first = examine(one, "r0")
time.sleep(0.5)
check(examine(one, "r0") != first, "R0 did not change after CONTINUE")

# EXECUTE runs a list; a ';' inside quotes stays in its command.
one.send('execute examine r1;echo "a;b"\r')
got = one.wait('sim> echo "a;b"\r\n"a;b"\r\n')
check(got.endswith(b'sim> examine r1\r\nR1:\t00000000\r\nsim> echo "a;b"\r\n"a;b"\r\n'), "EXECUTE: %r" % got)

# REPEAT runs its command until REPEAT STOP.
one.send("repeat every 300000 usecs echo tick\r")
for _ in range(3):
    one.wait("sim> echo tick\r\ntick\r\n")
got = one.command("show remote", "    is repeated every ")
check(got.endswith(b"The Command: echo tick\r\n    is repeated every "), "SHOW REMOTE of REPEAT: %r" % got)
one.send("repeat stop\r")
one.wait("sim> repeat stop\r\n")
time.sleep(1.5)
one.poll(0.5)
check(b"tick" not in one.data[one.mark:], "REPEAT went on after STOP")

# COLLECT and SAMPLEOUT: one sum per PC bit, each within the ring's depth.
got = one.command("collect 10 samples every 1000 cycles PC", "\r\n" * 1 + b"Expected DITHER found: PC\r\n".decode())
check(got.endswith(b"collect 10 samples every 1000 cycles PC\r\nExpected DITHER found: PC\r\n"), "DITHER required: %r" % got)
got = one.command("collect 10 samples every 1000 cycles dither 0 percent PC[1]", "\r\n" + "Not Array Register: PC\r\n")
one.command("collect 10 samples every 1000 cycles dither 0 percent PC,R0", "percent PC,R0\r\n")
time.sleep(1)
one.send("sampleout\r")
got = one.wait("}CPU R0 10:")
line = one.wait("\r\n")
sums = [int(v) for v in line[:-2].split(b",")]
check(len(sums) == 32 and all(0 <= v <= 10 for v in sums), "SAMPLEOUT of R0: %r" % line)
check(re.search(rb"}CPU PC 10:(\d+,){31}\d+\r\n}CPU R0 10:$", got), "SAMPLEOUT of PC: %r" % got)
got = one.command("show remote", " Registers being sampled are: CPU PC, R0\r\n")
check(b"Register Bit Sampling is occurring every 1000 cycles\r\n" in got, "SHOW REMOTE of COLLECT: %r" % got)
one.command("collect stop", "collect stop\r\n")
got = one.command("sampleout", "collected\r\n")
check(got.endswith(b"sampleout\r\nSamples are not being collected\r\n"), "after COLLECT STOP: %r" % got)

# An overlong line is ignored as a whole: its rest never runs.
one.send("x" * 2600 + "\r")
got = one.wait("\r\nLine too long. Ignored.  Continuing Simulator execution\r\n")
check(got.endswith(b"x" * 2560 + b"\r\n\r\nLine too long. Ignored.  Continuing Simulator execution\r\n"),
      "overlong line: %r" % got[-200:])
wait_file(console, "Line too long. Ignored.  Continuing Simulator execution")
examine(one, "pc")
check(b"Unknown command" not in one.data[-3000:], "the rest of the overlong line ran")

# Ctrl-D closes a connection.
two.send(b"\x04")
two.wait("\r\nGoodbye\r\n")
two.wait_closed()
time.sleep(0.5)
got = one.command("show remote", "Telnet protocol\r\n")
check(b"line 1:" not in got, "the closed connection is still listed: %r" % got)
one.send(b"\x04")
one.wait("\r\nGoodbye\r\n")
one.wait_closed()
