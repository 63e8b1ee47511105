"""The processes of a test, found through /proc: by program, by home folder, by parent."""

import os


def processes_of(binary, home=None):
    """Pids of the processes running binary; with home, only those of the test whose HOME it is
    (other test modules run the same program at the same time)."""
    real = os.path.realpath(binary)
    return [pid for pid in processes_matching(lambda exe: exe == real) if home is None or home_of(pid) == home]


def home_of(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            for entry in environ.read().split(b"\0"):
                if entry.startswith(b"HOME="):
                    return entry[5:].decode(errors="replace")
    except OSError:
        pass
    return None


def processes_under(folder):
    """Pids of the processes running a program inside folder."""
    real = os.path.realpath(folder) + os.sep
    return processes_matching(lambda exe: exe.startswith(real))


def processes_matching(accept):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if accept(os.readlink(f"/proc/{entry}/exe")):
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def descendants(pid):
    """All processes below pid, as {pid: command name}."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                name = os.path.basename(cmdline.read().split(b"\0")[0].decode(errors="replace"))
            children.setdefault(int(fields[1]), []).append((int(entry), name or "?"))
        except (OSError, IndexError, ValueError):
            pass
    found, queue = {}, [pid]
    while queue:
        for child, name in children.get(queue.pop(), []):
            found[child] = name
            queue.append(child)
    return found


def processes_alive(pids):
    """The pids that are still running. A zombie counts as gone once none of its threads runs: until
    then it keeps its files, among them its X connection, and its windows stay on the screen."""
    running = []
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/stat") as stat:
                    state = stat.read().rsplit(")", 1)[1].split()[0]
            except (OSError, IndexError):
                continue
            if state not in ("Z", "X"):
                running.append(pid)
                break
    return running


def memory_kib(pid):
    """(VmRSS, RssAnon) of a process in KiB; RssAnon leaves out mapped files such as libraries."""
    values = {}
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "RssAnon"):
                    values[key] = int(rest.split()[0])
    except (OSError, ValueError, IndexError):
        pass
    return values.get("VmRSS", 0), values.get("RssAnon", 0)


def page_processes(pid):
    """The engine's page processes below the program pid (WebKit's web processes, Chromium's
    renderers), not its network, GPU or helper ones. Chromium rewrites its processes' command
    lines as one string, spaces between the arguments."""
    found = []
    for child in descendants(pid):
        try:
            with open(f"/proc/{child}/cmdline", "rb") as cmdline:
                words = cmdline.read().replace(b"\0", b" ").split()
        except OSError:
            continue
        program = os.path.basename(words[0]) if words else b""
        if program == b"WebKitWebProcess" or (program == b"QtWebEngineProcess" and b"--type=renderer" in words):
            found.append(child)
    return found
