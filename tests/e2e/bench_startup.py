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
session and the medians are given side by side, with the ratio of the start-up times.
"""

import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from harness import BACKEND, BINARY, descendants, memory_kib

LOADED = b"vesk: load finished: settings vesk://localhost/index.html"
SETTLE_SECONDS = 2.0


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return 0


def one_run(binary=BINARY, backend=BACKEND):
    home = tempfile.mkdtemp(prefix="vesk-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", VESK_REPORT_LOAD="1")
    env.pop("VESK_WEBVIEW_AUTOMATION", None)
    if backend == "qt":
        env["QT_QPA_PLATFORM"] = "xcb"
        if os.geteuid() == 0:  # Chromium refuses its sandbox to root
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    started = time.monotonic()
    process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        buffer = b""
        loaded = None
        deadline = started + 30
        while loaded is None:
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError("the settings page did not load")
            ready, _, _ = select.select([process.stderr], [], [], 0.05)
            if ready:
                chunk = os.read(process.stderr.fileno(), 65536)
                buffer += chunk
                if LOADED in buffer:
                    loaded = time.monotonic()
        # Keep draining stderr so the program never blocks on it.
        threading.Thread(target=lambda: process.stderr.read(), daemon=True).start()
        time.sleep(SETTLE_SECONDS)
        app = memory_kib(process.pid)
        children = {}
        helpers = descendants(process.pid)
        pss = pss_kib(process.pid) + sum(pss_kib(pid) for pid in helpers)
        children["all processes: PSS"] = (pss, pss)
        for pid, name in helpers.items():
            rss, anon = memory_kib(pid)
            total = children.get(name, (0, 0))
            children[name] = (total[0] + rss, total[1] + anon)
        return (loaded - started) * 1000, app, children
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)


def compare(runs, builds):
    times = {name: [] for name, _ in builds}
    pss = {name: [] for name, _ in builds}
    for index in range(runs):
        for name, binary in builds:
            elapsed, _, children = one_run(binary, name)
            times[name].append(elapsed)
            pss[name].append(children["all processes: PSS"][0])
            print(f"run {index + 1:2} {name}: {elapsed:7.1f} ms, PSS {pss[name][-1] / 1024:.1f} MiB", flush=True)
            time.sleep(0.5)
    print()
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name, _ in builds:
        print(f"{name}: start to settings page load median {medians[name]:.0f} ms "
              f"(min {min(times[name]):.0f}, max {max(times[name]):.0f}); "
              f"PSS of all processes median {statistics.median(pss[name]) / 1024:.1f} MiB")
    first, second = builds[0][0], builds[1][0]
    print(f"start-up ratio {second}/{first}: {medians[second] / medians[first]:.2f}")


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
