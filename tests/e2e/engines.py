"""What each web engine decides by itself, where the program has no say: the only differences the
end-to-end tests allow between the backends, one row each, read with engine(row)."""

import subprocess

from harness import BACKEND


def webkit_version():
    """The installed WebKitGTK's version, as a tuple of numbers; () without it."""
    done = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "libwebkit2gtk-4.1-0"], capture_output=True, text=True)
    numbers = done.stdout.split("-")[0].split(":")[-1].split(".") if done.returncode == 0 else []
    return tuple(int(number) for number in numbers if number.isdigit())


ENGINES = {
    # A frame of another origin sending the whole window away without the user's gesture: WebKit
    # asks the program (which hands the address to the system); Chromium refuses it itself with a
    # SecurityError, before any request.
    "frame_may_navigate_top": {"gtk": True, "qt": False},
    # What the engine makes of a download name before the program sees it: WebKit replaces
    # separators, controls and bidirectional overrides with "_"; Chromium drops controls and
    # overrides and keeps a backslash.
    "download_names": {
        "gtk": {"sous\\dossier.txt": "sous_dossier.txt", "\r\nligne\x07\x1b[31m.txt": "ligne__[31m.txt",
                "\u202etxt.exe": "_txt.exe"},
        "qt": {"sous\\dossier.txt": "sous\\dossier.txt", "\r\nligne\x07\x1b[31m.txt": "ligne[31m.txt",
               "\u202etxt.exe": "txt.exe"},
    },
    # A picture pasted from the clipboard as a file: WebKitGTK 2.54 gives it, 2.50 does not.
    "files_in_pastes": {"gtk": webkit_version() >= (2, 54), "qt": True},
    # RTCPeerConnection: Debian 12's WebKitGTK has none.
    "webrtc": {"gtk": False, "qt": True},
    # WebKitWebDriver drives the program through a connection it opens; Chromium's
    # remote-debugging endpoint only listens.
    "automation_connects": {"gtk": True, "qt": False},
}


def engine(row):
    return ENGINES[row][BACKEND]
