"""Stopping zorvane_cmd as a service manager, a container or Ctrl+C does it:
SIGTERM or SIGINT stop it as its own stop does, and a second signal ends it at
once. Seen from the clients, the process table and the temporary folder."""
import os
import signal
import socket
import time

import pytest

from conftest import wait_for

# The suite runs against a build under AddressSanitizer too (scripts/sanitize.sh).
SANITIZED = bool(os.environ.get("ASAN_OPTIONS"))
# The drain (3 s) and the end of a worker that does not stop, with room.
STOP_SECONDS = 10 if SANITIZED else 5
WORKERS = 15
SLOW_READERS = 50
BIG = 8 * 1024 * 1024
HEAD = "printf 'Content-Type: text/plain\\r\\n\\r\\n'\n"


@pytest.fixture
def site(make_server, tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    s = make_server(cgi=".php;PHPBuildIn\n.sh;/bin/sh\n", env={"TMPDIR": str(tmp)})
    s.tmp = tmp
    d = s.docs
    (d / "big.bin").write_bytes(bytes(i % 251 for i in range(BIG)))
    # Says it started, then sleeps longer than any stop may take.
    (d / "page.php").write_text("<?php touch(__DIR__ . '/started-' . $_GET['n']); echo 'running'; flush();"
                                " sleep(60); echo 'end';")
    # A program that sleeps, with a child of its own in its group.
    (d / "sleep.sh").write_text("sleep 60 & echo $! > sleep-child.pid\necho $$ > sleep.pid\n" + HEAD
                                + "printf started\nwait\n")
    (d / "hello.php").write_text("<?php echo 'hello';")
    (d / "mask.php").write_text("<?php $p = proc_open(['grep', 'SigBlk', '/proc/self/status'], [1 => ['pipe', 'w']],"
                                " $pipes); echo stream_get_contents($pipes[1]); proc_close($p);")
    s.start()
    if s.get("/hello.php").body != b"hello":
        pytest.skip("no PHP runtime in this build")
    return s




def connect(port, request, rcvbuf=None):
    c = socket.socket()
    if rcvbuf:
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    c.settimeout(10)
    c.connect(("127.0.0.1", port))
    c.sendall(request.encode("latin-1"))
    return c


def get(path):
    return f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n"


def read_rest(c, got=b""):
    """Everything until the end: (bytes, 'eof' | 'reset' | 'timeout')."""
    chunks = [got]
    try:
        while True:
            b = c.recv(65536)
            if not b:
                return b"".join(chunks), "eof"
            chunks.append(b)
    except ConnectionResetError:
        return b"".join(chunks), "reset"
    except socket.timeout:
        return b"".join(chunks), "timeout"
    finally:
        c.close()


def framed(raw):
    """True when the header block of raw gives the body's end (a length, or chunks)."""
    head = raw.partition(b"\r\n\r\n")[0].lower()
    return b"\r\ncontent-length:" in head or b"\r\ntransfer-encoding: chunked" in head


def whole(raw):
    """True when raw, ended by a clean close, is a complete answer."""
    head, sep, body = raw.partition(b"\r\n\r\n")
    if not sep:
        return False
    fields = {}
    for line in head.decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    if "content-length" in fields:
        return len(body) == int(fields["content-length"])
    if fields.get("transfer-encoding", "").lower() == "chunked":
        return body.endswith(b"0\r\n\r\n")
    # Delimited by the close itself (an error page).
    return True


def outcome(raw, end):
    """What a client saw: 'whole', '503', 'reset', 'cut' (a clean close whose
    framing shows the body ended short), or what it must never see."""
    if end == "reset":
        return "reset"
    if end == "eof" and raw.startswith(b"HTTP/1.1 503 "):
        return "503" if whole(raw) else "short 503"
    if end == "eof" and not whole(raw) and framed(raw):
        return "cut"
    if end == "eof":
        return "whole" if whole(raw) else "short answer, clean close"
    return end


def process_ids(pid):
    """(state, parent, group) of a live process, None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rpartition(")")[2].split()
    except OSError:
        return None
    return fields[0], int(fields[1]), int(fields[2])


def group_members(group):
    """Live (not zombie) processes of a process group."""
    members = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            ids = process_ids(name)
            if ids and ids[2] == group and ids[0] != "Z":
                members.append(int(name))
    return members


def read_pid(s, name):
    path = s.docs / name
    assert wait_for(lambda: path.exists() and path.read_text().strip() != ""), name
    return int(path.read_text())


def busy_server(s):
    """Every worker runs a page, one more page waits in the queue, a CGI
    program sleeps and 50 clients read nothing of a large file. Returns the
    clients (socket, bytes so far) and the CGI program's process group."""
    # A worker starts the program and is free again: it goes first.
    clients = [connect(s.port, get("/sleep.sh"))]
    group = read_pid(s, "sleep.pid")
    read_pid(s, "sleep-child.pid")
    for n in range(WORKERS):
        clients.append(connect(s.port, get(f"/page.php?n={n}")))
    assert wait_for(lambda: all((s.docs / f"started-{n}").exists() for n in range(WORKERS)))
    clients.append(connect(s.port, get("/page.php?n=queued")))
    # Its head is logged once it is read; the loop queues it in the same turn.
    assert wait_for(lambda: "/page.php?n=queued" in s.output())
    for _ in range(SLOW_READERS):
        c = connect(s.port, get("/big.bin"), rcvbuf=4096)
        # Its answer has begun: the file is being sent when the stop comes.
        assert c.recv(12).startswith(b"HTTP/1.1 200")
        clients.append(c)
    return clients, group


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_a_stop_signal_ends_every_answer_visibly_and_leaves_nothing_behind(site, sig):
    clients, group = busy_server(site)
    assert group_members(group), "the CGI program and its child run"
    started = time.monotonic()
    site.proc.send_signal(sig)
    rc = site.proc.wait(STOP_SECONDS + 5)
    took = time.monotonic() - started
    assert rc == 0
    assert took < STOP_SECONDS, took
    # Each client: its whole answer, a 503, a reset or a cut its framing
    # shows; never a clean close after a short body it cannot tell.
    seen = {}
    for c in clients:
        raw, end = read_rest(c)
        result = outcome(raw, end)
        seen[result] = seen.get(result, 0) + 1
    assert set(seen) <= {"whole", "503", "reset", "cut"}, seen
    # The queued page got its 503; the pages, the program and the readers
    # still running after the drain were cut.
    assert seen.get("503") == 1, seen
    assert group_members(group) == [], "the CGI program's group outlived the server"
    assert list(site.tmp.iterdir()) == []
    name = "SIGTERM" if sig == signal.SIGTERM else "SIGINT"
    assert site.output().count(f"{name}: stopping") == 1, site.output()[-2000:]


def test_a_second_signal_ends_the_server_at_once(site):
    clients, group = busy_server(site)
    site.proc.send_signal(signal.SIGINT)
    # The first is being served: the drain has begun.
    assert wait_for(lambda: "SIGINT: stopping" in site.output())
    site.proc.send_signal(signal.SIGINT)
    rc = site.proc.wait(STOP_SECONDS + 5)
    # Ended by the signal itself, not by the stop that the first one began.
    assert rc == -signal.SIGINT
    assert group_members(group) == [], "the CGI program's group outlived the server"
    for c in clients:
        raw, end = read_rest(c)
        assert outcome(raw, end) in ("whole", "503", "reset", "cut"), (raw[:200], end)


def test_a_program_a_script_starts_can_be_stopped_by_the_signals(site):
    # The server keeps them blocked in every thread for its watcher; a
    # program started from a script must not inherit that.
    line = site.get("/mask.php").body.decode()
    blocked = int(line.split()[1], 16)
    assert blocked & (1 << (signal.SIGTERM - 1) | 1 << (signal.SIGINT - 1)) == 0, line
