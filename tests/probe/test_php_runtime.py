"""The embedded PHP runtime as a PHP developer meets it, with the shipped cfg/php.ini."""
import concurrent.futures as cf
import contextlib
import json
import os
import re
import resource
import signal
import socket
import struct
import subprocess
import sys
import time

import pytest

import conftest

EXTENSIONS = ["mysqli", "pdo_mysql", "mysqlnd", "curl", "openssl", "gd", "intl", "zip", "bcmath", "exif",
              "sodium", "sockets", "gettext", "calendar", "Zend OPcache", "PDO", "pdo_sqlite", "sqlite3",
              "mbstring", "dom", "SimpleXML", "xml", "xmlreader", "xmlwriter", "zlib", "iconv", "fileinfo",
              "session", "ctype", "filter", "tokenizer", "json", "date", "pcre", "SPL", "standard"]

OVERFLOW = "function f($n) { return array_map('f', [$n + 1]); }"
# The suite runs against a build under AddressSanitizer too (scripts/sanitize.sh).
SANITIZED = bool(os.environ.get("ASAN_OPTIONS"))


def backdate(path):
    """OPcache leaves files alone that changed in the last two seconds."""
    past = time.time() - 3600
    os.utime(path, (past, past))


@pytest.fixture
def php(make_server):
    s = make_server(cgi=".php;PHPBuildIn\n")
    d = s.docs
    (d / "ext.php").write_text("<?php echo implode(',', get_loaded_extensions()), ',',"
                               " implode(',', get_loaded_extensions(true));")
    (d / "mysql.php").write_text("<?php mysqli_report(MYSQLI_REPORT_OFF);"
                                 " $m = @new mysqli('127.0.0.1', 'user', 'secret', 'db', (int)$_GET['port']);"
                                 " echo $m->connect_errno ? 'failed ' . $m->connect_errno : 'connected';")
    (d / "png.php").write_text("<?php $i = imagecreatetruecolor(40, 30);"
                               " imagefilledellipse($i, 20, 15, 30, 20, imagecolorallocate($i, 200, 80, 20));"
                               " header('Content-Type: image/png'); imagepng($i);")
    (d / "status.php").write_text("<?php $s = opcache_get_status(true);"
                                  " echo json_encode(['enabled' => $s['opcache_enabled'],"
                                  " 'hits' => $s['opcache_statistics']['hits'],"
                                  " 'cached' => isset($s['scripts'][__FILE__])]);")
    backdate(d / "status.php")
    (d / "version.php").write_text("<?php echo PHP_VERSION, '|', $_SERVER['SERVER_SOFTWARE'];")
    (d / "hello.php").write_text("<?php echo 'hello';")
    (d / "zts.php").write_text("<?php echo (int)ZEND_THREAD_SAFE;")
    (d / "big.php").write_text("<?php echo str_repeat('x', 10000);")
    (d / "crash.php").write_text("<?php class Leftover {} function leftover() {} " + OVERFLOW +
                                 " register_shutdown_function(function () { f(0); }); echo 'kept back';")
    (d / "destruct.php").write_text("<?php class Leftover {} " + OVERFLOW +
                                    " class Bomb { function __destruct() { f(0); } } $b = new Bomb; echo 'x';")
    (d / "overflow.php").write_text("<?php " + OVERFLOW + " f(0);")
    (d / "fresh.php").write_text("<?php echo class_exists('Leftover', false) ? 'class ' : '',"
                                 " function_exists('leftover') ? 'function ' : '', 'fresh';")
    (d / "sub").mkdir()
    return s.start()


def php_or_skip(s):
    if s.get("/hello.php").body != b"hello":
        pytest.skip("PHP runtime not available")


def our_runtime_or_skip(s):
    """Extensions, OPcache and fresh contexts come with the thread-safe runtime
    scripts/deps/php.sh builds, not with Debian's embed library."""
    php_or_skip(s)
    if s.get("/zts.php").body != b"1":
        pytest.skip("needs the runtime built by scripts/deps/php.sh")


def counts(s):
    """Descriptors and threads of the server process."""
    pid = s.proc.pid
    return len(os.listdir(f"/proc/{pid}/fd")), len(os.listdir(f"/proc/{pid}/task"))


def test_extensions_are_listed_through_the_server(php):
    our_runtime_or_skip(php)
    loaded = php.get("/ext.php").body.decode().split(",")
    missing = [e for e in EXTENSIONS if e not in loaded]
    assert not missing, f"missing {missing} in {loaded}"


