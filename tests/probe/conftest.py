"""Black-box probes: start zorvane_cmd in a temporary folder and talk HTTP to it."""
import os
import re
import shutil
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def pytest_addoption(parser):
    parser.addoption("--zorvane", default=os.environ.get("ZORVANE_CMD", str(ROOT / "build/bin/zorvane_cmd")))


# "Zorvane with PHP x.y.z", the name the build under test gives itself, from
# the version header its build generated (set by pytest_configure).
WITH_PHP = "Zorvane with PHP"


def pytest_configure(config):
    global WITH_PHP
    build = Path(os.path.abspath(config.getoption("--zorvane"))).parent.parent
    header = build / "generated" / "php" / "ZorvaneVersion.h"
    if header.exists():
        m = re.search(r'#define ZORVANE_PHP_VERSION "([^"]+)"', header.read_text())
        if m:
            WITH_PHP = "Zorvane with PHP " + m.group(1)


def resources(proc):
    """Open descriptors, threads and live children of the server process."""
    pid = proc.pid
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    threads = len(os.listdir(f"/proc/{pid}/task"))
    children = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            children += len(Path(f"/proc/{pid}/task/{task}/children").read_text().split())
        except OSError:
            pass
    return fds, threads, children


def settled(proc, before, timeout=5):
    """Waits until the server holds no more than it held before."""
    deadline = time.time() + timeout
    now = resources(proc)
    while time.time() < deadline:
        now = resources(proc)
        if all(n <= b for n, b in zip(now, before)):
            return True
        time.sleep(0.05)
    print("resources before", before, "after", now)
    return False


def wait_for(condition, seconds=10.0):
    """True once condition() holds, polled until seconds have passed."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()



def get_whole(port, path, shut_after=None, timeout=30):
    """The answer to a GET, read to the end of the connection; with
    shut_after, the sending side is shut that many seconds after the request."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        if shut_after is not None:
            time.sleep(shut_after)
            s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            b = s.recv(65536)
            if not b:
                return Response(b"".join(chunks))
            chunks.append(b)

def error_log(server):
    """The server's error.log as text, empty while there is none."""
    try:
        return (server.base / "error.log").read_text(errors="replace")
    except OSError:
        return ""


def logged(server, text, seconds=10):
    """Whether error.log comes to hold text (bytes) within seconds."""
    def found():
        try:
            return text in (server.base / "error.log").read_bytes()
        except OSError:
            return False
    return wait_for(found, seconds)


def limits(server, **keys):
    """Adds keys to the server's cfg/init.txt (before it starts)."""
    with open(server.base / "cfg" / "init.txt", "a") as f:
        for key, value in keys.items():
            f.write(f"{key}={value}\r\n")


