"""Routing and the server's own files, as users meet them: path info that
names a file of another script type, the server's cfg/ and error.log under a
document folder that holds them, PHP's own log lines, a PHP request that
cannot start, and the single-instance lock held by another process."""
import fcntl
import os
import stat
import subprocess

import pytest

from conftest import error_log, wait_for

PATH_INFO_PROGRAMS = {
    "env.sh": "printf 'Content-Type: text/plain\\r\\n\\r\\n%s' \"$PATH_INFO\"\n",
    "env.pl": 'print "Content-Type: text/plain\\r\\n\\r\\n$ENV{PATH_INFO}";\n',
    "env.py": 'import os\nprint("Content-Type: text/plain\\r\\n\\r\\n" + os.environ["PATH_INFO"], end="")\n',
}



def php_or_skip(s):
    (s.docs / "hello.php").write_text("<?php echo 'hello';")
    if s.get("/hello.php").body != b"hello":
        pytest.skip("PHP runtime not available")


def test_path_info_may_name_a_file_of_another_script_type(make_server):
    # The keys as cfg/cgi.txt has them, with .py added after them.
    s = make_server(cgi=".php;PHPBuildIn\n.sh;/bin/sh\n.pl;/usr/bin/perl\n.py;/usr/bin/python3\n")
    (s.docs / "cgi").mkdir()
    for name, text in PATH_INFO_PROGRAMS.items():
        (s.docs / "cgi" / name).write_text(text)
    s.start()
    for url, path_info in [("/cgi/env.sh/x.php", b"/x.php"), ("/cgi/env.pl/tools/build.sh", b"/tools/build.sh"),
                           ("/cgi/env.py/a.pl/b", b"/a.pl/b"), ("/cgi/env.sh/plain", b"/plain")]:
        r = s.get(url)
        assert (r.status, r.body) == (200, path_info), (url, r.raw[:300], error_log(s)[-1000:])
    # Where no program stands, it stays a missing page.
    assert s.get("/cgi/none.sh/x.php").status == 404


def test_the_servers_own_files_are_not_served_from_its_folder(make_server):
    s = make_server(extra_args=["--docpath=."])
    (s.base / "error.log").write_text("")
    (s.base / "public.txt").write_text("public")
    s.start()
    assert s.get("/public.txt").body == b"public"
    for url in ["/cfg/init.txt", "/cfg/php.ini", "/error.log", "/CFG/init.txt", "/Error.Log", "/%2e/cfg/init.txt",
                "/./cfg/cgi.txt", "/cfg/./mime.txt", "/%63fg/init.txt", "/cfg", "/cfg/"]:
        assert s.get(url).status == 404, url


def test_php_log_lines_reach_error_log_and_the_console(make_server):
    s = make_server(cgi=".php;PHPBuildIn\n").start()
    php_or_skip(s)
    (s.docs / "log.php").write_text(
        "<?php error_log('probe log line'); trigger_error('probe warning', E_USER_WARNING); echo 'ok';")
    assert s.get("/log.php").status == 200
    for text in ["probe log line", "PHP Warning:  probe warning"]:
        assert wait_for(lambda: text in error_log(s)), error_log(s)
        assert wait_for(lambda: text in s.output()), s.output()[-2000:]


def test_a_php_request_that_cannot_start_is_500_and_logged_with_the_reason(make_server):
    s = make_server(cgi=".php;PHPBuildIn\n")
    ini = s.base / "cfg" / "php.ini"
    if not ini.exists():
        pytest.skip("no cfg/php.ini")
    # PHP cannot get an output buffer this large.
    ini.write_text(ini.read_text() + "\noutput_buffering = 99999999999999\n")
    (s.docs / "hello.php").write_text("<?php echo 'hello';")
    s.start()
    r = s.get("/hello.php")
    assert r.status == 500 and "retry-after" not in r.headers, r.raw[:300]
    assert wait_for(lambda: "PHP could not start the request" in error_log(s)), error_log(s)
    line = next(l for l in error_log(s).splitlines() if "PHP could not start the request" in l)
    assert "hello.php: " in line and "memory" in line.lower(), line


def test_a_lock_held_by_another_process_is_said_and_never_waited_for(make_server, tmp_path):
    lock_dir = tmp_path / "lock"
    lock_dir.mkdir()
    s = make_server(env={"ZORVANE_LOCK_DIR": str(lock_dir)})
    (s.docs / "hello.txt").write_text("hello")
    s.start()
    s.stop()
    files = sorted(lock_dir.iterdir())
    assert files and all(stat.S_IMODE(f.stat().st_mode) == 0o600 for f in files), \
        [(f.name, oct(f.stat().st_mode)) for f in files]
    # A file a process may read, locked exclusively by it, keeps no server from starting.
    held = [os.open(f, os.O_RDONLY) for f in files]
    try:
        for fd in held:
            fcntl.flock(fd, fcntl.LOCK_EX)
        s.start()
        assert s.get("/hello.txt").body == b"hello"
        s.stop()
    finally:
        for fd in held:
            os.close(fd)
    # The user's own process that opens the lock for writing can hold it
    # exclusively: the server says so and ends.
    lock = next(f for f in files if f.suffix == ".lock")
    fd = os.open(lock, os.O_RDWR)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX)
        out = subprocess.run([s.exe], cwd=s.base, env=s.env, capture_output=True, timeout=60)
    finally:
        os.close(fd)
    assert out.returncode != 0 and str(lock).encode() in out.stderr, out