def test_mysqli_without_a_server_fails_cleanly(php):
    our_runtime_or_skip(php)
    r = php.get(f"/mysql.php?port={conftest.free_port()}")
    assert r.status == 200
    assert r.body == b"failed 2002"


def test_gd_image_is_made_and_served(php):
    our_runtime_or_skip(php)
    r = php.get("/png.php")
    assert r.status == 200
    assert r.headers["content-type"] == "image/png"
    assert r.body[:8] == b"\x89PNG\r\n\x1a\n"
    assert r.headers["content-length"] == str(len(r.body))
    width, height = struct.unpack(">II", r.body[16:24])
    assert (width, height) == (40, 30)


def test_opcache_hits_and_an_edit_shows_at_once(php):
    our_runtime_or_skip(php)
    php.get("/status.php")
    import json
    status = json.loads(php.get("/status.php").body)
    assert status["enabled"] and status["hits"] >= 1 and status["cached"], status
    page = php.docs / "edited.php"
    page.write_text("<?php echo 'first';")
    backdate(page)
    assert php.get("/edited.php").body == b"first"
    assert php.get("/edited.php").body == b"first"
    page.write_text("<?php echo 'second';")
    assert php.get("/edited.php").body == b"second"
    page.write_text("<?php echo 'third';")
    assert php.get("/edited.php").body == b"third"


def test_version_is_the_embedded_runtimes_everywhere(php):
    php_or_skip(php)
    r = php.get("/version.php")
    version, software = r.body.decode().split("|")
    name = "Zorvane with PHP " + version
    assert conftest.WITH_PHP == name
    assert software == name
    assert r.header_lines[0] == f"Server: {name} V1.1"
    out = php.output()
    assert f"{name} running ..." in out
    assert "5.4.3" not in out and b"5.4.3" not in r.raw
    # The windowed program's title and autostart entry are built in the same way.
    gui = os.path.join(os.path.dirname(php.exe), "zorvane_gui")
    if os.path.exists(gui):
        with open(gui, "rb") as f:
            data = f.read()
        assert name.encode() in data and b"PHP 5.4.3" not in data


def test_missing_script_is_404_without_a_path(php):
    php_or_skip(php)
    for path in ["/nothere.php", "/sub/nothere.php"]:
        r = php.get(path)
        assert r.status == 404, path
        assert str(php.docs).encode() not in r.raw
        assert b"Failed opening" not in r.raw


def test_fully_buffered_answer_carries_its_length(php):
    php_or_skip(php)
    r = php.get("/hello.php")
    assert r.headers.get("content-length") == "5" and r.body == b"hello"
    # Output beyond the 4 KiB buffer went out while the script ran: it streams.
    r = php.get("/big.php")
    assert "content-length" not in r.headers and r.body == b"x" * 10000


def test_crash_in_request_shutdown_is_500_and_leaves_nothing_behind(php):
    our_runtime_or_skip(php)
    before = counts(php)
    log = php.base / "error.log"
    lines_before = log.read_text().count("\n") if log.exists() else 0
    n = 30
    with cf.ThreadPoolExecutor(15) as pool:
        answers = list(pool.map(lambda i: php.get("/crash.php" if i % 2 else "/destruct.php"), range(n)))
    for r in answers:
        assert r.status_line == "HTTP/1.1 500 Internal Server Error"
        assert r.body == b"PHP has encountered a Stack overflow"
    with cf.ThreadPoolExecutor(15) as pool:
        bodies = list(pool.map(lambda i: php.get("/fresh.php").body, range(n)))
    assert bodies == [b"fresh"] * n
    # One line each, or counted in the line that says how many were not logged.
    deadline = time.monotonic() + 3
    while True:
        lines = log.read_text().splitlines()[lines_before:]
        logged = sum("PHP has encountered a Stack overflow" in line for line in lines)
        counted = [int(m) for line in lines
                   for m in re.findall(r"(\d+) more request error lines? in the last second (?:was|were) not", line)]
        if logged + sum(counted) >= n or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    assert logged + sum(counted) == n and logged + len(counted) == len(lines), lines
    assert counts(php) == before


