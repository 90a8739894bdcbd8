"""A connection's rules seen from its clients: a half-close never costs the
answer, every wait has a limit users can set (the queue for a worker, the
programs that run at once, a program's silence), a shortage of descriptors
answers 503, and clients that never read cannot take PHP down."""
import os
import resource
import socket
import threading
import time

import pytest

from conftest import Response, get_whole as get, in_parallel, limits, logged, read_slowly

SANITIZED = bool(os.environ.get("ASAN_OPTIONS"))


@pytest.fixture
def site(make_server):
    s = make_server(cgi=".php;PHPBuildIn\n.sh;/bin/sh\n", extra_args=["--loglevel=1"])
    d = s.docs
    (d / "hello.php").write_text("<?php echo 'hello';")
    (d / "hello.sh").write_text("printf 'Content-Type: text/plain\\r\\n\\r\\nhello'\n")
    (d / "later.php").write_text("<?php usleep(200000); echo str_repeat('p', 100000);")
    (d / "later.sh").write_text("sleep 0.2; printf 'Content-Type: text/plain\\r\\n\\r\\n'; head -c 100000 /dev/zero\n")
    (d / "nap.php").write_text("<?php set_time_limit(0); sleep((int)$_GET['s']); echo 'rested';")
    return s






def test_a_half_closed_client_gets_its_whole_answer_whenever_it_shuts(site):
    site.start()
    jobs, wanted = [], []
    for path, body in (("/later.php", b"p" * 100000), ("/later.sh", bytes(100000))):
        for delay in (0, 0.005, 0.05, 0.5):
            jobs += [lambda path=path, delay=delay: get(site.port, path, shut_after=delay)] * 10
            wanted += [(path, delay, body)] * 10
    answers = in_parallel(jobs)
    wrong = [(path, delay, r) for (path, delay, body), r in zip(wanted, answers)
             if not isinstance(r, Response) or r.status != 200 or r.body != body]
    assert not wrong, wrong[:3]


def test_a_request_waits_for_a_worker_at_most_the_queue_limit(site):
    limits(site, scriptQueueLimit=1)
    site.start()
    get(site.port, "/hello.php")
    # Every worker sleeps.
    sleepers = []
    for _ in range(15):
        t = threading.Thread(target=lambda: sleepers.append(get(site.port, "/nap.php?s=6")))
        t.start()
    time.sleep(1)
    started = time.monotonic()
    r = get(site.port, "/hello.php")
    took = time.monotonic() - started
    assert r.status == 503 and r.headers.get("retry-after"), r.raw[:200]
    assert 0.9 < took < 4, took
    assert logged(site, b"No worker was free for 1 seconds: 503 for /hello.php (scriptQueueLimit).")
    deadline = time.monotonic() + 20
    while len(sleepers) < 15 and time.monotonic() < deadline:
        time.sleep(0.1)
    assert [r.body for r in sleepers] == [b"rested"] * 15


def test_cgi_programs_run_at_most_the_program_limit_at_once(site):
    limits(site, cgiPrograms=3)
    (site.docs / "slot.sh").write_text(
        "mkdir -p slots; touch slots/$$; ls slots | wc -l >> counts; sleep 0.5; rm slots/$$\n"
        "printf 'Content-Type: text/plain\\r\\n\\r\\nran'\n")
    site.start()
    results = in_parallel([lambda: get(site.port, "/slot.sh")] * 12)
    assert all(isinstance(r, Response) and r.body == b"ran" for r in results), results
    counts = [int(n) for n in (site.docs / "counts").read_text().split()]
    assert len(counts) == 12 and max(counts) <= 3, counts
    # PHP does not wait behind programs that wait for a slot.
    assert get(site.port, "/hello.php").body == b"hello"


def test_time_a_program_waits_for_its_slow_client_is_no_silence(site):
    # A 1 MiB cap on temporary space: the program waits for its client.
    limits(site, cgiTimeLimit=1, tempSpaceLimit=1)
    (site.docs / "much.sh").write_text("printf 'Content-Type: text/plain\\r\\n\\r\\n'; head -c 3000000 /dev/zero\n")
    (site.docs / "mute.sh").write_text("sleep 5; printf 'Content-Type: text/plain\\r\\n\\r\\nlate'\n")
    site.start()
    r = Response(read_slowly(site.port, "/much.sh", 1_000_000))
    assert r.status == 200 and r.body == bytes(3000000), len(r.body)
    r = get(site.port, "/mute.sh")
    assert r.status == 504


def test_a_shortage_of_descriptors_answers_503(site):
    site.prefix = ["prlimit", "--nofile=300:300"]
    (site.docs / "pause.sh").write_text("sleep 0.3; printf 'Content-Type: text/plain\\r\\n\\r\\nok'\n")
    site.start()
    results = in_parallel([lambda: get(site.port, "/pause.sh")] * 120)
    statuses = sorted({r.status if isinstance(r, Response) else type(r).__name__ for r in results})
    assert set(statuses) <= {200, 503}, statuses
    assert 200 in statuses
    assert get(site.port, "/hello.sh").body == b"hello"


def test_clients_that_never_read_cannot_take_php_down(site):
    limits(site, tempSpaceLimit=1)
    (site.docs / "big.php").write_text("<?php echo str_repeat(str_repeat('x', 1023) . \"\\n\", 20 * 1024);")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    site.start()
    sockets = []
    try:
        for _ in range(100):
            s = socket.create_connection(("127.0.0.1", site.port), timeout=10)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(b"GET /big.php HTTP/1.1\r\nHost: x\r\n\r\n")
            sockets.append(s)
        time.sleep(2)
        started = time.monotonic()
        r = get(site.port, "/hello.php")
        took = time.monotonic() - started
        assert r.body == b"hello" and took < (3 if SANITIZED else 1), took
    finally:
        for s in sockets:
            s.close()
