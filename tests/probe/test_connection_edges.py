"""A connection's edges, as clients and operators meet them: where a request
begins, what a flood of clients that left costs, program slots, programs that
outlive their output, OPcache restarts, stops and temporary space."""
import os
import socket
import subprocess
import threading
import time

import pytest

from conftest import Response, get_whole as get, in_parallel, limits, logged, wait_for


@pytest.fixture
def site(make_server):
    s = make_server(cgi=".php;PHPBuildIn\n.sh;/bin/sh\n", extra_args=["--loglevel=1"])
    (s.docs / "hello.txt").write_bytes(b"hello\n")
    return s


def test_a_program_found_by_a_worker_takes_a_slot_as_others_do(site):
    limits(site, cgiPrograms=2)
    # A folder too large to search on the loop for a name's case: the
    # request is routed on a worker. Each run changes the folder, so that
    # no listing of it is kept while the requests come.
    big = site.docs / "big"
    big.mkdir()
    for i in range(6000):
        (big / f"an-entry-with-a-rather-long-name-{i:05}.txt").touch()
    (big / "slot.sh").write_text(
        ": > stamp.$$; mkdir -p ../slots; touch ../slots/$$; ls ../slots | wc -l >> ../counts; sleep 2;"
        " rm ../slots/$$\nprintf 'Content-Type: text/plain\\r\\n\\r\\nran'\n")
    site.start()
    os.utime(big)
    results = in_parallel([lambda: get(site.port, "/big/SLOT.sh")] * 8)
    assert all(isinstance(r, Response) and r.body == b"ran" for r in results), results
    counts = [int(n) for n in (site.docs / "counts").read_text().split()]
    assert len(counts) == 8 and max(counts) <= 2, counts


def test_a_program_that_closes_its_output_runs_on_and_keeps_its_slot(site):
    limits(site, cgiPrograms=1, cgiTimeLimit=2)
    d = site.docs
    (d / "early.sh").write_text(
        "printf 'Content-Type: text/plain\\r\\n\\r\\nearly'; exec 1>&-\n"
        "n=0; while [ ! -e ../go ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done; touch ../marker\n")
    (d / "next.sh").write_text(
        "if [ -e ../marker ]; then echo after > ../order; else echo before > ../order; fi\n"
        "printf 'Content-Type: text/plain\\r\\n\\r\\nnext'\n")
    (d / "stuck.sh").write_text(
        "trap 'touch ../termed; exit 0' TERM\n"
        "printf 'Content-Type: text/plain\\r\\n\\r\\nstuck'; exec 1>&-\n"
        "while :; do sleep 0.1; done\n")
    site.start()
    # The answer is complete while the program still runs.
    r = get(site.port, "/early.sh")
    assert (r.status, r.body, r.whole) == (200, b"early", True), r.raw
    # It holds the one slot until it ends: the next program starts after it.
    later = []
    t = threading.Thread(target=lambda: later.append(get(site.port, "/next.sh")))
    t.start()
    (site.base / "go").touch()
    t.join(60)
    assert later and later[0].body == b"next"
    assert wait_for(lambda: (site.base / "marker").exists())
    assert (site.base / "order").read_text() == "after\n"
    # One that never ends is asked to, cgiTimeLimit after its answer.
    r = get(site.port, "/stuck.sh")
    assert (r.status, r.body) == (200, b"stuck")
    assert wait_for(lambda: (site.base / "termed").exists(), 20)
    assert get(site.port, "/next.sh").body == b"next"