def test_sent_segv_leaves_the_crash_guard_armed(php):
    php_or_skip(php)
    for _ in range(3):
        os.kill(php.proc.pid, signal.SIGSEGV)
    time.sleep(0.2)
    assert php.proc.poll() is None
    r = php.get("/overflow.php")
    assert r.status == 500 and r.body == b"PHP has encountered a Stack overflow"
    assert php.proc.poll() is None
    assert php.get("/hello.php").body == b"hello"


@pytest.mark.parametrize("tz,zone", [("Europe/Berlin", "Europe/Berlin"), (":America/New_York", "America/New_York")])
def test_date_follows_the_system_time_zone(make_server, tz, zone):
    if not os.path.exists(f"/usr/share/zoneinfo/{zone}"):
        pytest.skip("no zone files on this machine")
    s = make_server(cgi=".php;PHPBuildIn\n", env={"TZ": tz})
    (s.docs / "zone.php").write_text("<?php echo date_default_timezone_get();")
    s.start()
    r = s.get("/zone.php")
    if r.status != 200:
        pytest.skip("PHP runtime not available")
    assert r.body.decode() == zone


# PHP settings an application sets for itself, added to the shipped php.ini.
APPLICATION_INI = """
variables_order = "EGPCS"
post_max_size = 1K
max_execution_time = 2
output_buffering = 0
opcache.memory_consumption = 16
opcache.interned_strings_buffer = 4
"""


def body_of(r):
    """The body of an answer, which must have come whole (its last chunk too)."""
    assert r.whole, r.raw[-300:]
    return r.body


@pytest.fixture
def app(make_server):
    s = make_server(cgi=".php;PHPBuildIn\n")
    with open(s.base / "cfg" / "php.ini", "a") as f:
        f.write(APPLICATION_INI)
    return s


@contextlib.contextmanager
def cpu_hogs():
    """A busy process on every core, for as long as the block runs. They run
    at the lowest priority: the CPU is short for the server, not for the
    tests running beside this one."""
    hogs = [subprocess.Popen([sys.executable, "-c", "import os\nos.nice(19)\nwhile True: pass"])
            for _ in range(os.cpu_count() or 2)]
    try:
        yield
    finally:
        for h in hogs:
            h.kill()
        for h in hogs:
            h.wait()


def opcache_statistics(s):
    (s.docs / "opstats.php").write_text("<?php echo json_encode(opcache_get_status(false)['opcache_statistics']);")
    return json.loads(s.get("/opstats.php").body)


def test_opcache_reset_under_load_waits_for_the_running_scripts(app):
    d = app.docs
    (d / "hello.php").write_text("<?php echo 'hello';")
    (d / "zts.php").write_text("<?php echo (int)ZEND_THREAD_SAFE;")
    (d / "work.php").write_text("<?php function row($i) { return str_repeat(chr(97 + $i % 26), $i % 40); }"
                                " $rows = []; for ($i = 0; $i < 3000; $i++) { $rows[] = row($i); }"
                                " echo 'work ', strlen(implode('', $rows));")
    (d / "reset.php").write_text("<?php echo opcache_reset() ? 'reset' : 'pending';")
    for name in ("work.php", "reset.php"):
        backdate(d / name)
    app.start()
    our_runtime_or_skip(app)
    expected = b"work %d" % sum(i % 40 for i in range(3000))

    def work():
        return [(r.status, body_of(r)) for r in (app.get("/work.php") for _ in range(100))]

    def resets():
        return [(r.status, body_of(r)) for r in (app.get("/reset.php") for _ in range(40))]

    with cpu_hogs(), cf.ThreadPoolExecutor(13) as pool:
        loops = [pool.submit(work) for _ in range(12)]
        reset_answers = pool.submit(resets).result()
        answers = [a for loop in loops for a in loop.result()]
    assert app.proc.poll() is None, app.output()[-2000:]
    assert answers == [(200, expected)] * 1200
    assert all(status == 200 and body in (b"reset", b"pending") for status, body in reset_answers), reset_answers
    assert opcache_statistics(app)["manual_restarts"] >= 1


