"""UI-stall benchmark (reports figures, asserts nothing). Run it through
`tests/server/with-test-ca build/test-ca tests/e2e/run --bench-stalls [runs]`.

The program, started with VESK_STALL_RECORD, dispatches a high-priority 1 ms timer on its main loop
and writes how late each tick came (see platform/gio/stall_record.cpp). The scenario: start, open
the platform window, zoom ten times, save two servers, close the platform window, quit. It runs on
the normal disk, then with every fsync and fdatasync of the program and its web processes delayed
by 200 ms (strace fault injection). Figures per phase: longest stall and 99th percentile of the
lateness; the start and the opening of the platform window are page loads. The time until the
main loop first runs is the start-up's, given apart: no window can be on screen before it. Each
tick also carries the main thread's time waiting for a CPU since the previous one: the "own"
figures leave that out, so that a tick late because other programs held both cores is not counted
as the program's stall; the longest own stall is split into time on a CPU (work on the main loop)
and time off it (a blocking call), and the part of it spent in the program's own handlers (the
rest is the toolkit's and the engine's) is given.

With VESK_STALL_REALTIME=1 (root) the program's main thread runs at real-time priority, the threads
it starts at the normal one: no other thread can keep it from a core, so the lateness itself is
the main loop's stall, measured rather than derived from the kernel's wait figures.

Beside the runs, a thread that does nothing but sleep 1 ms at a time (timer_floor.c, at the same
priority) gives the lateness the machine itself adds, the floor of every figure above it.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from harness import BINARY, AppCase, active_window_name, windows_named, xdotool
from waits import wait_for

PLATFORM_TITLE = "Plateforme"  # the test server's page title
PLATFORM_WINDOW_TITLE = f"{PLATFORM_TITLE} — Vesk"
PHASES = ["start", "open", "zoom", "save", "close", "quit"]
PAGE_LOADS = {"start", "open"}
REALTIME = os.environ.get("VESK_STALL_REALTIME") == "1"
# VESK_STALL_DELAY=preload: the delay comes from a library loaded into the program (delay_fsync.c)
# instead of strace, whose stops at each new thread block the thread that starts it.
PRELOAD = os.environ.get("VESK_STALL_DELAY") == "preload"
HERE = os.path.dirname(os.path.abspath(__file__))
DELAYED = ("exec strace -f --seccomp-bpf -qq -o /dev/null -e trace=fsync,fdatasync "
           "-e inject=fsync:delay_enter=200000 -e inject=fdatasync:delay_enter=200000")


class Scenario(AppCase):
    time_limit = 240

    def scenario(self, delayed):
        """Returns [(phase, start, end)] in monotonic microseconds and the program's record."""
        record = os.path.join(self.home, "stalls.json")
        self.env["VESK_STALL_RECORD"] = record
        binary = BINARY
        if delayed and PRELOAD:
            self.env["LD_PRELOAD"] = helper("delay_fsync.c", "delay_fsync.so", "-shared", "-fPIC", "-ldl")
        elif delayed:
            binary = os.path.join(self.home, "delayed-vesk")
            with open(binary, "w") as script:
                script.write(f'#!/bin/sh\n{DELAYED} "{BINARY}" "$@"\n')
            os.chmod(binary, 0o755)
        server = self.serve(sites=3)
        server.configure(title=PLATFORM_TITLE)
        marks = [("start", now_us())]
        driver = self.start_on(server, binary)
        settings = driver.current_window_handle
        if REALTIME:
            (program,) = self.program_pids()
            os.sched_setscheduler(program, os.SCHED_FIFO | os.SCHED_RESET_ON_FORK, os.sched_param(1))

        marks.append(("open", now_us()))
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
        self.switch_to_page(lambda address: address.startswith(server.url()), what="the platform window")
        self.wait_for_page_loaded()
        window = wait_for(lambda: windows_named(PLATFORM_WINDOW_TITLE), 10, what="the platform window")[0]
        xdotool("windowactivate", "--sync", window)
        wait_for(lambda: active_window_name() == PLATFORM_WINDOW_TITLE, 10, what="the platform window in front")

        marks.append(("zoom", now_us()))
        alerts = lambda: [r for r in server.records() if r.get("type") == "alert"]
        for _ in range(10):
            xdotool("key", "--clearmodifiers", "ctrl+equal", check=True)
        wait_for(lambda: len(alerts()) >= 10, 30, what="ten zoom announcements")

        marks.append(("save", now_us()))
        driver.switch_to.window(settings)
        for site in (1, 2):
            reply = self.invoke("save_server", {"address": server.url(site), "label": f"Site {site}"})
            self.assertIn("ok", reply, reply)

        marks.append(("close", now_us()))
        xdotool("windowactivate", "--sync", window)
        xdotool("key", "--clearmodifiers", "ctrl+w", check=True)
        wait_for(lambda: not windows_named(PLATFORM_WINDOW_TITLE), 30, what="the platform window closed")
        settings_window = wait_for(lambda: windows_named("Vesk"), 30, what="the settings window")[0]

        marks.append(("quit", now_us()))
        xdotool("windowactivate", "--sync", settings_window)
        xdotool("key", "--clearmodifiers", "ctrl+q", check=True)
        wait_for(lambda: os.path.exists(record) and read_record(record), 60, what="the stall record")
        ended = now_us()
        phases = [(name, start, marks[i + 1][1] if i + 1 < len(marks) else ended)
                  for i, (name, start) in enumerate(marks)]
        return phases, read_record(record)


def now_us():
    return time.monotonic_ns() // 1000  # the clock of g_get_monotonic_time


