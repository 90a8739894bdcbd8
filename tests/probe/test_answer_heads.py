"""Every answer's head is one a strict client takes, PHP or CGI alike: header
lines h11 accepts, no script's hop-by-hop lines, one Server line, a final
status, at most 64 KiB, a Date; 403 with a log line for what the server may
not read; the 408 page names the configured time."""
import os
import re
import socket

import h11
import pytest

from conftest import Server, error_log, wait_for

HOP = ["Connection: keep-alive", "Keep-Alive: timeout=5", "Upgrade: h2c", "TE: trailers", "Trailer: X-T",
       "Transfer-Encoding: chunked", "Server: Other"]

# header() lines a strict parser refuses: the answer is 500.
PHP_BAD = {
    "te-space.php": "header('Transfer-Encoding : chunked');",
    "cl-space.php": "header('Content-Length : 5');",
    "name-space.php": "header('Foo Bar: x');",
    "no-name.php": "header(': novalue');",
    "no-colon.php": "header('JustText');",
    "control.php": "header(\"X-A: a\\x01b\");",
    "escape.php": "header(\"X-A: a\\x1b[2Jb\");",
    "huge.php": "for ($i = 0; $i < 10000; $i++) header(\"X-H$i: \" . str_repeat('h', 1000));",
    "code-101.php": "http_response_code(101);",
    "code-100.php": "http_response_code(100);",
}
# The same for a CGI program: 502.
CGI_BAD = {
    "name-space.sh": "printf 'Foo Bar: x\\r\\n\\r\\nhello'",
    "status-101.sh": "printf 'Status: 101\\r\\n\\r\\nhello'",
    "huge.sh": "i=0; while [ $i -lt 70 ]; do printf 'X-H%d: %01000d\\r\\n' $i 0; i=$((i+1)); done; printf '\\r\\nhello'",
}
DATE = re.compile(r"[A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT$")


