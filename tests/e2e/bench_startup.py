"""Start-up benchmark (reports figures, asserts nothing). Run it through `tests/e2e/run --bench [runs]`.

Each run starts the program directly (no WebDriver, no automation) with a fresh, empty home
folder, as on a first start. With VESK_REPORT_LOAD=1 the backend writes one line on stderr when a
window's main-frame load finishes, which WebKit reports after the document's load event; the
time from spawning the process to reading that line for the settings page is the start-up time.
Memory is read once the page has loaded and settled: VmRSS of the program and, separately, of
the processes WebKit started under it (web, network, sandbox helpers). RSS counts shared pages
(libraries: under Xvfb, Mesa's software renderer with LLVM) in every process, so the sum
overstates the real total; the anonymous part (RssAnon) is closer to each process's own cost.
The proportional set size (PSS, from /proc/PID/smaps_rollup) shares those pages out among the
processes that map them: its sum over the program and all its helpers is the program's real total.

With VESK_COMPARE="gtk=BUILD/vesk,qt=BUILD-QT/vesk" the backends' runs alternate in the one
session and the medians are given side by side, with the ratio of the start-up times; the bare
window of each build's engine (desktop/bench/bare_*.cpp, built on demand beside it) takes its turn
too, on the same pages, and each build's ratios to it are given. Under
tests/server/with-test-ca each build is also started on a saved server with automatic opening: the
time to the module page's load and the memory with that one module window, then with five (four
more opened from the page by clicks, as a user opens them), once the hidden settings page has been
let go; with one module window, the CPU time and wake-ups (voluntary context switches of every
thread) per second over 5 s of idleness; then the time the settings page takes to come back when
Ctrl+, asks for it. Last, each build
opens and closes a module window 50 times (VESK_BENCH_CYCLES) in one run, for the growth of its
memory per window: the slope of the memory read after each cycle.
"""

import collections
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from harness import BACKEND, BINARY, TestServer, trust_test_ca, windows_named, xdotool
from processes import descendants, memory_kib
from waits import wait_for

LOADED = b"vesk: load finished: settings vesk://localhost/index.html"
MODULE_LOADED = b"vesk: load finished: main https://"
RELEASED = b"vesk: page released: settings"
# The program lets the hidden settings page go after 10 s; here after 1 s, the figures being those
# of the state it then stays in.
RELEASE_DELAY_MS = 1000
# How long the program is watched doing nothing, with one module page, for its wake-ups.
IDLE_SECONDS = 5
# Module windows opened and closed in the growth measurement, after a few to warm up.
CYCLES = int(os.environ.get("VESK_BENCH_CYCLES", "50"))
WARM_UP_CYCLES = 5
SETTLE_SECONDS = 2.0
OPENER_TITLE = "Banc"  # the test server's title for its module pages in these runs
SETTINGS_PAGE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src",
                                              "index.html"))
# Beside each build of the program, the bare window of its engine (desktop/bench/bare_*.cpp).
BARE_WINDOWS = {"gtk": "bare_webkit", "qt": "bare_qt"}


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return 0


def open_on(home, server):
    """Settings that open the platform window on server at start."""
    folder = os.path.join(home, "config", "org.ombe.vesk.desktop")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "desktop-settings.json"), "w") as file:
        json.dump({"version": 1, "active": server, "auto_open": True,
                   "servers": [{"url": server, "label": "", "last_ok": 0, "last_latency_ms": 0, "last_opened": 0}],
                   "window": {"width": 1100.0, "height": 760.0, "maximized": False, "zoom": 1.0}}, file)


def open_windows(stderr_seen, count, first=1):
    """Clicks the platform page's button (the test server's "opener") until count module windows
    in all have loaded (the page numbers the windows it opens; first: the next one's number)."""
    platform = wait_for(lambda: windows_named(f"{OPENER_TITLE}( — Vesk)?"), 30, what="the platform window")[0]
    for index in range(first, count):
        xdotool("windowactivate", "--sync", platform)
        xdotool("mousemove", "--window", platform, "200", "200", "click", "1")
        wait_for(lambda: f"window={index}".encode() in stderr_seen(), 30, what=f"module window {index + 1}")


