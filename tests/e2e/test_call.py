"""End-to-end: a real call between two module windows, where the engine has WebRTC (the Qt
WebEngine build; Debian 12's WebKitGTK is built without it)."""

import os
import time
import unittest
from urllib.parse import quote

from engines import engine
from harness import AppCase, trust_test_ca, windows_named, xdotool
from waits import wait_for


def link(path):
    return "ombe-vesk://open?path=" + quote(path, safe="")


@unittest.skipUnless(engine("webrtc"), "this engine has no RTCPeerConnection")
class Call(AppCase):
    """Two programs (two homes, so two module windows with their own engine profile), each on the
    meeting page of the same test server: offers, answers and candidates go through the server,
    ICE stays on loopback, the capture devices are the engine's fake ones."""

    time_limit = 120

    def setUp(self):
        super().setUp()
        self.env["VESK_FAKE_CAPTURE"] = "1"
        self.server = self.serve()
        self.write_settings([self.server.url()])
        self.host = self.server.url().split("//", 1)[1].rstrip("/")

    def second_home(self):
        """The first home's settings in a home of its own."""
        env = dict(self.env)
        second = os.path.join(self.home, "second")
        for key, sub in (("HOME", ""), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache")):
            env[key] = os.path.join(second, sub)
            os.makedirs(env[key], exist_ok=True)
        trust_test_ca(second)
        settings = os.path.join(env["XDG_CONFIG_HOME"], "org.ombe.vesk.desktop")
        os.makedirs(settings, exist_ok=True)
        with open(self.settings_path) as source, open(os.path.join(settings, "desktop-settings.json"), "w") as copy:
            copy.write(source.read())
        return env

    def question(self, what):
        """The question's window name, as a pattern; Qt may add the application's name to it."""
        escaped = "".join("\\" + c if c in ".?*+()[]{}|^$\\" else c for c in f"Autoriser {self.host} à {what} ?")
        return escaped + "( — Vesk)?"

    def allow(self, what="utiliser le micro et la caméra"):
        question = self.question(what)
        dialog = wait_for(lambda: windows_named(question), 30, what=f"the question « {what} »")[0]
        xdotool("windowactivate", "--sync", dialog)
        xdotool("key", "--clearmodifiers", "alt+a", check=True)  # « Autoriser »
        wait_for(lambda: dialog not in windows_named(question), 10, what="the question to close")

    def launch_second(self, address):
        """The program in a second home, on address."""
        saved = self.env
        self.env = self.second_home()
        try:
            self.launch(link(address), automation=True)
        finally:
            self.env = saved

    def wait_for_remote_video(self, role):
        wait_for(lambda: any(r.get("connection") == "connected" for r in self.calls(role)), 45,
                 what=lambda: f"the {role} side connected; seen {self.calls(role)}")
        wait_for(lambda: any(r.get("frames", 0) >= 10 for r in self.calls(role)), 30,
                 what=lambda: f"frames of the remote video on the {role} side; seen {self.calls(role)}")

    def calls(self, role):
        return [r for r in self.server.records() if r.get("type") == "call" and r.get("role") == role]

    def test_two_module_windows_connect_and_the_remote_video_plays(self):
        # Separate instances: automation lets a second one run beside the first.
        self.launch(link("/vesk/reunion/7?call=answer&room=a"), automation=True)
        self.allow()
        self.launch_second("/vesk/reunion/7?call=offer&room=a")
        self.allow()
        for role in ("offer", "answer"):
            self.wait_for_remote_video(role)

    def test_a_shared_screen_reaches_the_other_side(self):
        self.launch(link("/vesk/reunion/8?call=offer&room=s&share=screen"), automation=True)
        window = wait_for(lambda: windows_named("Vesk"), 30, what="the sharing side's window")[0]
        wait_for(lambda: any(path.startswith("/vesk/reunion/8") for path in self.server.requests()), 30,
                 what="the meeting page requested")
        # A real click, as the engine shares a screen only within the user's gesture; again until the
        # question shows, as the button may not be there yet.
        question = self.question("partager votre écran")
        deadline = time.monotonic() + 30
        while not windows_named(question):
            self.assertLess(time.monotonic(), deadline, "no question after clicks on « Partager l’écran »")
            xdotool("windowactivate", window)
            xdotool("mousemove", "--window", window, "200", "200", "click", "1")
            try:
                wait_for(lambda: windows_named(question), 2, what="the question")
            except AssertionError:
                pass
        self.allow("partager votre écran")
        wait_for(lambda: [r for r in self.calls("offer") if "shared" in r], 30,
                 what=lambda: f"the screen shared; seen {self.calls('offer')}")
        # Chromium names a shared screen "screen:<id>:0" (a window would be "window:…").
        shared = [r["shared"] for r in self.calls("offer") if "shared" in r]
        self.assertTrue(len(shared) == 1 and shared[0].startswith("screen:"), shared)
        self.launch_second("/vesk/reunion/8?call=answer&room=s")
        self.allow()
        self.wait_for_remote_video("answer")


if __name__ == "__main__":
    unittest.main(verbosity=2)
