"""The desktop around the program, as a user sees and drives it: windows by title, the one with the
focus, keys, clicks, urgency, sizes. One implementation per session that tests/e2e/run starts
(E2E_DESKTOP): X11 (Xvfb, openbox, xdotool) or Wayland (headless sway, read through its IPC,
driven through wayland_input.py). The test modules call DESKTOP and keep one set of assertions;
what the window system itself decides differs only in WINDOW_SYSTEMS, read with window_system(row).

Windows are named by the session's own ids, as text."""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

from waits import wait_for

DESKTOP_NAME = os.environ.get("E2E_DESKTOP", "x11")

WINDOW_SYSTEMS = {
    # Whether the window manager maximizes a window that asks for it: sway keeps the windows
    # that float at the size they asked for (it has no maximized state), so the size a user gives
    # is the only window state it shows.
    "maximizes": {"x11": True, "wayland": False},
    # Whether a program may bring its window to the front without an input of the user's that the
    # request can name: Wayland compositors want an activation token, and GLib's notifications do
    # not pass on the one a notification server gives with a click (Debian 12's GLib 2.74 has none).
    "focus_without_input": {"x11": True, "wayland": False},
    # Whether a link handed over by a later launch brings the window to the front, per backend:
    # Qt's X11 windows do not take the launcher's startup id (its time) that the running instance
    # receives, and openbox then keeps the focus where the user is.
    "later_launch_raises": {"x11": {"gtk": True, "qt": False}, "wayland": {"gtk": True, "qt": True}},
    # Whether the focus follows the user's click from the settings window to the platform window.
    # Not yet with Qt on Wayland: its activation request after the click leaves the focus where it
    # is (a gap of the Qt backend, to be mended; GTK's request carries the click's serial).
    "focus_follows_a_click_between_windows": {"x11": {"gtk": True, "qt": True},
                                              "wayland": {"gtk": True, "qt": False}},
    # Whether a window can be minimized: sway has no minimized state (its scratchpad hides a window
    # from the program's own requests too).
    "minimizes": {"x11": True, "wayland": False},
}


def window_system(row):
    value = WINDOW_SYSTEMS[row][DESKTOP_NAME]
    return value[os.environ.get("VESK_BACKEND", "gtk")] if isinstance(value, dict) else value


