"""What each web engine decides by itself, where the program has no say: the only differences the
end-to-end tests allow between the backends, one row each, read with engine(row)."""

from harness import BACKEND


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
    # What the find bar says at each of three matches, stepping through them: WebKit counts the
    # matches without telling which one is shown.
    "find_counts": {"gtk": ["3 résultats"] * 4, "qt": ["1 sur 3", "2 sur 3", "3 sur 3", "1 sur 3"]},
    # RTCPeerConnection: Debian 12's WebKitGTK has none.
    "webrtc": {"gtk": False, "qt": True},
    # WebKitWebDriver drives the program through a connection it opens; Chromium's
    # remote-debugging endpoint only listens.
    "automation_connects": {"gtk": True, "qt": False},
}


def engine(row):
    return ENGINES[row][BACKEND]
