"""A keyboard and a mouse for the tests on a wlroots compositor (sway), as a user's devices are:
present for the whole run, with one keymap. Tools that make a device per command (wtype) give each
key press a keymap of its own and appear after the programs started; GTK's shortcuts miss such
keys, and a program started without any pointer never takes clicks.

Speaks the Wayland wire protocol itself (Debian has no Python binding): the virtual-keyboard and
wlr virtual-pointer protocols. Started by tests/e2e/run, it listens on a Unix socket; each line is
one command, answered "ok" once the compositor has handled it (or "error: ..."):
  key ctrl+shift+m        keys pressed together, modifiers first, released in reverse order
  hold ctrl / release ctrl
  type text               characters one after the other
  move X Y                the pointer to layout coordinates
  click BUTTON            1 left, 2 middle, 3 right
  scroll NOTCHES          a wheel turned by NOTCHES (negative: away from the user)
  python3 wayland_input.py SOCKET
"""

import array
import os
import socket
import struct
import sys
import tempfile
import time

MODIFIERS = {"shift": ("Shift_L", 0x1), "ctrl": ("Control_L", 0x4), "alt": ("Alt_L", 0x8),
             "super": ("Super_L", 0x40)}
NUM_LOCK_MASK = 0x10
# Characters typed by name: XKB's names of the ASCII punctuation.
PUNCTUATION = {" ": "space", "!": "exclam", '"': "quotedbl", "#": "numbersign", "$": "dollar", "%": "percent",
               "&": "ampersand", "'": "apostrophe", "(": "parenleft", ")": "parenright", "*": "asterisk",
               "+": "plus", ",": "comma", "-": "minus", ".": "period", "/": "slash", ":": "colon",
               ";": "semicolon", "<": "less", "=": "equal", ">": "greater", "?": "question", "@": "at",
               "[": "bracketleft", "\\": "backslash", "]": "bracketright", "^": "asciicircum",
               "_": "underscore", "`": "grave", "{": "braceleft", "|": "bar", "}": "braceright",
               "~": "asciitilde", "\n": "Return"}
KEYSYMS = ([chr(c) for c in range(ord("a"), ord("z") + 1)] + [str(d) for d in range(10)] + list(PUNCTUATION.values())
           + ["Escape", "Tab", "BackSpace", "Delete", "Insert", "Home", "End", "Prior", "Next", "Up", "Down",
              "Left", "Right", "Menu", "Num_Lock"]
           + [f"F{n}" for n in range(1, 13)] + [f"KP_{n}" for n in range(10)]
           + ["KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide", "KP_Enter", "KP_Decimal"]
           + [name for name, _ in MODIFIERS.values()])
KEYSYMS = list(dict.fromkeys(KEYSYMS))
FIRST_KEYCODE = 9  # XKB keycodes are the kernel's plus 8; the kernel's 1 is the first key


def keymap():
    """One key per keysym, whatever the layout: a key press names its keysym. Letters have their
    capital with Shift, as on a keyboard (shortcuts with Shift name the capital)."""
    codes = "".join(f"<K{i}> = {FIRST_KEYCODE + i};\n" for i in range(len(KEYSYMS)))
    symbols = "".join(f"key <K{i}> {{[ {name}, {name.upper()} ]}};\n" if len(name) == 1 and name.isalpha()
                      else f"key <K{i}> {{[ {name} ]}};\n" for i, name in enumerate(KEYSYMS))
    mods = "".join(f"modifier_map {mod} {{ <K{KEYSYMS.index(name)}> }};\n" for mod, name in
                   (("Shift", "Shift_L"), ("Control", "Control_L"), ("Mod1", "Alt_L"), ("Mod4", "Super_L"),
                    ("Mod2", "Num_Lock")))
    return (f'xkb_keymap {{\nxkb_keycodes "vesk" {{ minimum = 8; maximum = {FIRST_KEYCODE + len(KEYSYMS)};\n'
            f'{codes}}};\nxkb_types "vesk" {{ include "complete" }};\n'
            f'xkb_compatibility "vesk" {{ include "complete" }};\n'
            f'xkb_symbols "vesk" {{\n{symbols}{mods}}};\n}};\n').encode() + b"\0"


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def fixed(value):
    return struct.pack("=i", int(value * 256))