def post(port, path, body, keep=None):
    """The answer to a POST; keep (a list) takes the socket, left open."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        s.sendall(f"POST {path} HTTP/1.1\r\nHost: x\r\nContent-Length: {len(body)}\r\n\r\n".encode())
        try:
            s.sendall(body)
        except OSError:
            pass  # refused before the whole body went
        data = b""
        while True:  # the server shuts its side after each answer
            b = s.recv(65536)
            if not b:
                break
            data += b
        return Response(data)
    finally:
        if keep is None:
            s.close()
        else:
            keep.append(s)


def test_temporary_space_follows_what_is_free(site, tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", str(tmp)]).returncode != 0:
        pytest.skip("no tmpfs can be mounted here")
    try:
        with open(tmp / "filler", "wb") as f:
            try:
                f.write(bytes(8 << 20))
            except OSError:
                pass  # full
        site.env["TMPDIR"] = str(tmp)
        (site.docs / "len.sh").write_text("printf 'Content-Type: text/plain\\r\\n\\r\\n'; wc -c | tr -d ' '\n")
        site.start()
        body = bytes(100_000)
        assert post(site.port, "/len.sh", body).status == 503
        # Freed after the start: the limit follows.
        (tmp / "filler").unlink()
        r = post(site.port, "/len.sh", body)
        assert (r.status, r.body.strip()) == (200, b"100000"), r.raw[:300]
        # A refused upload's space is free again by the time its client
        # hears of it, while its connection is still open.
        held = []
        assert post(site.port, "/len.sh", bytes(5 << 19), keep=held).status == 503
        r = post(site.port, "/len.sh", body)
        assert (r.status, r.body.strip()) == (200, b"100000"), r.raw[:300]
        for s in held:
            s.close()
        # A temporary file that cannot be made says why.
        subprocess.run(["mount", "-o", "remount,ro", str(tmp)], check=True)
        assert post(site.port, "/len.sh", body).status == 500
        assert logged(site, b"(errno 30)")
    finally:
        site.stop()
        subprocess.run(["umount", "-l", str(tmp)])


def test_a_head_cut_short_by_the_end_of_input_runs_nothing(site):
    (site.docs / "t.sh").write_text("touch ../ran-$REQUEST_METHOD\nprintf 'Content-Type: text/plain\\r\\n\\r\\nran'\n")
    site.start()
    cut = ["POST /t.sh HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nCookie: s=abc",
           "GET /t.sh HTTP/1.1\r\nHost: x\r\n"]
    for head in cut:
        assert b"ran" not in site.raw(head, shut=True)
    # A whole head with its empty line runs, with the end of input after it.
    assert site.raw("HEAD /t.sh HTTP/1.1\r\nHost: x\r\n\r\n", shut=True).startswith(b"HTTP/1.1 200")
    assert sorted(p.name for p in site.base.glob("ran-*")) == ["ran-HEAD"]


@pytest.mark.parametrize("signal_name", ["SIGTERM", "SIGINT", "SIGHUP"])
def test_a_stop_refuses_new_connections_and_ends_in_time(site, signal_name):
    import signal
    d = site.docs
    (d / "slow.sh").write_text("touch ../slow-started; sleep 1; printf 'Content-Type: text/plain\\r\\n\\r\\nslow'\n")
    (d / "long.sh").write_text("echo $$ > ../long-pid; sleep 60; printf 'Content-Type: text/plain\\r\\n\\r\\nlong'\n")
    site.start()
    answers = []
    threads = [threading.Thread(target=lambda: answers.append(get(site.port, "/slow.sh"))),
               threading.Thread(target=in_parallel, args=([lambda: get(site.port, "/long.sh")],))]
    for t in threads:
        t.start()
    assert wait_for(lambda: (site.base / "slow-started").exists() and (site.base / "long-pid").exists(), 20)
    program = int((site.base / "long-pid").read_text())
    sent = time.monotonic()
    site.proc.send_signal(getattr(signal, signal_name))

    def ended():  # gone, or a zombie nobody reaps
        try:
            return open(f"/proc/{program}/stat").read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True

    def refused_while_draining():
        try:
            socket.create_connection(("127.0.0.1", site.port), timeout=1).close()
            return False
        except (ConnectionRefusedError, ConnectionResetError):
            return not ended()

    # The running program is cut when the drain ends: new connections are
    # refused before that.
    assert wait_for(refused_while_draining, 10)
    site.proc.wait(30)
    took = time.monotonic() - sent
    for t in threads:
        t.join(30)
    assert took < 4, took
    assert answers and answers[0].body == b"slow"
    assert f"{signal_name}: stopping".encode() in site.out_path.read_bytes()
    assert wait_for(ended, 10)


def test_a_flood_of_closed_clients_leaves_the_server_reachable(site):
    site.prefix = ["prlimit", "--nofile=256:256"]
    (site.docs / "nap.php").write_text("<?php set_time_limit(0); sleep(20); echo 'rested';")
    site.start()
    for _ in range(400):
        with socket.create_connection(("127.0.0.1", site.port), timeout=10) as s:
            s.sendall(b"GET /nap.php HTTP/1.1\r\nHost: x\r\n\r\n")
    flood_ended = time.monotonic()
    r = get(site.port, "/hello.txt")
    assert r.status == 200 and time.monotonic() - flood_ended < 2, r.raw[:200]


def test_a_pending_opcache_restart_makes_no_request_wait(site):
    d = site.docs
    (d / "hello.php").write_text("<?php echo 'hello';")
    (d / "reset.php").write_text("<?php echo opcache_reset() ? 'reset' : 'off';")
    (d / "hold.php").write_text(
        "<?php set_time_limit(0); touch(__DIR__ . '/../held'); $n = 0;"
        " while (!file_exists(__DIR__ . '/../release') && $n++ < 600) usleep(100000); echo 'released';")
    (d / "restarts.php").write_text("<?php echo opcache_get_status(false)['opcache_statistics']['manual_restarts'];")
    site.start()
    if get(site.port, "/reset.php").body != b"reset":
        pytest.skip("no OPcache here")
    held = []
    t = threading.Thread(target=lambda: held.append(get(site.port, "/hold.php")))
    t.start()
    assert wait_for(lambda: (site.base / "held").exists(), 20)
    restarts = int(get(site.port, "/restarts.php").body)
    assert get(site.port, "/reset.php").body == b"reset"
    # Pages go on uncached while one runs; a wait for the running one (the
    # stall this guards against) would take two seconds.
    for _ in range(3):
        started = time.monotonic()
        assert get(site.port, "/hello.php").body == b"hello"
        assert time.monotonic() - started < 1.5
    (site.base / "release").touch()
    t.join(60)
    assert held and held[0].body == b"released"
    # With none running, the next request carries out the restart.
    assert int(get(site.port, "/restarts.php").body) > restarts
