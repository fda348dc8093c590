"""A plain socket peer of the remote console for the script tests.

It keeps every byte the simulator sent (telnet negotiation removed), so a
test can wait for a text and then check the exact bytes around it.
"""
import socket
import sys
import time

IAC = 255


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Remote:
    def __init__(self, port, timeout=60):
        deadline = time.time() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)
        self.sock.settimeout(0.1)
        self.data = b""       # everything received, telnet commands removed
        self.mark = 0         # where the next wait starts looking
        self.closed = False
        self._pending = b""

    def _strip_telnet(self, raw):
        raw = self._pending + raw
        self._pending = b""
        out = bytearray()
        i = 0
        while i < len(raw):
            b = raw[i]
            if b != IAC:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(raw):
                self._pending = raw[i:]
                break
            cmd = raw[i + 1]
            if cmd == IAC:
                out.append(IAC)
                i += 2
            elif cmd in (251, 252, 253, 254):
                if i + 2 >= len(raw):
                    self._pending = raw[i:]
                    break
                i += 3
            else:
                i += 2
        return bytes(out)

    def poll(self, seconds):
        end = time.time() + seconds
        while time.time() < end and not self.closed:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                self.closed = True
                break
            if not chunk:
                self.closed = True
                break
            self.data += self._strip_telnet(chunk)

    def wait(self, text, timeout=60):
        """Waits for text after the mark; returns what came up to its end."""
        if isinstance(text, str):
            text = text.encode()
        end = time.time() + timeout
        while True:
            at = self.data.find(text, self.mark)
            if at >= 0:
                got = self.data[self.mark:at + len(text)]
                self.mark = at + len(text)
                return got
            if time.time() > end or self.closed:
                fail("never got %r; after the mark: %r" % (text, self.data[self.mark:]))
            self.poll(0.2)

    def send(self, text):
        if isinstance(text, str):
            text = text.encode()
        self.sock.sendall(text)

    def command(self, line, until, timeout=60):
        """Types a line (CR ends it) and waits for a text of its answer."""
        self.send(line + "\r")
        return self.wait(until, timeout)

    def wait_closed(self, timeout=60):
        end = time.time() + timeout
        while not self.closed:
            if time.time() > end:
                fail("the connection stayed open; after the mark: %r" % self.data[self.mark:])
            self.poll(0.2)

    def close(self):
        self.sock.close()


def fail(message):
    sys.stderr.write("FAIL: %s\n" % message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def wait_file(path, text, timeout=60):
    """Waits for text in a file (the simulator's console output)."""
    end = time.time() + timeout
    while True:
        try:
            with open(path, "rb") as f:
                content = f.read()
        except OSError:
            content = b""
        if text.encode() in content:
            return content
        if time.time() > end:
            fail("never got %r in %s: %r" % (text, path, content[-2000:]))
        time.sleep(0.2)
