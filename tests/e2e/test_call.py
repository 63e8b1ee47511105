"""End-to-end: a real call between two module windows, where the engine has WebRTC (the Qt
WebEngine build; Debian 12's WebKitGTK is built without it)."""

import os
import unittest
from urllib.parse import quote

from engines import engine
from harness import AppCase, trust_test_ca, wait_for, windows_named, xdotool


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
        host = self.server.url().split("//", 1)[1].rstrip("/")
        self.question = "".join("\\" + c if c in ".?*+()[]{}|^$\\" else c
                                for c in f"Autoriser {host} à utiliser le micro et la caméra ?")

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

    def allow_devices(self):
        dialog = wait_for(lambda: windows_named(self.question), 30, what="the microphone and camera question")[0]
        xdotool("windowactivate", "--sync", dialog)
        xdotool("key", "--clearmodifiers", "alt+a", check=True)  # « Autoriser »
        wait_for(lambda: dialog not in windows_named(self.question), 10, what="the question to close")

    def calls(self, role):
        return [r for r in self.server.records() if r.get("type") == "call" and r.get("role") == role]

    def test_two_module_windows_connect_and_the_remote_video_plays(self):
        # Separate instances: automation lets a second one run beside the first.
        self.launch(link("/vesk/reunion/7?call=answer&room=a"), automation=True)
        self.allow_devices()
        saved = self.env
        self.env = self.second_home()
        try:
            self.launch(link("/vesk/reunion/7?call=offer&room=a"), automation=True)
        finally:
            self.env = saved
        self.allow_devices()
        for role in ("offer", "answer"):
            wait_for(lambda: any(r["connection"] == "connected" for r in self.calls(role)), 45,
                     what=lambda: f"the {role} side connected; seen {self.calls(role)}")
            wait_for(lambda: any(r["frames"] >= 10 for r in self.calls(role)), 30,
                     what=lambda: f"frames of the remote video on the {role} side; seen {self.calls(role)}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
