"""Answers a careful client can trust: every byte of a script's answer arrives,
or the client sees the answer cut. Chunked to HTTP/1.1 clients, ended by the
close for HTTP/1.0 ones, the last chunk only after a script that ended well,
the server's framing whatever the script's header lines say, and a program's
last words in error.log."""
import hashlib
import http.client
import os
import signal
import socket
import threading
import time

import pytest

from conftest import Response, error_log, read_slowly, wait_for

BLOCK = 8192
STREAMED_BLOCKS = 300  # 2.4 MB


def block(i):
    return bytes([65 + i % 26]) * BLOCK


STREAMED = b"".join(block(i) for i in range(STREAMED_BLOCKS))


@pytest.fixture
def site(make_server):
    s = make_server(cgi=".php;PHPBuildIn\n.sh;/bin/sh\n.py;/usr/bin/python3\n")
    d = s.docs
    php = {
        # Streams: every block is flushed on its own.
        "stream.php": f"<?php for ($i = 0; $i < {STREAMED_BLOCKS}; $i++) {{"
                      f" echo str_repeat(chr(65 + $i % 26), {BLOCK}); flush(); }}",
        "stream-exit.php": "<?php echo 'a'; flush(); echo 'b'; exit(0);",
        "stream-fatal.php": "<?php echo 'a'; flush(); undefined_function();",
        # Streams until the server is killed.
        "endless.php": "<?php while (true) { echo str_repeat('e', 65536); flush(); usleep(20000); }",
        "own-chunked.php": "<?php header('Transfer-Encoding: chunked'); echo 'plain';",
        "own-chunked-stream.php": "<?php header('Transfer-Encoding: chunked'); echo 'pl'; flush(); echo 'ain';",
        "no-content.php": "<?php header('Status: 204 No Content'); echo 'x';",
        "not-modified.php": "<?php http_response_code(304); echo 'x';",
        "long.php": "<?php header('Content-Length: 3'); echo 'abcdefghijklmnopqrs';",
        "short.php": "<?php header('Content-Length: 100'); echo 'abc';",
        "head-aware.php": "<?php if ($_SERVER['REQUEST_METHOD'] !== 'HEAD') echo str_repeat('w', 100);",
        "head-length.php": "<?php header('Content-Length: 100');"
                           " if ($_SERVER['REQUEST_METHOD'] !== 'HEAD') echo str_repeat('w', 100);",
        "name.php": "<?php echo $_SERVER['SERVER_NAME'];",
    }
    text = "printf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
    cgi = {
        "stream.sh": text + f"i=0; while [ $i -lt 50 ]; do head -c {BLOCK} /dev/zero | tr '\\0' x; i=$((i+1)); done\n",
        "crash.sh": text + "printf partial\nkill -SEGV $$\n",
        "own-chunked.sh": "printf 'Transfer-Encoding: chunked\\r\\n\\r\\nplain'\n",
        "no-content.sh": "printf 'Status: 204 No Content\\r\\n\\r\\nx'\n",
        "long.sh": "printf 'Content-Length: 3\\r\\n\\r\\nabcdefghijklmnopqrs'\n",
        "short.sh": "printf 'Content-Length: 100\\r\\n\\r\\nabc'\n",
        "status-999.sh": "printf 'Status: 999\\r\\n\\r\\nx'\n",
        "status-abc.sh": "printf 'Status: abc\\r\\n\\r\\nx'\n",
        "name.sh": text + "printf %s \"$SERVER_NAME\"\n",
    }
    for name, source in {**php, **cgi}.items():
        (d / name).write_text(source)
    return s.start()


def request(s, path, method="GET", version="1.1", host="localhost"):
    head = f"{method} {path} HTTP/{version}\r\n" + (f"Host: {host}\r\n" if host else "") + "\r\n"
    return Response(s.raw(head, timeout=30))







def reset_or_incomplete(path_answer):
    """What a strict HTTP/1.1 client makes of an answer: its body, or the
    exception that says the answer was cut."""
    conn, path = path_answer
    try:
        conn.request("GET", path)
        return conn.getresponse().read()
    except (http.client.IncompleteRead, ConnectionResetError) as e:
        return e
    finally:
        conn.close()