def test_full_opcache_restarts_under_edits_and_readers(app):
    """An editor saves a large script again and again while 16 clients read it:
    each version fills the 16 MB cache further until OPcache restarts."""
    d = app.docs
    (d / "hello.php").write_text("<?php echo 'hello';")
    (d / "zts.php").write_text("<?php echo (int)ZEND_THREAD_SAFE;")
    app.start()
    our_runtime_or_skip(app)
    page = d / "edited.php"
    lines = 6000
    body = "".join(f"$t[] = 'l{i}' . $v;\n" for i in range(lines))

    def save(version):
        draft = d / "edited.tmp"
        draft.write_text(f"<?php $v = {version}; $t = [];\n{body}echo 'version ', $v, ' ', count($t);")
        # An old time, one second further for each version: OPcache takes
        # the file as changed and caches it at once.
        os.utime(draft, (1_000_000_000 + version, 1_000_000_000 + version))
        os.replace(draft, page)

    save(0)
    seen = {"latest": 0, "bad": [], "count": 0}
    done = False

    def reader():
        while not done:
            r = app.get("/edited.php")
            m = re.fullmatch(rb"version (\d+) (\d+)", body_of(r))
            if r.status != 200 or not m or int(m.group(2)) != lines:
                seen["bad"].append((r.status, r.raw[:300]))
                return
            seen["latest"] = max(seen["latest"], int(m.group(1)))
            seen["count"] += 1

    with cpu_hogs(), cf.ThreadPoolExecutor(16) as pool:
        readers = [pool.submit(reader) for _ in range(16)]
        try:
            for version in range(1, 80):
                save(version)
                # Each version is read (and so cached) before the next one.
                deadline = time.monotonic() + 30
                while seen["latest"] < version and not seen["bad"] and app.proc.poll() is None:
                    assert time.monotonic() < deadline, f"version {version} never read"
                    time.sleep(0.01)
                if seen["bad"] or app.proc.poll() is not None:
                    break
                if version % 10 == 0 and opcache_statistics(app)["oom_restarts"] >= 2:
                    break
        finally:
            done = True
            for r in readers:
                r.result()
    assert app.proc.poll() is None, app.output()[-2000:]
    assert not seen["bad"], seen["bad"][:3]
    assert opcache_statistics(app)["oom_restarts"] >= 1


def test_time_limit_counts_the_scripts_own_execution(app):
    d = app.docs
    (d / "hello.php").write_text("<?php echo 'hello';")
    (d / "sleep.php").write_text("<?php sleep(3); echo 'awake';")
    (d / "busy.php").write_text("<?php $n = 0; while (true) { $n++; }")
    app.start()
    php_or_skip(app)
    # Sleeping is no execution of the script: past the 2 s limit it goes on.
    r = app.get("/sleep.php")
    assert (r.status, body_of(r)) == (200, b"awake")
    # A busy loop is still stopped at the limit, and the worker serves on.
    r = app.get("/busy.php")
    assert b"Maximum execution time of 2 seconds exceeded" in body_of(r)
    assert body_of(app.get("/hello.php")) == b"hello"


def test_environment_is_the_requests(app):
    (app.docs / "hello.php").write_text("<?php echo 'hello';")
    (app.docs / "env.php").write_text(
        "<?php echo json_encode([getenv('REMOTE_ADDR'), getenv('REQUEST_METHOD'), getenv('HTTP_HOST'),"
        " getenv('REMOTE_ADDR', true), getenv('PATH'), $_ENV['REMOTE_ADDR'] ?? null, $_ENV['HTTP_HOST'] ?? null,"
        " isset($_ENV['PATH']) || isset($_ENV['HOME']), isset(getenv()['PATH']), getenv()['REQUEST_METHOD'] ?? null]);")
    app.start()
    php_or_skip(app)
    r = app.get("/env.php", method="POST", body=b"x=1")
    assert json.loads(body_of(r)) == ["127.0.0.1", "POST", "localhost", False, False, "127.0.0.1", "localhost",
                                      False, False, "POST"]


def test_post_max_size_is_phps_to_enforce(app):
    d = app.docs
    (d / "hello.php").write_text("<?php echo 'hello';")
    (d / "form.php").write_text("<?php echo '|', json_encode($_POST);")
    (d / "put.php").write_text("<?php $in = file_get_contents('php://input');"
                               " echo $_SERVER['REQUEST_METHOD'], ' ', strlen($in), ' ', md5($in);")
    app.start()
    php_or_skip(app)
    import hashlib
    # A form body over post_max_size (1 KiB here): the script runs, with
    # PHP's warning and an empty $_POST.
    form = b"a=" + b"x" * 2046
    r = app.get("/form.php", ["Content-Type: application/x-www-form-urlencoded"], method="POST", body=form)
    text = body_of(r)
    assert r.status == 200 and text.endswith(b"|[]"), r.raw[:500]
    assert b"POST Content-Length of 2048 bytes exceeds the limit of 1024 bytes" in text
    r = app.get("/form.php", ["Content-Type: application/x-www-form-urlencoded"], method="POST", body=b"a=1")
    assert body_of(r) == b'|{"a":"1"}'
    # PHP applies no such limit to a raw body: it arrives whole.
    raw = bytes(range(256)) * 64
    r = app.get("/put.php", ["Content-Type: application/octet-stream"], method="PUT", body=raw)
    assert body_of(r) == f"PUT {len(raw)} {hashlib.md5(raw).hexdigest()}".encode()


