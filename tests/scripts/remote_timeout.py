"""Drives remote_timeout.sh's simulator: <port> <console output file>."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_client import Remote, check, wait_file  # noqa: E402

port, console = int(sys.argv[1]), sys.argv[2]
wait_file(console, "Listening on port")
TIMEOUT_CONTINUE = b"CONTINUE         ! Automatic continue due to timeout"


def r0(remote):
    remote.send("examine r0\r")
    remote.wait("R0:\t")
    return int(remote.wait("\r\n")[:-2], 16)


def counting(remote):
    first = r0(remote)
    time.sleep(0.3)
    return r0(remote) != first


line = Remote(port)
line.wait("Simulator Running...")
line.send(b"\x05")
got = line.wait("sim> ")
check(got.endswith(b"\r\nSimulator paused.\r\n"
                   b"Simulation will resume automatically if input is not received in 2 seconds\r\n"
                   b"\r\nsim> "), "pause with a timeout: %r" % got)
# Typed text that is not finished is erased when the time is up.
line.send("exam")
got = line.wait(b"Simulator Running...", timeout=30)
check(got == b"exam\b \b\b \b\b \b\b \b" + TIMEOUT_CONTINUE + b"\r\nSimulator Running...",
      "automatic continue: %r" % got)
wait_file(console, "Remote Console Command from 127.0.0.1> " + TIMEOUT_CONTINUE.decode())
check(counting(line), "the guest does not run after the automatic continue")

# TIMEOUT from a connection is its own; the default stays.
line.send(b"\x05")
line.wait("sim> ")
line.command("set remote timeout=0", "sim> ")
got = line.command("show remote", "sim> ")
check(b"Remote Console Input automatically continues after 2 seconds\r\n" in got and
      b"Remote Console Input on connection 0 does not continue automatically\r\n" in got,
      "SHOW REMOTE of the timeouts: %r" % got)
got = line.command("set remote master", "sim> ")
check(got == b"set remote master\r\nCan't change Remote Console mode from Remote Console\r\nsim> ",
      "MASTER from a connection: %r" % got)
time.sleep(3)
line.poll(0.5)
check(TIMEOUT_CONTINUE not in line.data[line.mark:], "continued although the connection's timeout is 0")
got = line.command("examine r0", "sim> ")
check(got.startswith(b"examine r0\r\n"), "still paused: %r" % got)

# Closing the connection resumes the simulation.
line.close()
wait_file(console, "Automatic continue before close")
again = Remote(port)
got = again.wait("Simulator Running...")
check(counting(again), "the guest does not run after the connection closed")
# A new connection gets the default timeout again.
again.send(b"\x05")
got = again.wait("sim> ")
check(b"not received in 2 seconds" in got, "the new connection's timeout: %r" % got)
again.wait(TIMEOUT_CONTINUE, timeout=30)
again.wait("Simulator Running...")
again.send(b"\x04")
again.wait("\r\nGoodbye\r\n")
again.wait_closed()
