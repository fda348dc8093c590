"""Drives remote_master.sh's cases: <case> <port> <console output file>."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_client import Remote, check, wait_file  # noqa: E402

case, port, console = sys.argv[1], int(sys.argv[2]), sys.argv[3]
wait_file(console, "Waiting for Remote Console connection")
master = Remote(port)
got = master.wait("enter the ^E character\r")
check(got.endswith(b"VAXstation 3100 M30 (KA42-A) Remote Console\r\n"
                   b"Enter single commands or to enter multiple command mode enter the ^E character\r"),
      "banner: %r" % got)

if case == "noconsole":
    got = master.wait("Goodbye\r\n")
    check(got == b"\r\nConsole port must be Telnet or Serial with Master Remote Console\r\nGoodbye\r\n",
          "refusal: %r" % got)
    master.wait_closed()
    sys.exit(0)

# The master line starts commanding, with the simulation paused.
got = master.wait("sim> ")
check(got == b"\r\nMaster Mode Session\r\nsim> ", "start of the session: %r" % got)

if case == "nomaster":
    got = master.command("set remote nomaster", "Non Master Mode Session...")
    check(got == b"set remote nomaster\r\nNon Master Mode Session...", "NOMASTER: %r" % got)
    wait_file(console, "after master")
    sys.exit(0)

if case == "lost":
    master.command("go", "Simulator Running...")
    master.close()
    wait_file(console, "Master Session Disconnect")
    sys.exit(0)

got = master.command("examine r0", "sim> ")
check(got == b"examine r0\r\nR0:\t00000000\r\nsim> ", "EXAMINE while paused: %r" % got)
got = master.command("step 3", "sim> ")
check(re.fullmatch(rb"step 3\r\n\r\nStep expired, PC: 0000000[02] \((INCL R0|BRB 0)\)\r\nsim> ", got),
      "STEP: %r" % got)
got = master.command("examine r0", "sim> ")
check(got == b"examine r0\r\nR0:\t00000002\r\nsim> ", "after STEP 3: %r" % got)

# RUN prepares the run (the devices reset, the new PC) and goes on with it.
got = master.command("run 0", "Simulator Running...")
check(got.endswith(b"run 0\r\nSimulator Running..."), "RUN: %r" % got)
time.sleep(0.5)
master.send("examine r0\r")
got = master.wait("R0:\t")
check(got.endswith(b"\r\nSIM> examine r0\r\nR0:\t"), "the prompt while running: %r" % got)
running = int(master.wait("\r\n")[:-2], 16)
check(running > 2, "R0 did not count on: %d" % running)
# Another connection is served while the master runs, and is told when
# the master stops the simulation and takes commands.
other = Remote(port)
other.wait("Simulator Running...")
other.command("examine pc", "PC:\t")

master.send(b"\x05")
got = master.wait("sim> ")
check(re.fullmatch(rb"\r\nSimulation stopped, PC: 0000000[02] \((INCL R0|BRB 0)\)\r\nsim> ", got),
      "stop: %r" % got)
other.wait("\r\nRemote Console 0(127.0.0.1) Entering Commands\r\n")
got = master.command("show remote", "sim> ")
check(got.startswith(b"show remote\r\nRunning from Master Mode Remote Console Connection\r\n"),
      "SHOW REMOTE of the master: %r" % got)
other.wait("\r\nRemote Master Console(127.0.0.1) Entering Commands\r\n")
got = master.command("bogus", "sim> ")
check(got == b"bogus\r\nUnknown command\r\nsim> ", "unknown: %r" % got)
master.send("exit 4\r")
master.wait("exit 4\r\n")
master.wait_closed()