def spaced_output(i):
    """What spaced.php writes at step i: lines of many sizes, a few larger
    than a whole piece of gathered output."""
    n = 30000 if i % 500 == 0 else (i * 7919) % 301
    return bytes([97 + i % 26]) * n + b"\n"


SPACED_STEPS = 4000


def test_unbuffered_echoes_arrive_whole_and_in_order(app):
    d = app.docs
    (d / "hello.php").write_text("<?php echo 'hello';")
    (d / "spaced.php").write_text(
        "<?php for ($i = 0; $i < %d; $i++) { $n = $i %% 500 == 0 ? 30000 : ($i * 7919) %% 301;"
        " echo str_repeat(chr(97 + $i %% 26), $n), \"\\n\"; if ($i %% 997 == 0) flush(); }" % SPACED_STEPS)
    app.start()
    php_or_skip(app)
    expected = b"".join(spaced_output(i) for i in range(SPACED_STEPS))

    def fetch(pause):
        with socket.create_connection(("127.0.0.1", app.port), timeout=30) as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(b"GET /spaced.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            chunks = []
            while True:
                b = s.recv(4096)
                if not b:
                    break
                chunks.append(b)
                if pause:
                    time.sleep(pause)
        return conftest.Response(b"".join(chunks))

    with cf.ThreadPoolExecutor(10) as pool:
        answers = list(pool.map(fetch, [0] * 8 + [0.001, 0.002]))
    for r in answers:
        got = body_of(r)
        assert r.status == 200 and len(got) == len(expected) and got == expected


def test_flushed_output_arrives_while_the_script_runs(app):
    go = app.docs / "go"
    (app.docs / "hello.php").write_text("<?php echo 'hello';")
    (app.docs / "stream.php").write_text(
        "<?php echo 'first'; flush(); $until = microtime(true) + 20;"
        " while (!file_exists('go') && microtime(true) < $until) { echo ''; usleep(10000); }"
        " echo file_exists('go') ? ' then' : ' late';")
    app.start()
    php_or_skip(app)
    with socket.create_connection(("127.0.0.1", app.port), timeout=20) as s:
        s.sendall(b"GET /stream.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        received = b""
        while b"first" not in received:
            b = s.recv(4096)
            assert b, received
            received += b
        # The script waits for this file: it sees it only if 'first' came
        # before the script ended.
        go.write_text("")
        while True:
            b = s.recv(4096)
            if not b:
                break
            received += b
    assert body_of(conftest.Response(received)) == b"first then"


def test_a_heap_that_cannot_be_had_is_503_and_the_server_lives(make_server):
    if SANITIZED:
        pytest.skip("the sanitizer's shadow memory does not fit an address space limit")
    s = make_server(cgi=".php;PHPBuildIn\n")
    (s.docs / "hello.php").write_text("<?php echo 'hello';")
    (s.docs / "page.html").write_text("page")
    s.start()
    # The server has started its threads once it answers.
    assert s.get("/page.html").body == b"page"
    # No PHP request yet: a worker's first script must make its runtime
    # context, which a megabyte more of address space cannot hold.
    pid = s.proc.pid
    with open(f"/proc/{pid}/status") as f:
        size = int(re.search(r"VmSize:\s+(\d+) kB", f.read()).group(1)) * 1024
    resource.prlimit(pid, resource.RLIMIT_AS, (size + (1 << 20), resource.RLIM_INFINITY))
    try:
        answers = [s.get("/hello.php") for _ in range(3)]
        page = s.get("/page.html")
    finally:
        if s.proc.poll() is None:
            resource.prlimit(pid, resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    assert s.proc.poll() is None, s.output()[-2000:]
    assert [r.status for r in answers] == [503] * 3
    assert page.status == 200 and page.body == b"page"
    assert body_of(s.get("/hello.php")) == b"hello"
