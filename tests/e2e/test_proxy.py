"""The desktop's proxy, set only in GNOME's settings (dconf on the test's own session bus): the
pages, the connection test and the update check all go through it."""

import os
import select
import socket
import socketserver
import subprocess
import threading
import unittest

from waits import first_line, wait_for
from test_updates import UpdateCase


# The test server under a name that resolves nowhere but in the proxy: what reaches the server under
# it came through the proxy. Under a loopback address Chromium would never use a proxy at all.
SERVER_NAME = "ombe.test"


class ConnectProxy(socketserver.ThreadingTCPServer):
    """An HTTP CONNECT proxy on loopback that logs each tunnel: its target and the local port of its
    connection to the target, which the test server sees as the client's port."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), TunnelHandler)
        self.log = []
        self.lock = threading.Lock()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def tunnels(self):
        with self.lock:
            return list(self.log)


class TunnelHandler(socketserver.StreamRequestHandler):
    def handle(self):
        request = self.rfile.readline().decode("latin-1").split()
        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
            pass
        if len(request) < 2 or request[0] != "CONNECT":
            self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = request[1].rpartition(":")
        host = "127.0.0.1" if host == SERVER_NAME else host.strip("[]")
        try:
            upstream = socket.create_connection((host, int(port)), timeout=10)
        except (OSError, ValueError):
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        with self.server.lock:
            self.server.log.append({"target": request[1], "port": upstream.getsockname()[1]})
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        client = self.connection
        with upstream:
            while True:
                ready, _, _ = select.select([client, upstream], [], [], 60)
                if not ready:
                    return
                for source in ready:
                    data = source.recv(65536)
                    if not data:
                        return
                    (upstream if source is client else client).sendall(data)


class SystemProxy(UpdateCase):
    """From the per-user installation, the only copy that asks for updates."""

    delays = {"update_check_delay": 2000}

    def setUp(self):
        super().setUp()
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                     "no_proxy", "NO_PROXY"):
            self.env.pop(name, None)
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        # A bus of this test's own, so that the dconf service it starts keeps its database in this
        # test's configuration folder, where the program reads it.
        self.env.update(XDG_RUNTIME_DIR=runtime, GSETTINGS_BACKEND="dconf", XDG_CURRENT_DESKTOP="GNOME")
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + os.environ["VESK_E2E_BUS_CONFIG"], "--nofork",
                                "--print-address=1"], env=self.env,
                               stdout=subprocess.PIPE, text=True)
        self.addCleanup(bus.wait, 10)
        self.addCleanup(bus.terminate)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = first_line(bus.stdout, 30, "the session bus").strip()
        self.proxy = ConnectProxy()
        self.addCleanup(self.proxy.server_close)
        self.addCleanup(self.proxy.shutdown)

    def gsettings(self, *arguments):
        subprocess.run(["gsettings", *arguments], env=self.env, check=True, capture_output=True, timeout=20)

    def through_proxy(self, server):
        ports = {tunnel["port"] for tunnel in self.proxy.tunnels()}
        return [path for port, path in server.peers() if port in ports]

    def test_pages_probe_and_update_check_take_the_desktop_proxy(self):
        self.check_through_proxy("https")

    def test_an_http_only_proxy_serves_https_pages_too(self):
        # GIO answers the HTTP proxy for every scheme when it is the only one set.
        self.check_through_proxy("http")

    def check_through_proxy(self, scheme):
        port = self.proxy.server_address[1]
        self.gsettings("set", "org.gnome.system.proxy", "mode", "manual")
        self.gsettings("set", f"org.gnome.system.proxy.{scheme}", "host", "127.0.0.1")
        self.gsettings("set", f"org.gnome.system.proxy.{scheme}", "port", str(port))
        # GNOME's default: the test driver's own connections to loopback stay direct.
        self.gsettings("set", "org.gnome.system.proxy", "ignore-hosts", "['localhost', '127.0.0.0/8', '::1']")
        server = self.serve()
        address = server.url().replace("127.0.0.1", SERVER_NAME)
        target = address[len("https://"):].rstrip("/")

        self.write_settings([address])
        self.start_session(os.path.join(self.root, "current", "bin", "vesk"))
        self.wait_for_page_loaded()
        probe = self.invoke("probe_server", {"address": address})
        diagnostic = probe["ok"]
        self.assertTrue(diagnostic["web_ok"] and diagnostic["backend_ok"], probe)
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})

        wait_for(lambda: any(path.startswith("/api/v1/apps/updates/") for path in self.through_proxy(server)), 30,
                 what=lambda: f"the update check through the proxy: {self.through_proxy(server)}")
        wait_for(lambda: any(path.startswith("/vesk/") for path in self.through_proxy(server)), 30,
                 what=lambda: f"a module page through the proxy: {self.through_proxy(server)}")
        self.assertIn("/mobile/setup/", self.through_proxy(server))
        self.assertTrue(all(tunnel["target"] == target for tunnel in self.proxy.tunnels()), self.proxy.tunnels())


if __name__ == "__main__":
    unittest.main(verbosity=2)