def test_late_end_of_a_cgi_answer_reaches_slow_readers(make_server):
    # 20 MB, a pause, 288 KB more: twelve clients at 700 KB/s get every byte.
    s = make_server(cgi=".sh;/bin/sh\n")
    (s.docs / "late.sh").write_text(
        "printf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\n"
        "head -c 20971520 /dev/zero | tr '\\0' a\nsleep 2\nhead -c 294912 /dev/zero | tr '\\0' z\n")
    s.start()
    expected = hashlib.sha256(b"a" * 20971520 + b"z" * 294912).hexdigest()
    results = [None] * 12

    def client(i):
        r = Response(read_slowly(s.port, "/late.sh", 700 * 1024))
        results[i] = (r.whole, len(r.body), hashlib.sha256(r.body).hexdigest())

    threads = [threading.Thread(target=client, args=(i,)) for i in range(12)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert all(r is not None for r in results), results
    assert [r for r in results if r != (True, 21266432, expected)] == []


def test_unknown_lengths_are_chunked_for_http11_and_close_delimited_for_http10(site):
    for path, body in [("/stream.php", STREAMED), ("/stream.sh", b"x" * 50 * BLOCK)]:
        r = request(site, path)
        assert r.headers.get("transfer-encoding") == "chunked" and "content-length" not in r.headers, path
        assert r.whole and r.body == body, path
        assert r.headers["connection"] == "close"
        old = request(site, path, version="1.0", host=None)
        assert "transfer-encoding" not in old.headers and old.body == body, path
    # Slow and fast readers, many at once, get the same bytes.
    results = []

    def reader(rate):
        r = Response(read_slowly(site.port, "/stream.php", rate) if rate else site.raw(
            b"GET /stream.php HTTP/1.1\r\nHost: localhost\r\n\r\n", timeout=60))
        results.append(r.whole and r.body == STREAMED)

    threads = [threading.Thread(target=reader, args=(rate,)) for rate in [0] * 12 + [2_000_000] * 4]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert results == [True] * 16
    # exit() and a fatal error end a script as its last line does.
    assert request(site, "/stream-exit.php").whole
    fatal = request(site, "/stream-fatal.php")
    assert fatal.whole and fatal.body.startswith(b"a")


def test_a_killed_server_never_looks_like_a_whole_answer(site):
    conn = http.client.HTTPConnection("127.0.0.1", site.port, timeout=30)
    conn.request("GET", "/endless.php")
    r = conn.getresponse()
    assert r.status == 200
    assert len(r.read(327680)) == 327680
    os.kill(site.proc.pid, signal.SIGKILL)
    site.proc.wait(10)
    with pytest.raises((http.client.IncompleteRead, ConnectionResetError)):
        while r.read(65536):
            pass
    conn.close()


def test_a_cgi_crash_after_its_head_is_cut(site):
    conn = http.client.HTTPConnection("127.0.0.1", site.port, timeout=30)
    outcome = reset_or_incomplete((conn, "/crash.sh"))
    assert isinstance(outcome, Exception), outcome
    assert wait_for(lambda: "crash.sh: The CGI program ended by signal 11" in error_log(site))


def test_the_server_frames_whatever_the_script_says(site):
    for path in ["/own-chunked.php", "/own-chunked-stream.php", "/own-chunked.sh"]:
        r = request(site, path)
        # The server's framing alone: a length, or its own chunking.
        framing = [l for l in r.header_lines if l.lower().startswith(("transfer-encoding:", "content-length:"))]
        assert framing in (["Content-Length: 5"], ["Transfer-Encoding: chunked"]), (path, r.header_lines)
        assert r.whole and r.body == b"plain", path
    for path, status in [("/no-content.php", 204), ("/not-modified.php", 304), ("/no-content.sh", 204)]:
        r = request(site, path)
        assert r.status == status and r.raw.endswith(b"\r\n\r\n") and r.body == b"", (path, r.raw)
        assert "transfer-encoding" not in r.headers, path
    # More than its Content-Length: only that many bytes, and one line.
    for path in ["/long.php", "/long.sh"]:
        r = request(site, path)
        assert r.headers["content-length"] == "3" and r.body == b"abc", path
        assert wait_for(lambda: error_log(site).count(path[1:] + ": the output goes on past its Content-Length") == 1)
    # Less: the answer is cut.
    for path in ["/short.php", "/short.sh"]:
        conn = http.client.HTTPConnection("127.0.0.1", site.port, timeout=30)
        assert isinstance(reset_or_incomplete((conn, path)), Exception), path
    # HEAD: the script's own length or none, never a 0 it did not set.
    head = request(site, "/head-aware.php", method="HEAD")
    assert head.status == 200 and "content-length" not in head.headers and head.raw.endswith(b"\r\n\r\n")
    assert "transfer-encoding" not in head.headers and head.body == b""
    assert request(site, "/head-aware.php").body == b"w" * 100
    own = request(site, "/head-length.php", method="HEAD")
    assert own.headers.get("content-length") == "100" and own.body == b""
    # A status that is no status is a bad header.
    for path in ["/status-999.sh", "/status-abc.sh"]:
        assert request(site, path).status == 502, path


def test_ten_crashing_python_programs_leave_their_last_lines(site):
    (site.docs / "fails.py").write_text(
        "import sys\nprint('Content-Type: text/plain')\nprint()\nsys.stdout.flush()\n"
        "for i in range(11):\n    print('context line', i, file=sys.stderr)\n1 / 0\n")
    threads = [threading.Thread(target=request, args=(site, f"/fails.py?{i}")) for i in range(10)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert wait_for(lambda: error_log(site).count("ZeroDivisionError: division by zero") == 10), error_log(site)
    assert error_log(site).count("context line 10") == 10
    assert "request error lines" not in error_log(site)


def test_server_name_is_the_host_the_client_asked_for(site):
    for path in ["/name.php", "/name.sh"]:
        assert request(site, path, host="example.test:8080").body == b"example.test", path
        assert request(site, path, host="[::1]:8080").body == b"[::1]", path
        assert request(site, path, version="1.0", host=None).body == b"127.0.0.1", path
