"""Waiting in the end-to-end tests: for a condition, a child's first line, a port. Every wait also
ends when the running test's time is up, so that no test outlives its limit without a signal."""

import select
import socket
import time


# When the running test's time is up (time.monotonic()), if it has a limit: every wait ends by then.
_test_deadline = None


def limit_waits(seconds):
    """From now on, every wait ends within seconds: the running test's time limit."""
    global _test_deadline
    _test_deadline = time.monotonic() + seconds


def lift_limit():
    global _test_deadline
    _test_deadline = None


def wait_for(predicate, timeout, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    limited = _test_deadline is not None and _test_deadline < deadline
    if limited:
        deadline = _test_deadline
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            # what may be a function: a description of the state seen at the end.
            seen = what() if callable(what) else what
            if limited:
                raise AssertionError(f"the test's time limit was reached waiting for {seen}")
            raise AssertionError(f"timed out after {timeout} s waiting for {seen}")
        time.sleep(interval)


def first_line(stream, timeout, what):
    """The first line a child process writes, waited for at most timeout seconds."""
    if not select.select([stream], [], [], timeout)[0]:
        raise AssertionError(f"timed out after {timeout} s waiting for {what}")
    return stream.readline()


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False
