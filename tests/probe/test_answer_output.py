"""What a script writes reaches its client whatever happens after: every
byte before a cut, then the cut itself; memory stays bounded wherever and
whenever the output comes; and flush() tells a script that its client left."""
import os
import socket
import struct
import threading
import time

import pytest

from conftest import Response, wait_for

SANITIZED = bool(os.environ.get("ASAN_OPTIONS"))
MIB = 1 << 20
OVERFLOW = "function f($n) { return array_map('f', [$n + 1]); }"


def read_through_small_buffer(port, path, version, rate=2_000_000):
    """(raw answer, 'eof' | 'reset'), read at about rate bytes a second
    through a 64 KiB receive buffer."""
    c = socket.socket()
    try:
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        c.settimeout(60)
        c.connect(("127.0.0.1", port))
        host = "Host: localhost\r\n" if version == "1.1" else ""
        c.sendall(f"GET {path} HTTP/{version}\r\n{host}\r\n".encode())
        parts, got, started = [], 0, time.monotonic()
        try:
            while True:
                b = c.recv(16384)
                if not b:
                    return b"".join(parts), "eof"
                parts.append(b)
                got += len(b)
                ahead = got / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
        except ConnectionResetError:
            return b"".join(parts), "reset"
    finally:
        c.close()


def body_of(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 200 "), raw[:300]
    return head, body


# ------------------------------------------------- every byte before a cut

@pytest.fixture
def cutting(make_server):
    s = make_server(cgi=".php;PHPBuildIn\n.sh;/bin/sh\n")
    d = s.docs
    # Fewer bytes than announced: the script ends short.
    (d / "short.php").write_text("<?php header('Content-Length: 4000000'); echo str_repeat('p', 3000000);")
    # A crash after the head and 3,000,000 bytes.
    (d / "crash.php").write_text("<?php " + OVERFLOW + " echo str_repeat('c', 3000000); flush(); f(0);")
    (d / "crash.sh").write_text("printf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\n"
                                "head -c 5000000 /dev/zero | tr '\\0' s\nkill -SEGV $$\n")
    return s.start()


def test_a_cut_answer_delivers_every_byte_then_shows_the_cut(cutting):
    port = cutting.port
    # HTTP/1.1: the framing shows the cut, the close is a normal one.
    raw, end = read_through_small_buffer(port, "/short.php", "1.1")
    head, body = body_of(raw)
    assert b"Content-Length: 4000000" in head and end == "eof"
    assert len(body) == 3000000 and body == b"p" * 3000000
    for path, size, byte in [("/crash.php", 3000000, b"c"), ("/crash.sh", 5000000, b"s")]:
        raw, end = read_through_small_buffer(port, path, "1.1")
        r = Response(raw)
        assert r.headers.get("transfer-encoding") == "chunked", path
        assert (end, r.whole, len(r.body)) == ("eof", False, size), path
        assert r.body == byte * size, path
        # HTTP/1.0: the close ends the body, so only a reset can show the
        # cut, and it comes after the last byte.
        raw, end = read_through_small_buffer(port, path, "1.0")
        head, body = body_of(raw)
        assert b"Transfer-Encoding" not in head and b"Content-Length" not in head, path
        assert (end, len(body)) == ("reset", size), path
        assert body == byte * size, path


# ------------------------------------------------------- bounded memory

def memory(proc):
    """(VmRSS, VmHWM) of a process, in bytes."""
    fields = {}
    for line in open(f"/proc/{proc.pid}/status"):
        name, _, value = line.partition(":")
        if name in ("VmRSS", "VmHWM"):
            fields[name] = int(value.split()[0]) * 1024
    return fields["VmRSS"], fields["VmHWM"]


def paused(pid, seen):
    """True when the process waits at a full pipe and wrote nothing since it
    was last seen (seen keeps its byte count)."""
    try:
        wchan = open(f"/proc/{pid}/wchan").read()
        written = next(int(l.split()[1]) for l in open(f"/proc/{pid}/io") if l.startswith("wchar:"))
    except OSError:
        return False
    still = seen.get(pid) == written
    seen[pid] = written
    return "pipe_write" in wchan and still


def test_programs_with_no_room_left_wait_for_their_clients(make_server):
    # One MiB of temporary space for all: three clients that read nothing of
    # a 40 MiB answer hold their programs at their pipes, not in memory.
    s = make_server(cgi=".py;/usr/bin/python3\n", init_extra="tempSpaceLimit=1\r\n")
    (s.docs / "big.py").write_text(
        "import os, sys\n"
        "q = os.environ['QUERY_STRING']\n"
        "open(f'pid-{q}', 'w').write(str(os.getpid()))\n"
        "out = sys.stdout.buffer\n"
        "out.write(b'Content-Type: application/octet-stream\\r\\n\\r\\n')\n"
        "for i in range(40):\n    out.write(bytes([97 + i % 26]) * 1048576)\n    out.flush()\n"
        "open(f'done-{q}', 'w').write('done')\n")
    s.start()
    assert s.get("/big.py?warm").status == 200
    rss_before, _ = memory(s.proc)
    clients = []
    for n in range(3):
        c = socket.socket()
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        c.settimeout(60)
        c.connect(("127.0.0.1", s.port))
        c.sendall(f"GET /big.py?{n} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        clients.append(c)
    try:
        pids = []
        for n in range(3):
            assert wait_for(lambda: (s.docs / f"pid-{n}").exists() and (s.docs / f"pid-{n}").read_text() != "", 30)
            pids.append(int((s.docs / f"pid-{n}").read_text()))
        # Each program has written all of its answer, or waits for room.
        seen = {}

        def settled_programs():
            time.sleep(0.3)
            return all([(s.docs / f"done-{n}").exists() or paused(pids[n], seen) for n in range(3)])

        assert wait_for(settled_programs, 120)
        rss, _ = memory(s.proc)
        if not SANITIZED:
            assert rss - rss_before < 48 * MIB, (rss_before, rss)
        expected = b"".join(bytes([97 + i % 26]) * MIB for i in range(40))
        results = [None] * 3

        def read_all(n):
            parts = []
            while True:
                b = clients[n].recv(1 << 18)
                if not b:
                    break
                parts.append(b)
            r = Response(b"".join(parts))
            results[n] = (r.whole, r.body == expected)

        readers = [threading.Thread(target=read_all, args=(n,)) for n in range(3)]
        for t in readers:
            t.start()
        for t in readers:
            t.join(120)
        assert results == [(True, True)] * 3
    finally:
        for c in clients:
            c.close()


def test_output_after_the_scripts_end_streams(make_server):
    # 128 MiB written by a shutdown function and a destructor, where nothing
    # had gone out before: it streams as any output does.
    s = make_server(cgi=".php;PHPBuildIn\n")
    (s.docs / "late.php").write_text(
        "<?php class Late { function __destruct() { for ($i = 0; $i < 64; $i++) echo str_repeat('d', 1048576); } }\n"
        "$late = new Late;\n"
        "register_shutdown_function(function () { for ($i = 0; $i < 64; $i++) echo str_repeat('s', 1048576); });\n")
    (s.docs / "hello.php").write_text("<?php echo 'hello';")
    s.start()
    assert s.get("/hello.php").body == b"hello"
    rss_before, _ = memory(s.proc)
    r = s.get("/late.php")
    assert r.status == 200 and r.whole
    assert len(r.body) == 128 * MIB and r.body == b"s" * (64 * MIB) + b"d" * (64 * MIB)
    _, peak = memory(s.proc)
    if not SANITIZED:
        assert peak - rss_before < 48 * MIB, (rss_before, peak)


# ------------------------------------------------ flush() and a gone client

def test_flush_tells_a_script_its_client_reset(make_server):
    # The shipped php.ini buffers 4 KiB: the spaces never reach the server
    # before the loop's end, yet flush() reports the client gone.
    s = make_server(cgi=".php;PHPBuildIn\n")
    (s.docs / "spaces.php").write_text(
        "<?php ignore_user_abort(true); touch(__DIR__ . '/started');\n"
        "for ($i = 0; $i < 4000; $i++) {\n"
        "    echo ' '; flush();\n"
        "    if (connection_aborted()) { file_put_contents(__DIR__ . '/outcome', \"aborted $i\"); exit; }\n"
        "    usleep(5000);\n"
        "}\n"
        "file_put_contents(__DIR__ . '/outcome', 'ran to its end');\n")
    s.start()
    c = socket.create_connection(("127.0.0.1", s.port), timeout=30)
    c.sendall(b"GET /spaces.php HTTP/1.1\r\nHost: x\r\n\r\n")
    assert wait_for(lambda: (s.docs / "started").exists(), 30)
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    c.close()
    assert wait_for(lambda: (s.docs / "outcome").exists(), 60)
    assert (s.docs / "outcome").read_text().startswith("aborted")