def unprivileged():
    """Root reads every file: the server runs without that power here."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search"]


def lock(docs):
    (docs / "locked.txt").write_text("secret")
    (docs / "locked.txt").chmod(0)
    (docs / "closed").mkdir()
    (docs / "closed" / "index.html").write_text("secret")
    (docs / "closed").chmod(0)
    (docs / "shut").mkdir()
    (docs / "shut" / "index.html").write_text("secret")
    (docs / "shut" / "index.html").chmod(0)


@pytest.fixture(scope="module")
def site(request, tmp_path_factory):
    exe = os.path.abspath(request.config.getoption("--zorvane"))
    if not os.path.exists(exe):
        pytest.skip(f"{exe} is not built")
    s = Server(exe, tmp_path_factory.mktemp("heads"), cgi=".php;PHPBuildIn\n.sh;/bin/sh\n",
               init_extra="headerTimeLimit=3\r\n", prefix=unprivileged())
    d = s.docs
    for name, code in PHP_BAD.items():
        (d / name).write_text(f"<?php {code} echo 'hello';")
    (d / "hop.php").write_text("<?php " + "".join(f"header('{h}', false);" for h in HOP) + " echo 'hello';")
    for name, code in CGI_BAD.items():
        (d / name).write_text(code + "\n")
    (d / "hop.sh").write_text("printf '" + "".join(h + "\\r\\n" for h in HOP) + "\\r\\nhello'\n")
    (d / "hello.txt").write_text("hello")
    (d / "folder").mkdir()
    lock(d)
    yield s.start()
    (d / "closed").chmod(0o755)
    s.stop()


def strict(s, path, method="GET"):
    """The answer as h11 reads it, checked for what every answer carries."""
    c = h11.Connection(h11.CLIENT, max_incomplete_event_size=1 << 20)
    raw = s.raw(c.send(h11.Request(method=method, target=path, headers=[("Host", "localhost")])), timeout=60)
    head = raw.partition(b"\r\n\r\n")[0]
    assert len(head) < 65536 + 1024, (path, len(head))
    # h11 lets control bytes through in values: no tab aside is allowed.
    assert [l for l in head.split(b"\r\n") if re.search(rb"[\x00-\x08\x0a-\x1f\x7f]", l)] == [], path
    c.receive_data(raw)
    c.receive_data(b"")
    answer = c.next_event()
    assert type(answer) is h11.Response, (path, answer)
    body = b""
    while True:
        e = c.next_event()
        if type(e) is h11.Data:
            body += e.data
        elif type(e) in (h11.EndOfMessage, h11.ConnectionClosed):
            break
        else:
            pytest.fail(f"{path}: {e}")
    names = [n.decode().lower() for n, _ in answer.headers]
    dates = [v.decode() for n, v in answer.headers if n == b"date"]
    assert names.count("server") == 1 and names.count("connection") == 1, (path, answer.headers)
    assert len(dates) == 1 and DATE.match(dates[0]), (path, answer.headers)
    return answer, body



@pytest.mark.parametrize("name", [*PHP_BAD, *CGI_BAD])
def test_a_script_head_a_strict_parser_refuses_is_an_error(site, name):
    assert strict(site, "/" + name)[0].status_code == (500 if name.endswith(".php") else 502)


@pytest.mark.parametrize("name", ["hop.php", "hop.sh"])
def test_hop_by_hop_lines_of_a_script_never_pass(site, name):
    answer, body = strict(site, "/" + name)
    assert (answer.status_code, body) == (200, b"hello")
    lines = [(n.decode().lower(), v.decode()) for n, v in answer.headers]
    # The server's own: one Server line, "Connection: close", its framing.
    assert [l for l in lines if l[0] in ("keep-alive", "upgrade", "te", "trailer")] == []
    assert ("server", "Other") not in lines and ("connection", "close") in lines
    assert [n for n, _ in lines].count("transfer-encoding") <= 1


def test_date_on_every_answer(site):
    assert strict(site, "/hello.txt")[0].status_code == 200
    assert strict(site, "/missing.txt")[0].status_code == 404
    assert strict(site, "/folder")[0].status_code == 301
    assert strict(site, "/hop.sh")[0].status_code == 200


def test_what_the_server_may_not_read_is_forbidden(site):
    for path in ("/locked.txt", "/closed/", "/closed/index.html", "/shut/"):
        assert strict(site, path)[0].status_code == 403, path


def test_refused_heads_and_forbidden_files_are_logged(make_server):
    # A server of its own: error lines of requests are logged a few a second.
    s = make_server(cgi=".php;PHPBuildIn\n.sh;/bin/sh\n", prefix=unprivileged())
    (s.docs / "bad.php").write_text("<?php header('Foo Bar: x'); echo 'hello';")
    (s.docs / "bad.sh").write_text(CGI_BAD["status-101.sh"] + "\n")
    lock(s.docs)
    s.start()
    for path in ("/bad.php", "/bad.sh", "/locked.txt", "/closed/"):
        s.raw(f"GET {path} HTTP/1.1\r\nHost: localhost\r\n\r\n")
    try:
        for name in ("bad.php", "bad.sh"):
            assert wait_for(lambda: str(s.docs / name) in error_log(s)), error_log(s)
        for name in ("locked.txt", "closed"):
            assert wait_for(lambda: any(str(s.docs / name) in l and "(errno 13)" in l
                                        for l in error_log(s).splitlines())), error_log(s)
    finally:
        (s.docs / "closed").chmod(0o755)


def test_the_408_page_names_the_configured_time(site):
    with socket.create_connection(("127.0.0.1", site.port), timeout=60) as c:
        c.sendall(b"GET /hello.txt HTTP/1.1\r\n")
        answer = b""
        while b := c.recv(65536):
            answer += b
    assert answer.startswith(b"HTTP/1.1 408 "), answer[:200]
    assert b"Max. 3 Seconds" in answer, answer