def open_and_close(stderr_seen, number):
    """Opens module window `number` from the platform page, as open_windows does, then closes it with
    Ctrl+W."""
    open_windows(stderr_seen, number + 1, first=number)
    name = f"Fenêtre {number} — Vesk"
    window = wait_for(lambda: windows_named(name), 30, what=f"module window {number + 1} titled")[0]
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "ctrl+w")
    wait_for(lambda: not windows_named(name), 30, what=f"module window {number + 1} closed")


def activity(pid):
    """CPU seconds and voluntary context switches (each a wake-up after a wait) so far, over every
    thread of pid and of the processes below it."""
    cpu, switches = 0.0, 0
    for process in [pid, *descendants(pid)]:
        try:
            with open(f"/proc/{process}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            cpu += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            for thread in os.listdir(f"/proc/{process}/task"):
                with open(f"/proc/{process}/task/{thread}/status") as status:
                    for line in status:
                        if line.startswith("voluntary_ctxt_switches:"):
                            switches += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            pass
    return cpu, switches


def idle_figures(pid, seconds=IDLE_SECONDS):
    """Milliseconds of CPU and wake-ups per second while nobody touches the program."""
    cpu, switches = activity(pid)
    time.sleep(seconds)
    cpu_after, switches_after = activity(pid)
    return (cpu_after - cpu) * 1000 / seconds, (switches_after - switches) / seconds


def all_pss(pid):
    return pss_kib(pid) + sum(pss_kib(child) for child in descendants(pid))


def process_kind(pid):
    """A helper's program, with Chromium's process type ("QtWebEngineProcess renderer"); Chromium
    rewrites its command lines as one string, spaces between the arguments."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            words = cmdline.read().replace(b"\0", b" ").decode(errors="replace").split()
    except OSError:
        return "?"
    kind = next((word.split("=", 1)[1] for word in words if word.startswith("--type=")), "")
    return f"{os.path.basename(words[0]) if words else '?'} {kind}".strip()


def pss_by_process(pid, helpers):
    """Where the memory goes: {kind of process: (processes, PSS KiB)}, the program itself as "program"."""
    found = {"program": (1, pss_kib(pid))}
    for child in helpers:
        name = process_kind(child)
        count, kib = found.get(name, (0, 0))
        found[name] = (count + 1, kib + pss_kib(child))
    return found


def settings_back(stderr_seen):
    """Asks for the server settings from the platform window (Ctrl+,): milliseconds until the
    settings page let go has loaded again."""
    platform = wait_for(lambda: windows_named(f"{OPENER_TITLE}( — Vesk)?"), 30, what="the platform window")[0]
    xdotool("windowactivate", "--sync", platform)
    loads = stderr_seen().count(LOADED)
    asked = time.monotonic()
    xdotool("key", "--clearmodifiers", "ctrl+comma")
    wait_for(lambda: stderr_seen().count(LOADED) > loads, 30, interval=0.01, what="the settings page back")
    return (time.monotonic() - asked) * 1000


def one_run(binary=BINARY, backend=BACKEND, server=None, windows=1, bare=False, cycles=0):
    """With server, the program opens its module page at start (and windows - 1 more module
    windows from it) and the figures are for that. A bare engine window (bare) is given the page to
    open: the module page, else the settings page's file. With cycles, a module window is then
    opened and closed that many times (after a few to warm up), and the growth of the PSS of all
    processes per cycle is given too."""
    home = tempfile.mkdtemp(prefix="vesk-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", VESK_REPORT_LOAD="1")
    env.pop("VESK_WEBVIEW_AUTOMATION", None)
    if backend == "qt":
        env["QT_QPA_PLATFORM"] = "xcb"
        if os.geteuid() == 0:  # Chromium refuses its sandbox to root
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    if server:
        open_on(home, server)
        if backend == "qt":
            trust_test_ca(home)
        if not bare:
            env["VESK_DELAYS"] = f"settings_release={RELEASE_DELAY_MS}"
    marker = MODULE_LOADED if server else LOADED
    command = [binary]
    if bare:
        address = server or "file://" + SETTINGS_PAGE
        command.append(address)
        marker = b"vesk: load finished: main " + address.encode()
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        buffer = b""
        loaded = None
        deadline = started + 30
        while loaded is None:
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError("the module page did not load" if server else "the settings page did not load")
            ready, _, _ = select.select([process.stderr], [], [], 0.05)
            if ready:
                chunk = os.read(process.stderr.fileno(), 65536)
                buffer += chunk
                if marker in buffer:
                    loaded = time.monotonic()
        # Keep draining stderr so the program never blocks on it; what it says is kept.
        seen = [buffer]

        def drain():
            for line in process.stderr:
                seen.append(line)
        threading.Thread(target=drain, daemon=True).start()
        if windows > 1:
            open_windows(lambda: b"".join(seen), windows)
        if server and not bare:
            wait_for(lambda: RELEASED in b"".join(seen), 30, what="the hidden settings page let go")
        time.sleep(SETTLE_SECONDS)
        children = {}
        if server and windows == 1:
            children["idle: CPU ms/s"], children["idle: wake-ups/s"] = ((v, 0) for v in idle_figures(process.pid))
        app = memory_kib(process.pid)
        helpers = descendants(process.pid)
        children["PSS by process"] = pss_by_process(process.pid, helpers)
        pss = sum(kib for _, kib in children["PSS by process"].values())
        children["all processes: PSS"] = (pss, pss)
        for pid, name in helpers.items():
            rss, anon = memory_kib(pid)
            total = children.get(name, (0, 0))
            children[name] = (total[0] + rss, total[1] + anon)
        if server and not bare:
            children["settings back: ms"] = (settings_back(lambda: b"".join(seen)), 0)
        if cycles:
            for number in range(1, WARM_UP_CYCLES + 1):
                open_and_close(lambda: b"".join(seen), number)
            time.sleep(SETTLE_SECONDS)
            # The slope through the memory after each cycle: one reading at each end would carry
            # whatever the engine happened to hold at those two moments.
            readings = [all_pss(process.pid)]
            for number in range(WARM_UP_CYCLES + 1, WARM_UP_CYCLES + cycles + 1):
                open_and_close(lambda: b"".join(seen), number)
                readings.append(all_pss(process.pid))
            slope = statistics.linear_regression(range(len(readings)), readings).slope
            children["growth per cycle: KiB"] = (slope, 0)
        return (loaded - started) * 1000, app, children
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)


Program = collections.namedtuple("Program", "name binary backend bare")


def with_bare_windows(builds):
    """Each build, then its engine's bare window where it was built."""
    found = []
    for name, binary in builds:
        backend = "qt" if name.startswith("qt") else "gtk"
        found.append(Program(name, binary, backend, False))
        bare = os.path.join(os.path.dirname(binary), BARE_WINDOWS[backend])
        if os.access(bare, os.X_OK):
            found.append(Program(f"bare {backend}", bare, backend, True))
        else:
            print(f"no bare {backend} window to compare with: cmake --build {os.path.dirname(binary)} "
                  f"--target {BARE_WINDOWS[backend]}", flush=True)
    return found


def compare(runs, builds):
    server = TestServer() if os.environ.get("VESK_TEST_CA_DIR") else None
    if server:
        server.configure(title=OPENER_TITLE, opener=True)
    # What each program shows: its settings page, or that many module windows.
    pages = {"settings": 0, "1 module window": 1, "5 module windows": 5} if server else {"settings": 0}
    programs = with_bare_windows(builds)
    cases = [(program, page) for program in programs for page in pages]
    times = {(program.name, page): [] for program, page in cases}
    pss = {(program.name, page): [] for program, page in cases}
    back = {(program.name, page): [] for program, page in cases}
    idle = {(program.name, page): [] for program, page in cases}
    parts = {(program.name, page): [] for program, page in cases}
    try:
        # Interleaved: a change of the machine's load falls on every program alike.
        for index in range(runs):
            for (name, binary, backend, bare), page in cases:
                elapsed, _, children = one_run(binary, backend, server.url() if pages[page] else None,
                                               max(pages[page], 1), bare)
                times[name, page].append(elapsed)
                pss[name, page].append(children["all processes: PSS"][0])
                parts[name, page].append(children["PSS by process"])
                if "idle: wake-ups/s" in children:
                    idle[name, page].append((children["idle: CPU ms/s"][0], children["idle: wake-ups/s"][0]))
                if "settings back: ms" in children:
                    back[name, page].append(children["settings back: ms"][0])
                print(f"run {index + 1:2} {name} {page}: {elapsed:7.1f} ms, PSS {pss[name, page][-1] / 1024:.1f} MiB",
                      flush=True)
                time.sleep(0.5)
        # One long run per build: a steady growth shows in its slope, not in the spread of runs.
        growth = {}
        for name, binary, backend, _ in (program for program in programs if not program.bare):
            if server and CYCLES:
                _, _, children = one_run(binary, backend, server.url(), 1, False, CYCLES)
                growth[name] = children["growth per cycle: KiB"][0]
    finally:
        if server:
            server.stop()
    print()
    medians = {case: statistics.median(values) for case, values in times.items()}
    memory = {case: statistics.median(values) for case, values in pss.items()}
    for case in times:
        print(f"{case[0]}, {case[1]}: start to the first page's load median {medians[case]:.0f} ms "
              f"(min {min(times[case]):.0f}, max {max(times[case]):.0f}); "
              f"PSS of all processes median {memory[case] / 1024:.1f} MiB")
        if idle[case]:
            print(f"{case[0]}, {case[1]}: idle, median {statistics.median(v[0] for v in idle[case]):.2f} ms of "
                  f"CPU and {statistics.median(v[1] for v in idle[case]):.1f} wake-ups per second "
                  f"(all processes, {IDLE_SECONDS} s)")
        names = sorted({name for run in parts[case] for name in run})
        shares = []
        for name in names:
            counts = [run.get(name, (0, 0))[0] for run in parts[case]]
            kib = statistics.median(run.get(name, (0, 0))[1] for run in parts[case])
            shares.append(f"{name} ×{statistics.median(counts):g} {kib / 1024:.1f}")
        print(f"{case[0]}, {case[1]}: PSS by process, median MiB: {', '.join(shares)}")
        if back[case]:
            print(f"{case[0]}, {case[1]}: settings page let go, back for Ctrl+, in median "
                  f"{statistics.median(back[case]):.0f} ms (max {max(back[case]):.0f})")
    for name, kib in growth.items():
        print(f"{name}: PSS of all processes grows {kib / 1024:.2f} MiB per open/close of a module window "
              f"({CYCLES} cycles after {WARM_UP_CYCLES})")
    builds = [program for program in programs if not program.bare]
    for page in pages:
        for build in builds:
            bare = (f"bare {build.backend}", page)
            if bare in memory:
                print(f"{page}, {build.name} / its bare engine: start-up {medians[build.name, page] / medians[bare]:.2f}, "
                      f"memory {memory[build.name, page] / memory[bare]:.2f}")
        if len(builds) == 2:
            first, second = builds[0].name, builds[1].name
            print(f"{page}, {second}/{first}: start-up {medians[second, page] / medians[first, page]:.2f}, "
                  f"memory {memory[second, page] / memory[first, page]:.2f}")


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 12
    if os.environ.get("VESK_COMPARE"):
        builds = [tuple(entry.split("=", 1)) for entry in os.environ["VESK_COMPARE"].split(",")]
        return compare(max(runs, 10), builds)
    if runs < 10:
        raise SystemExit("at least 10 runs")
    times, memory = [], {}
    mib = lambda kib: f"{kib / 1024:.1f}"
    for index in range(runs):
        elapsed, app, children = one_run()
        children.pop("PSS by process")
        times.append(elapsed)
        for name, values in [("vesk", app), *sorted(children.items())]:
            memory.setdefault(name, []).append(values)
        print(f"run {index + 1:2}: {elapsed:7.1f} ms  " +
              "  ".join(f"{name} {mib(rss)}/{mib(anon)} MiB" for name, (rss, anon) in
                        [("vesk", app), *sorted(children.items())]), flush=True)
        time.sleep(0.5)
    print()
    print(f"start to settings page load, over {runs} runs: median {statistics.median(times):.0f} ms "
          f"(min {min(times):.0f}, max {max(times):.0f})")
    print("memory once loaded, median of the runs (RSS / anonymous RSS):")
    for name, values in memory.items():
        rss = statistics.median(v[0] for v in values)
        anon = statistics.median(v[1] for v in values)
        print(f"  {name:24} {mib(rss):>7} / {mib(anon):>6} MiB  ({len(values)} runs)")


if __name__ == "__main__":
    main()