def read_record(path):
    try:
        with open(path) as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


def figures(values):
    if not values:
        return 0.0, 0.0
    ordered = sorted(values)
    return ordered[-1] / 1000, ordered[(len(ordered) - 1) * 99 // 100] / 1000


def own(sample):
    """The lateness less the time the main thread waited for a CPU, and that tick's CPU time."""
    _at, late, running, waiting = sample
    return max(0, late - waiting), running


def one_run(delayed):
    case = Scenario()
    case.setUp()
    try:
        phases, record = case.scenario(delayed)
    finally:
        case.tearDown()
    # The first tick comes once the main loop first runs: until then no window can be on screen,
    # and that time is the start-up's (the start-up benchmark's figure), not a stall.
    first, samples = record["samples"][0], record["samples"][1:]
    handlers = record.get("handlers", [])
    ours, where = in_handlers(first[0] - first[1] - 1000, first[0], handlers)
    before_loop = (first[1] / 1000, min(first[1], first[2]) / 1000, ours / 1000, where)
    result = {"before the loop": before_loop,
              "all": (figures([s[1] for s in samples]), figures([own(s)[0] for s in samples]), (0, 0, 0, ""))}
    outside = []
    for name, start, end in phases:
        chosen = [s for s in samples if start <= s[0] < end]
        result[name] = phase_figures(chosen, handlers)
        if name not in PAGE_LOADS:
            outside += chosen
    result["outside page loads"] = phase_figures(outside, handlers)
    return result


def in_handlers(start, end, handlers):
    """Microseconds of [start, end) covered by the program's handlers (which may nest), and the
    callback that covers most of it."""
    covered, reached, most, where = 0, start, 0, ""
    for begin, finish, name in sorted(handlers):
        overlap = min(finish, end) - max(begin, start)
        if overlap > most:
            most, where = overlap, name
        begin, finish = max(begin, reached), min(finish, end)
        if finish > begin:
            covered += finish - begin
            reached = finish
    return covered, where


def phase_figures(samples, handlers):
    """(lateness figures, own figures, (on a CPU, off it, in handlers) in ms for the longest own stall)."""
    longest = max(samples, key=lambda s: own(s)[0], default=None)
    split = (0.0, 0.0, 0.0, "")
    if longest:
        stall, running = own(longest)
        on_cpu = min(stall, running)
        ours, where = in_handlers(longest[0] - longest[1] - 1000, longest[0], handlers)
        split = (on_cpu / 1000, (stall - on_cpu) / 1000, ours / 1000, where)
    return figures([s[1] for s in samples]), figures([own(s)[0] for s in samples]), split


HELPERS = tempfile.mkdtemp(prefix="vesk-bench-helpers-")


def helper(source, name, *flags):
    """The C helper beside this file, built once per benchmark run; returns its path."""
    path = os.path.join(HELPERS, name)
    if not os.path.exists(path):
        subprocess.run(["cc", "-O2", "-o", path, os.path.join(HERE, source), *flags], check=True)
    return path


def machine_floor():
    """Starts timer_floor.c beside the runs; returns a function that stops it and describes what it saw."""
    figures = os.path.join(HELPERS, "floor-figures")
    process = subprocess.Popen([helper("timer_floor.c", "timer_floor"), figures] + (["realtime"] if REALTIME else []))

    def stop():
        process.terminate()
        process.wait()
        with open(figures) as file:
            ticks, worst, over = (int(value) for value in file.read().split())
        return (f"a thread that only sleeps 1 ms at a time, beside them{' at real-time priority' if REALTIME else ''}: "
                f"longest lateness {worst / 1000:.1f} ms, {over} of {ticks} ticks over 16 ms")
    return stop


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    for delayed in (False, True):
        disk = "fsync and fdatasync delayed by 200 ms" if delayed else "normal disk"
        floor = machine_floor()
        results = [one_run(delayed) for _ in range(runs)]
        print(f"\n{disk}: {floor()}", flush=True)
        print(f"\n{disk}, {runs} runs, ms, worst run of each: lateness longest / p99 | own (less the wait "
              f"for a CPU) longest / p99 | longest own stall on a CPU + off it, of which in our handlers",
              flush=True)
        worst = max(results, key=lambda r: r["before the loop"][0])["before the loop"]
        print(f"  until the main loop first runs (start-up: no window on screen yet), worst run: {worst[0]:.1f}, "
              f"on a CPU {worst[1]:.1f}, in our handlers {worst[2]:.1f}", flush=True)
        if worst[3]:
            print(f"  {'':20} in: {worst[3][:160]}", flush=True)
        for key in ["all", *PHASES, "outside page loads"]:
            late = (max(r[key][0][0] for r in results), max(r[key][0][1] for r in results))
            mine = (max(r[key][1][0] for r in results), max(r[key][1][1] for r in results))
            worst = max(results, key=lambda r: r[key][1][0])[key][2]
            each = "  ".join(f"{r[key][0][0]:6.1f}/{r[key][1][0]:6.1f}" for r in results)
            print(f"  {key:20} {late[0]:7.1f} / {late[1]:5.1f} | {mine[0]:7.1f} / {mine[1]:5.1f} | "
                  f"{worst[0]:6.1f} + {worst[1]:6.1f}, {worst[2]:6.1f}    runs (lateness/own): {each}", flush=True)
            if worst[3]:
                print(f"  {'':20} in: {worst[3][:160]}", flush=True)


if __name__ == "__main__":
    try:
        main()
    finally:
        shutil.rmtree(HELPERS, ignore_errors=True)