class X11Desktop:
    """Xvfb with openbox: windows are X windows, read and driven with xdotool and xprop."""

    @staticmethod
    def xdotool(*args, check=False):
        done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10)
        if check and done.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout.strip() if done.returncode == 0 else ""

    def windows_named(self, pattern):
        """Visible windows whose whole title matches pattern (an extended regular expression)."""
        found = self.xdotool("search", "--onlyvisible", "--name", f"^{pattern}$")
        return found.split() if found else []

    def window_name(self, window):
        return self.xdotool("getwindowname", window)

    def visible_names(self):
        return [self.window_name(w) for w in self.xdotool("search", "--onlyvisible", "--name", ".").split()]

    def active_window_name(self):
        return self.xdotool("getactivewindow", "getwindowname")

    def active_window(self):
        return self.xdotool("getactivewindow")

    def activate(self, window):
        self.xdotool("windowactivate", "--sync", window)

    def press_keys(self, keys):
        """Real key presses (XTEST) on the focused window, as a user types them."""
        self.xdotool("key", "--clearmodifiers", keys, check=True)

    def type_text(self, text):
        self.xdotool("type", "--delay", "50", text, check=True)

    def size(self, window):
        """The window's inner size (width, height)."""
        shell = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(shell["WIDTH"]), int(shell["HEIGHT"])

    def resize(self, window, width, height):
        self.xdotool("windowsize", "--sync", window, str(width), str(height))

    def maximized(self, window):
        state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True,
                               timeout=10).stdout
        return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state

    def urgent(self, window):
        state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE", "WM_HINTS"], capture_output=True,
                               text=True, timeout=10).stdout
        return "_NET_WM_STATE_DEMANDS_ATTENTION" in state or "urgency hint bit is set" in state.lower()

    def minimize(self, window):
        self.xdotool("windowminimize", "--sync", window)

    def click(self, window, points, interval=0.0, button=1):
        """Clicks (1 left, 3 right) at points (x, y) inside the window, interval seconds apart."""
        steps = []
        for index, (x, y) in enumerate(points):
            if index:
                steps += ["sleep", str(interval)]
            steps += ["mousemove", "--window", window, str(x), str(y), "click", str(button)]
        self.xdotool(*steps, check=True)

    def scroll(self, window, x, y, notches, modifier=None):
        """The wheel turned by notches (negative: away from the user) over a point of the window,
        with a modifier key held."""
        self.xdotool("mousemove", "--window", window, str(x), str(y), check=True)
        if modifier:
            self.xdotool("keydown", modifier, check=True)
        for _ in range(abs(notches)):
            self.xdotool("click", "4" if notches < 0 else "5", check=True)
        if modifier:
            self.xdotool("keyup", modifier, check=True)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], capture_output=True, timeout=10)

    def picture(self, window, path):
        """The window's area of the screen: what overlaps it (its menus) included, as a user sees it."""
        shell = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        area = f"{shell['WIDTH']}x{shell['HEIGHT']}+{shell['X']}+{shell['Y']}"
        subprocess.run(["import", "-window", "root", "-crop", area, "+repage", path], check=True, timeout=30)

    def trouble(self):
        """"" while the window manager's check window, named on the root window, exists; else what
        xprop saw instead."""
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                              timeout=10)
        if "window id # " not in root.stdout:
            return root.stderr.strip() or root.stdout.strip() or "no check window"
        check = root.stdout.rsplit("window id # ", 1)[1].split()[0]
        named = subprocess.run(["xprop", "-id", check, "_NET_WM_NAME"], capture_output=True, text=True,
                               timeout=10)
        return "" if named.returncode == 0 else named.stderr.strip() or "the check window is gone"

    def ensure_running(self):
        """Starts openbox again if it is gone: focus, closing by key and maximizing need it."""
        trouble = self.trouble()
        if not trouble:
            return
        work = os.environ.get("E2E_WORK") or tempfile.gettempdir()
        log_path = os.path.join(work, f"openbox-{time.monotonic_ns()}.log")
        print(f"e2e: the window manager was not running ({trouble}); starting it again"
              f" (log {os.path.basename(log_path)})", file=sys.stderr, flush=True)
        with open(log_path, "wb") as log:
            # --replace: one still starting would otherwise make this one give up.
            subprocess.Popen(["openbox", "--replace"], stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        wait_for(lambda: not self.trouble(), 60, what=lambda: f"the window manager ({self.trouble()})")


class SwayDesktop:
    """Headless sway: windows are its views, read from its IPC tree (swaymsg); keys and clicks come
    from the run's virtual keyboard and mouse (wayland_input.py), so they reach whichever window
    sway gave the focus, as a user's do."""

    @staticmethod
    def swaymsg(*args, check=True):
        done = subprocess.run(["swaymsg", *args], capture_output=True, text=True, timeout=10)
        if check and done.returncode != 0:
            raise AssertionError(f"swaymsg {' '.join(args)}: {done.stdout.strip()} {done.stderr.strip()}")
        return done.stdout

    def views(self):
        """Every mapped window with its parent's position: [(view, x, y)], in the tree's order."""
        found = []

        def walk(node, visible):
            if node.get("type") == "workspace" and node.get("name") == "__i3_scratch":
                visible = False
            if node.get("shell") and visible:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, visible)
        walk(json.loads(self.swaymsg("-t", "get_tree")), True)
        return found

    def view(self, window):
        return next((view for view in self.views() if str(view["id"]) == window), None)

    def windows_named(self, pattern):
        return [str(view["id"]) for view in self.views() if re.fullmatch(pattern, view.get("name") or "")]

    def window_name(self, window):
        view = self.view(window)
        return view.get("name") or "" if view else ""

    def visible_names(self):
        return [view.get("name") for view in self.views()]

    def active_window_name(self):
        return next((view.get("name") or "" for view in self.views() if view.get("focused")), "")

    def active_window(self):
        return next((str(view["id"]) for view in self.views() if view.get("focused")), "")

    def activate(self, window):
        self.swaymsg(f"[con_id={window}]", "focus")
        wait_for(lambda: (self.view(window) or {}).get("focused"), 10, what=f"window {window} focused")

    def input(self, *commands):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as channel:
            channel.settimeout(20)
            channel.connect(os.environ["E2E_INPUT_SOCKET"])
            with channel.makefile("rw") as stream:
                for command in commands:
                    stream.write(command + "\n")
                    stream.flush()
                    answer = stream.readline().strip()
                    if answer != "ok":
                        raise AssertionError(f"input {command!r}: {answer or 'no answer'}")

    def press_keys(self, keys):
        self.input(*(f"key {combination}" for combination in keys.split()))

    def type_text(self, text):
        self.input(f"type {text}")

    def size(self, window):
        rect = self.view(window)["window_rect"]
        return rect["width"], rect["height"]

    def resize(self, window, width, height):
        self.swaymsg(f"[con_id={window}]", "resize", "set", "width", f"{width}px", "height", f"{height}px")
        wait_for(lambda: self.size(window) == (width, height), 10, what=f"window {window} at {width}×{height}")

    def maximized(self, window):
        return False

    def urgent(self, window):
        return bool((self.view(window) or {}).get("urgent"))

    def minimize(self, window):
        raise AssertionError("sway has no minimized state")

    def output_size(self):
        output = json.loads(self.swaymsg("-t", "get_outputs"))[0]["rect"]
        return output["width"], output["height"]

    def point(self, window, x, y):
        view = self.view(window)
        rect, inner = view["rect"], view["window_rect"]
        width, height = self.output_size()
        return f"move {rect['x'] + inner['x'] + x} {rect['y'] + inner['y'] + y} {width} {height}"

    def click(self, window, points, interval=0.0, button=1):
        for index, (x, y) in enumerate(points):
            if index:
                time.sleep(interval)  # the user's pace between clicks, not a wait for the program
            self.input(self.point(window, x, y), f"click {button}")

    def scroll(self, window, x, y, notches, modifier=None):
        commands = [self.point(window, x, y)]
        if modifier:
            commands.append(f"hold {modifier}")
        commands += ["scroll -1" if notches < 0 else "scroll 1"] * abs(notches)
        if modifier:
            commands.append(f"release {modifier}")
        self.input(*commands)

    def screenshot(self, path):
        subprocess.run(["grim", path], capture_output=True, timeout=10)

    def picture(self, window, path):
        view = self.view(window)
        rect, inner = view["rect"], view["window_rect"]
        area = f"{rect['x'] + inner['x']},{rect['y'] + inner['y']} {inner['width']}x{inner['height']}"
        subprocess.run(["grim", "-g", area, path], check=True, timeout=30)

    def trouble(self):
        done = subprocess.run(["swaymsg", "-t", "get_version"], capture_output=True, text=True, timeout=10)
        return "" if done.returncode == 0 else done.stderr.strip() or "sway does not answer"

    def ensure_running(self):
        # The compositor holds every window: a run whose sway is gone cannot go on.
        trouble = self.trouble()
        if trouble:
            raise AssertionError(f"the compositor is gone: {trouble}")


DESKTOP = {"x11": X11Desktop, "wayland": SwayDesktop}[DESKTOP_NAME]()