class Connection:
    """The client side of one Wayland connection: requests out, the few events needed in."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.next_id = 2
        self.buffer = b""
        self.globals = {}
        self.done = set()
        self.registry = self.new_id()
        self.request(1, 1, struct.pack("=I", self.registry))  # wl_display.get_registry
        self.roundtrip()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def request(self, target, opcode, body=b"", fds=()):
        message = struct.pack("=II", target, (8 + len(body)) << 16 | opcode) + body
        if fds:
            self.socket.sendmsg([message], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))])
        else:
            self.socket.sendall(message)

    def roundtrip(self):
        callback = self.new_id()
        self.request(1, 0, struct.pack("=I", callback))  # wl_display.sync
        while callback not in self.done:
            self.read_events()

    def read_events(self):
        data = self.socket.recv(65536)
        if not data:
            raise ConnectionError("the compositor closed the connection")
        self.buffer += data
        while len(self.buffer) >= 8:
            sender, word = struct.unpack_from("=II", self.buffer)
            size, opcode = word >> 16, word & 0xFFFF
            if len(self.buffer) < size:
                break
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if sender == 1 and opcode == 0:  # wl_display.error
                _, code = struct.unpack_from("=II", body)
                message = body[12:].split(b"\0")[0].decode()
                raise ConnectionError(f"protocol error {code}: {message}")
            if sender == self.registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("=II", body)
                interface = body[8:8 + length - 1].decode()
                version = struct.unpack_from("=I", body, 8 + length + (-length % 4))[0]
                self.globals[interface] = (name, version)
            elif opcode == 0 and sender not in (1, self.registry):
                self.done.add(sender)  # a wl_callback's done: the only other object with events

    def bind(self, interface, version):
        if interface not in self.globals:
            raise RuntimeError(f"the compositor has no {interface}")
        name, offered = self.globals[interface]
        new = self.new_id()
        self.request(self.registry, 0, struct.pack("=I", name) + string(interface)
                     + struct.pack("=II", min(version, offered), new))
        return new


class Devices:
    def __init__(self, path):
        self.wayland = Connection(path)
        seat = self.wayland.bind("wl_seat", 1)
        keyboards = self.wayland.bind("zwp_virtual_keyboard_manager_v1", 1)
        pointers = self.wayland.bind("zwlr_virtual_pointer_manager_v1", 1)
        self.keyboard = self.wayland.new_id()
        self.wayland.request(keyboards, 0, struct.pack("=II", seat, self.keyboard))
        with tempfile.TemporaryFile() as file:
            data = keymap()
            file.write(data)
            file.flush()
            self.wayland.request(self.keyboard, 0, struct.pack("=II", 1, len(data)), fds=[file.fileno()])
        self.pointer = self.wayland.new_id()
        self.wayland.request(pointers, 0, struct.pack("=II", seat, self.pointer))
        self.held = 0
        self.locked = 0
        self.extent = (1, 1)
        self.wayland.roundtrip()

    @staticmethod
    def now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def press(self, keysym, down):
        if keysym not in KEYSYMS:
            raise ValueError(f"no key {keysym}")
        self.wayland.request(self.keyboard, 1,
                             struct.pack("=III", self.now(), FIRST_KEYCODE + KEYSYMS.index(keysym) - 8, int(down)))

    def modifiers(self):
        self.wayland.request(self.keyboard, 2, struct.pack("=IIII", self.held, 0, self.locked, 0))

    def hold(self, name, down):
        keysym, mask = MODIFIERS[name]
        self.press(keysym, down)
        self.held = self.held | mask if down else self.held & ~mask
        self.modifiers()

    def key(self, combination):
        *mods, last = combination.split("+")
        for name in mods:
            self.hold(name.lower(), True)
        self.press(last, True)
        self.press(last, False)
        if last == "Num_Lock":
            self.locked ^= NUM_LOCK_MASK
            self.modifiers()
        for name in reversed(mods):
            self.hold(name.lower(), False)

    def type(self, text):
        for char in text:
            self.key(f"shift+{char.lower()}" if char.isupper() else PUNCTUATION.get(char, char))
            self.wayland.roundtrip()  # one at a time, as fingers do

    def move(self, x, y, width, height):
        self.wayland.request(self.pointer, 1, struct.pack("=IIIII", self.now(), x, y, width, height))
        self.wayland.request(self.pointer, 4)

    def click(self, button):
        code = {1: 0x110, 2: 0x112, 3: 0x111}[button]  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT
        for state in (1, 0):
            self.wayland.request(self.pointer, 2, struct.pack("=III", self.now(), code, state))
            self.wayland.request(self.pointer, 4)

    def scroll(self, notches):
        self.wayland.request(self.pointer, 5, struct.pack("=I", 0))  # axis_source: wheel
        self.wayland.request(self.pointer, 7, struct.pack("=II", self.now(), 0) + fixed(15 * notches)
                             + struct.pack("=i", notches))  # axis_discrete, vertical
        self.wayland.request(self.pointer, 4)

    def run(self, line):
        command, _, rest = line.partition(" ")
        if command == "key":
            self.key(rest)
        elif command in ("hold", "release"):
            self.hold(rest, command == "hold")
        elif command == "type":
            self.type(rest)
        elif command == "move":
            x, y, width, height = map(int, rest.split())
            self.move(x, y, width, height)
        elif command == "click":
            self.click(int(rest))
        elif command == "scroll":
            self.scroll(int(rest))
        else:
            raise ValueError(f"unknown command {command}")
        self.wayland.roundtrip()


def display_path():
    name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
    return name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)


def main():
    devices = Devices(display_path())
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(sys.argv[1])
    server.listen(4)
    print("ready", flush=True)
    while True:
        client, _ = server.accept()
        with client, client.makefile("rw") as stream:
            for line in stream:
                try:
                    devices.run(line.rstrip("\n"))
                    stream.write("ok\n")
                except (ValueError, KeyError, RuntimeError) as error:
                    stream.write(f"error: {error}\n")
                stream.flush()


if __name__ == "__main__":
    main()
