"""A notification daemon for the tests: owns org.freedesktop.Notifications on the session bus and
appends each notification it receives to a file as a JSON line {"id", "summary", "body", "app", "actions",
"urgency"}, and each withdrawal as {"closed": id}. It also records com.canonical.Unity.LauncherEntry badge
signals as {"badge", "visible"} lines, or {"progress", "progress_visible"} for a progress bar. Its method org.ombe.vesk.tests.Recorder.Invoke(id, action) clicks a
notification: it emits ActionInvoked as a server does when the user clicks. As the file manager
(org.freedesktop.FileManager1) it records ShowItems calls as {"show_items": [uri, ...]}.

    notification_recorder.py FILE [--markup]

With --markup it announces the "body-markup" capability, as most desktop notification servers do.
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface>
<interface name="org.ombe.vesk.tests.Recorder">
  <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>
"""
FILE_MANAGER = """
<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>
"""


def main():
    record = sys.argv[1]
    capabilities = ["body", "body-markup"] if "--markup" in sys.argv[2:] else ["body"]
    counter = [0]

    def write(entry):
        with open(record, "a") as file:
            file.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, replaces, _, summary, body, actions, hints, _ = parameters.unpack()
            if not replaces:
                counter[0] += 1
            notification_id = replaces or counter[0]
            # Answered before it is recorded: a test that acts on the record finds the program
            # told the id (GLib withdraws a notification whose id it has not been told yet
            # without closing it).
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
            write({"id": notification_id, "summary": summary, "body": body, "app": app, "actions": actions,
                   "urgency": hints.get("urgency", 1)})
        elif method == "CloseNotification":
            write({"closed": parameters.unpack()[0]})
            invocation.return_value(None)
        elif method == "ShowItems":
            write({"show_items": parameters.unpack()[0]})
            invocation.return_value(None)
        elif method == "Invoke":
            connection.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                   "ActionInvoked", parameters)
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "vesk-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_badge(connection, sender, path, interface, signal, parameters):
        _, properties = parameters.unpack()
        if "progress" in properties:
            write({"progress": properties["progress"], "progress_visible": properties.get("progress-visible")})
        else:
            write({"badge": properties.get("count"), "visible": properties.get("count-visible")})

    def on_bus(connection, name):
        for info in Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces:
            connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)
        connection.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                                    Gio.DBusSignalFlags.NONE, on_badge)

    names = []

    def on_name(connection, name):
        names.append(name)
        if len(names) == 2:
            print("ready", flush=True)

    def on_file_manager(connection, name):
        info = Gio.DBusNodeInfo.new_for_xml(FILE_MANAGER).interfaces[0]
        connection.register_object("/org/freedesktop/FileManager1", info, on_call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.REPLACE,
                     on_bus, on_name, None)
    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.REPLACE,
                     on_file_manager, on_name, None)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