def in_parallel(jobs):
    """Runs every job at once; their results, or what each one raised."""
    results = [None] * len(jobs)

    def run(i):
        try:
            results[i] = jobs[i]()
        except Exception as e:  # a reset, a timeout: it is what the client saw
            results[i] = e

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def read_slowly(port, path, rate, chunk=16384):
    """The raw answer, read at about rate bytes a second."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as c:
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        c.sendall(f"GET {path} HTTP/1.1\r\nHost: localhost\r\n\r\n".encode())
        parts, started, got = [], time.monotonic(), 0
        while True:
            b = c.recv(chunk)
            if not b:
                return b"".join(parts)
            parts.append(b)
            got += len(b)
            ahead = got / rate - (time.monotonic() - started)
            if ahead > 0:
                time.sleep(ahead)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


MIME = """# test types
text/html htm html
text/css css
image/png png
text/plain txt
application/octet-stream bin
"""


class Server:
    """One zorvane_cmd process serving a document folder of its own."""

    def __init__(self, exe, base, vdir="", cgi="", extra_args=(), init_extra="", env=None, prefix=()):
        self.base = Path(base)
        self.docs = self.base / "docs"
        self.docs.mkdir(parents=True, exist_ok=True)
        cfg = self.base / "cfg"
        cfg.mkdir(exist_ok=True)
        self.port = free_port()
        (cfg / "init.txt").write_text(
            f"httpHost=127.0.0.1\r\nhttpPort={self.port}\r\ndocPath={self.docs}\r\n{init_extra}")
        (cfg / "mime.txt").write_text(MIME)
        (cfg / "vdir.txt").write_text(vdir)
        (cfg / "cgi.txt").write_text(cgi)
        php_ini = ROOT / "cfg" / "php.ini"
        if php_ini.exists():
            shutil.copy(php_ini, cfg / "php.ini")
        self.exe = exe
        self.args = list(extra_args)
        # A command the server is started through (it must exec the server, so
        # that proc.pid stays the server's).
        self.prefix = list(prefix)
        self.env = dict(os.environ, **(env or {}))
        self.proc = None
        self.out_path = self.base / "stdout.txt"

    def start(self, wait=True):
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen([*self.prefix, self.exe, "--loglevel=3", *self.args], cwd=self.base,
                                     stdout=self.out, stderr=subprocess.STDOUT, env=self.env)
        if wait:
            deadline = time.time() + 20
            while time.time() < deadline:
                if self.proc.poll() is not None:
                    raise RuntimeError("zorvane_cmd ended early:\n" + self.output())
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                    # That probe was a connection without a request: it is closed quietly.
                    return self
                except OSError:
                    time.sleep(0.05)
            raise RuntimeError("zorvane_cmd does not listen:\n" + self.output())
        return self

    def output(self):
        try:
            return self.out_path.read_text(errors="replace")
        except OSError:
            return ""

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.out.close()

    def raw(self, data, timeout=10, shut=False):
        """Sends raw bytes, returns everything the server sends until it closes."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data if isinstance(data, bytes) else data.encode("latin-1"))
            if shut:
                s.shutdown(socket.SHUT_WR)
            chunks = []
            while True:
                b = s.recv(65536)
                if not b:
                    break
                chunks.append(b)
        return b"".join(chunks)

    def get(self, path, headers=(), method="GET", body=b""):
        req = f"{method} {path} HTTP/1.1\r\nHost: localhost\r\n"
        for h in headers:
            req += h + "\r\n"
        if body:
            req += f"Content-Length: {len(body)}\r\n"
        data = (req + "\r\n").encode("latin-1") + body
        return Response(self.raw(data))


def dechunk(data):
    """The joined chunks of a chunked body, and whether it ended with its last chunk."""
    out, at = [], 0
    while True:
        end = data.find(b"\r\n", at)
        if end < 0:
            return b"".join(out), False
        size = int(data[at:end], 16)
        if size == 0:
            return b"".join(out), data[end:] == b"\r\n\r\n"
        chunk = data[end + 2:end + 2 + size]
        if len(chunk) < size or data[end + 2 + size:end + 4 + size] != b"\r\n":
            return b"".join(out) + chunk, False
        out.append(chunk)
        at = end + 4 + size


class Response:
    def __init__(self, raw):
        self.raw = raw
        # Header lines end in CR LF (RFC 9112 2.2): every header block the
        # server sends (files, errors, redirects, PHP, CGI) passes through here.
        head, sep, self.body = raw.partition(b"\r\n\r\n")
        assert not sep or b"\n" not in head.replace(b"\r\n", b""), raw[:300]
        lines = head.decode("latin-1").split("\r\n")
        self.status_line = lines[0]
        m = re.match(r"HTTP/1\.1 (\d+) (.*)$", lines[0])
        self.status = int(m.group(1)) if m else 0
        self.header_lines = lines[1:]
        self.headers = {}
        for line in self.header_lines:
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()
        # A chunked body is joined here; one that breaks off before its last
        # chunk (a cut answer) leaves whole False.
        self.whole = True
        if self.headers.get("transfer-encoding", "").lower() == "chunked":
            self.body, self.whole = dechunk(self.body)

    def names(self):
        return [l.partition(":")[0] for l in self.header_lines]


@pytest.fixture
def make_server(request, tmp_path):
    exe = os.path.abspath(request.config.getoption("--zorvane"))
    if not os.path.exists(exe):
        pytest.skip(f"{exe} is not built")
    servers = []

    def make(**kw):
        s = Server(exe, tmp_path / f"s{len(servers)}", **kw)
        servers.append(s)
        return s

    yield make
    for s in servers:
        s.stop()


@pytest.fixture
def server(make_server):
    s = make_server()
    (s.docs / "hello.txt").write_bytes(b"Hello, world!\n")
    (s.docs / "k1000.bin").write_bytes(bytes(i % 251 for i in range(1000)))
    (s.docs / "empty.txt").write_bytes(b"")
    (s.docs / "folder").mkdir()
    (s.docs / "folder" / "index.html").write_bytes(b"<p>index</p>")
    return s.start()
