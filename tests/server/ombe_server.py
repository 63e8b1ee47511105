#!/usr/bin/env python3
"""A stand-in for an OMBE server on loopback, for tests and the demo.

Starts several HTTPS sites (one port each) whose behaviour a test changes at run time, plus a
site with an untrusted certificate, a port that accepts and never answers, and a closed port.
The first line on standard output is JSON: {"sites": [ports], "untrusted": port, "silent": port,
"closed": port}.

Control (on any site, applies to that site):
  POST /__test__/configure   {"discovery": VARIANT, "delay_ms": N, "hint_delay_ms": N, "title": T,
                              "module_status": N}
                             hint_delay_ms: the discovery document's answer starts with
                             "103 Early Hints" and its final head follows N ms later
                             "redirects": {PATH_AND_QUERY: ADDRESS}: those requests answer 302
                             module_status: the status module pages answer with (200: the page;
                             5xx: a bare error page, as a failing reverse proxy sends)
                             "opener": true: module pages are one button that opens a module
                             window per click, titled "Fenêtre N"
  POST /__test__/trust-untrusted   the untrusted site presents the trusted certificate from now on
  POST /__test__/open-closed       a site (trusted certificate) starts listening on the closed port
  GET  /__test__/records     what pages reported (OMBEAlerts calls, ...), as JSON
  GET  /__test__/peers       [client port, path] of each GET, controls left out
  GET  /__test__/requests    the paths (with queries) of the requests, controls left out; POSTs
                             as "POST /path"
  POST /__test__/record      a page reports an event (used by the served pages)
  POST /__test__/signal/R/P  a call's message to peer P of room R; GET .../R/P?after=N: those after the Nth
  POST /__test__/update      {"status": 200|204|..., "release": {...}, "delay_ms": N, "trickle_ms": T}: what the
                             update endpoint GET /api/v1/apps/updates/... answers (default 204)
  POST /__test__/files/NAME  the body becomes the file served at GET /releases/NAME
GET /releases/NAME also serves NAME from the folder given with --release-dir. Update checks and
release downloads are recorded ("update-check", "release-download") with their Accept header.
Discovery variant "redirect-to-http" sends the probe to a plain-http twin (port "plain") that
serves a good document. GET /media/files/NAME[?name=N] is an attachment; GET /vesk/__redirect?to=T answers 302 to T.
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, unquote, urlsplit

import demo_site

GOOD = {"service": "ombe-web", "reachable": True, "backend_reachable": True}

# Each discovery variant: (status, content type, body) or a special behaviour name.
DISCOVERY = {
    "good": (200, "application/json", GOOD),
    "ombi": (200, "application/json", dict(GOOD, service="ombi-web")),
    "wrong-case": (200, "application/json", dict(GOOD, service="OMBE-web")),
    "trailing-space": (200, "application/json", dict(GOOD, service="ombe-web ")),
    "reachable-string": (200, "application/json", dict(GOOD, reachable="true")),
    "reachable-number": (200, "application/json", dict(GOOD, reachable=1)),
    "backend-down": (200, "application/json", dict(GOOD, backend_reachable=False)),
    "status-503": (503, "application/json", GOOD),
    "html-404": (404, "text/html", "<!doctype html><title>Introuvable</title><h1>404</h1>"),
    "not-json": (200, "text/plain", "bonjour"),
    "not-object": (200, "application/json", [GOOD]),
    "endless-body": "endless-body",
    "redirect-loop": "redirect-loop",
    "redirect-to-http": "redirect-to-http",
    "drop": "drop",
}

MODULE_PREFIXES = ("/vesk/", "/cloud/", "/collaboration/", "/partage/", "/bureau/", "/prompt/",
                   "/agenda/", "/sceaux/", "/v/", "/login/", "/logout/", "/session-locked/",
                   "/invitation/", "/inscription/", "/static/", "/media/")

PAGE = """<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>{title}</title>
<script>
window.OMBEAlerts = {{}};
for (const kind of ["info", "success", "error"]) {{
  window.OMBEAlerts[kind] = (message) => {{
    fetch("/__test__/record", {{method: "POST", body: JSON.stringify({{type: "alert", kind, message,
      page: location.pathname + location.search}})}});
  }};
}}
</script></head>
<body>
<header><nav class="ombe-app__menu">
  <div class="ombe-app__menu-panel"><a href="/vesk/profil/">Profil</a><a href="/logout/">Déconnexion</a></div>
</nav></header>
<main><h1>{title}</h1>
<p><a id="module-link" href="/vesk/?tab=chats">Discussions</a>
<a id="foreign-link" href="https://foreign.example/page">Ailleurs</a>
<a id="blank-link" href="/vesk/?tab=meetings" target="_blank">Réunions</a></p>
<input type="file" id="file-field" style="position: fixed; right: 0; bottom: 0">
</main></body></html>
"""

# Module pages given "ask_media" ask for the microphone and camera at once, and again after each
# answer while "again" (a count) lasts, each outcome with its "try" from 1; "frame=ADDRESS" (with
# "allow=POLICY") embeds that address. Outcomes are recorded as {"type": "media", ...}; once the
# page has loaded, {"type": "frame", "src": ADDRESS, "shows": "another origin"} or the address it shows.
MEDIA_SCRIPT = """<script>
(() => {
  const query = new URLSearchParams(location.search);
  const report = (outcome) => fetch("/__test__/record", {method: "POST", body: JSON.stringify(
    Object.assign({type: "media", page: location.pathname + location.search}, outcome))});
  const ask = (tries) => {
    const again = (outcome) => {
      report(query.has("again") ? Object.assign({try: tries}, outcome) : outcome);
      if (tries <= Number(query.get("again") || 0)) ask(tries + 1);
    };
    if (!navigator.mediaDevices) again({error: "no mediaDevices"});
    else navigator.mediaDevices.getUserMedia({audio: true, video: true}).then(
      (stream) => again({active: stream.active,
                         tracks: stream.getTracks().map((t) => t.kind + ":" + t.readyState).sort()}),
      (error) => again({error: error.name}));
  };
  if (query.has("ask_media")) ask(1);
  if (query.has("frame")) {
    const frame = document.createElement("iframe");
    frame.src = query.get("frame");
    if (query.has("allow")) frame.allow = query.get("allow");
    // The page's load waits for its frames: by then the frame shows its page or stays empty.
    addEventListener("load", () => {
      let shows = "another origin";
      try { shows = frame.contentWindow.location.href; } catch (error) {}
      fetch("/__test__/record", {method: "POST", body: JSON.stringify({type: "frame", src: frame.src, shows})});
    }, {once: true});
    document.body.append(frame);
  }
})();
</script>"""

# Module pages given "call=offer" or "call=answer" (and "room=R") call each other: one
# RTCPeerConnection each, camera and microphone from getUserMedia, offers, answers and candidates
# through /__test__/signal/R/<role>, no ICE server (loopback). Recorded as {"type": "call", "role",
# "connection", "frames"} when the connection state changes and once the remote video has shown 10
# frames. With "share=screen" the side sends its screen instead: getDisplayMedia once the user clicks
# the page's one button, recorded as {"type": "call", "role", "shared": the video track's label}.
CALL_SCRIPT = """<script>
(() => {
  const query = new URLSearchParams(location.search);
  if (!query.has("call")) return;
  const role = query.get("call"), room = query.get("room") || "room";
  const box = "/__test__/signal/" + encodeURIComponent(room) + "/";
  const send = (message) => fetch(box + (role === "offer" ? "answer" : "offer"),
                                  {method: "POST", body: JSON.stringify(message)});
  const state = {type: "call", role, connection: "new", frames: 0};
  const report = () => fetch("/__test__/record", {method: "POST", body: JSON.stringify(state)});
  if (typeof RTCPeerConnection !== "function") { state.connection = "no RTCPeerConnection"; report(); return; }
  const peer = new RTCPeerConnection({iceServers: []});
  peer.onconnectionstatechange = () => { state.connection = peer.connectionState; report(); };
  peer.onicecandidate = (event) => { if (event.candidate) send({candidate: event.candidate.toJSON()}); };
  peer.ontrack = (event) => {
    if (event.track.kind !== "video") return;
    const video = document.createElement("video");
    video.muted = true;
    video.srcObject = new MediaStream([event.track]);
    document.body.append(video);
    const count = () => {
      state.frames += 1;
      if (state.frames === 10) report();
      video.requestVideoFrameCallback(count);
    };
    video.requestVideoFrameCallback(count);
    video.play();
  };
  // A candidate's request may reach the server before the description's: kept until it is set.
  const early = [];
  const handle = async (message) => {
    if (message.candidate) {
      return peer.remoteDescription ? peer.addIceCandidate(message.candidate) : early.push(message.candidate);
    }
    await peer.setRemoteDescription(message.description);
    for (const candidate of early.splice(0)) await peer.addIceCandidate(candidate);
    if (message.description.type === "offer") {
      await peer.setLocalDescription(await peer.createAnswer());
      await send({description: peer.localDescription.toJSON()});
    }
  };
  let seen = 0;
  const poll = async () => {
    const messages = await (await fetch(box + role + "?after=" + seen)).json();
    for (const message of messages) { seen += 1; await handle(message); }
    setTimeout(poll, 100);
  };
  const capture = query.get("share") !== "screen" ? navigator.mediaDevices.getUserMedia({audio: true, video: true})
    : new Promise((resolve, reject) => {
      // The engine shares a screen only within a user's gesture.
      const button = document.createElement("button");
      button.id = "share";
      button.textContent = "Partager l’écran";
      button.style.cssText = "position: fixed; inset: 0; width: 100%; height: 100%; font-size: 32px";
      button.addEventListener("click", () => {
        button.remove();
        navigator.mediaDevices.getDisplayMedia({video: true}).then((stream) => {
          fetch("/__test__/record", {method: "POST", body: JSON.stringify(
            {type: "call", role, shared: stream.getVideoTracks()[0].label})});
          resolve(stream);
        }, reject);
      });
      document.body.append(button);
    });
  capture.then(async (stream) => {
    for (const track of stream.getTracks()) peer.addTrack(track, stream);
    if (role === "offer") {
      await peer.setLocalDescription(await peer.createOffer());
      await send({description: peer.localDescription.toJSON()});
    }
    poll();
  }, (error) => { state.connection = "capture: " + error.name; report(); });
})();
</script>"""

# With "opener": the page that opened no other is one button opening a module window per click (a
# user's gesture each); the windows it opens are titled "Fenêtre N".
OPENER_SCRIPT = """<script>
(() => {
  const query = new URLSearchParams(location.search);
  if (query.has("window")) { document.title = "Fenêtre " + query.get("window"); return; }
  let opened = 0;
  const button = document.createElement("button");
  button.textContent = "Ouvrir une fenêtre";
  button.style.cssText = "position: fixed; inset: 0; width: 100%; height: 100%; font-size: 32px";
  button.addEventListener("click", () => window.open("/vesk/?tab=chats&window=" + (opened += 1)));
  document.body.append(button);
})();
</script>"""

LOGIN_PAGE = """<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Connexion</title></head>
<body><h1>Connexion</h1><form><input name="login"></form></body></html>
"""


class Site:
    def __init__(self):
        self.lock = threading.Lock()
        self.discovery = "good"
        self.delay_ms = 0
        self.hint_delay_ms = 0
        self.redirects = {}
        self.title = "Vesk"
        self.opener = False
        self.module_status = 200
        self.records = []
        self.signals = {}  # "room/role" -> the messages posted to that peer, oldest first
        self.update_status = 204
        self.update_release = None
        self.update_delay_ms = 0
        self.trickle_ms = 0  # nonzero: release files are sent one byte at a time, this far apart
        self.files = {}
        self.requests = []
        self.peers = []  # [client port, path] of each request, to match a proxy's tunnels


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OMBE-Test"

    def log_message(self, format, *args):  # quiet
        pass

    @property
    def site(self):
        return self.server.site

    def send_body(self, status, content_type, body, extra_headers=()):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra_headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = urlsplit(self.path).path
        if not path.startswith("/__test__/"):
            with self.site.lock:
                self.site.requests.append("POST " + self.path)
        if path == "/__test__/configure":
            settings = json.loads(body or b"{}")
            with self.site.lock:
                self.site.discovery = settings.get("discovery", self.site.discovery)
                self.site.delay_ms = int(settings.get("delay_ms", self.site.delay_ms))
                self.site.hint_delay_ms = int(settings.get("hint_delay_ms", self.site.hint_delay_ms))
                self.site.redirects = dict(settings.get("redirects", self.site.redirects))
                self.site.title = settings.get("title", self.site.title)
                self.site.opener = settings.get("opener", self.site.opener)
                self.site.module_status = int(settings.get("module_status", self.site.module_status))
            return self.send_body(200, "application/json", "{}")
        if path == "/__test__/trust-untrusted":
            CONTROLS["trust_untrusted"]()
            return self.send_body(200, "application/json", "{}")
        if path == "/__test__/open-closed":
            CONTROLS["open_closed"]()
            return self.send_body(200, "application/json", "{}")
        if path == "/__test__/update":
            settings = json.loads(body or b"{}")
            with self.site.lock:
                self.site.update_status = int(settings.get("status", 204))
                self.site.update_release = settings.get("release")
                self.site.update_delay_ms = int(settings.get("delay_ms", 0))
                self.site.trickle_ms = int(settings.get("trickle_ms", 0))
            return self.send_body(200, "application/json", "{}")
        if path.startswith("/__test__/files/"):
            with self.site.lock:
                self.site.files[path[len("/__test__/files/"):]] = body
            return self.send_body(200, "application/json", "{}")
        if path.startswith("/__test__/signal/"):
            with self.site.lock:
                self.site.signals.setdefault(path[len("/__test__/signal/"):], []).append(json.loads(body))
            return self.send_body(204, "text/plain", b"")
        if path == "/__test__/record":
            try:
                event = json.loads(body or b"{}")
            except ValueError:
                event = {"raw": body.decode("utf-8", "replace")}
            with self.site.lock:
                self.site.records.append(event)
            return self.send_body(204, "text/plain", b"")
        self.send_body(404, "text/plain", "not found")

    def do_GET(self):
        path = urlsplit(self.path).path
        if not path.startswith("/__test__/"):
            with self.site.lock:
                self.site.requests.append(self.path)
                self.site.peers.append([self.client_address[1], self.path])
        if path.startswith("/__test__/signal/"):
            after = int(parse_qs(urlsplit(self.path).query).get("after", ["0"])[0])
            with self.site.lock:
                messages = list(self.site.signals.get(path[len("/__test__/signal/"):], []))[after:]
            return self.send_body(200, "application/json", json.dumps(messages))
        if path == "/__test__/peers":
            with self.site.lock:
                peers = list(self.site.peers)
            return self.send_body(200, "application/json", json.dumps(peers))
        if path == "/__test__/requests":
            with self.site.lock:
                requests = list(self.site.requests)
            return self.send_body(200, "application/json", json.dumps(requests))
        if path == "/__test__/records":
            with self.site.lock:
                records = list(self.site.records)
            return self.send_body(200, "application/json", json.dumps(records))
        if path == "/mobile/setup/":
            return self.discovery()
        if path.startswith("/api/v1/apps/updates/"):
            return self.update_check(path)
        if path.startswith("/releases/"):
            return self.release_file(path[len("/releases/"):])
        with self.site.lock:
            redirect = self.site.redirects.get(self.path)
        if redirect:
            return self.send_body(302, "text/plain", b"", [("Location", redirect)])
        query = parse_qs(urlsplit(self.path).query)
        if path.startswith("/media/files/"):
            # The name is decoded, so a page can offer "../x" or other hostile names; "?name=" names
            # the file otherwise than its address.
            name = query["name"][0] if "name" in query else unquote(path[len("/media/files/"):])
            return self.download(name, broken=False)
        if path == "/vesk/__redirect":
            return self.send_body(302, "text/plain", b"", [("Location", query["to"][0])])
        if path.startswith("/media/slow/"):
            return self.slow_download(path[len("/media/slow/"):])
        if path.startswith("/media/broken/"):
            return self.download(path[len("/media/broken/"):], broken=True)
        if self.server.demo:
            found = demo_site.route(path, urlsplit(self.path).query)
            if found:
                return self.send_body(*found)
        if path == "/login/":
            return self.send_body(200, "text/html; charset=utf-8", LOGIN_PAGE)
        if path == "/" or path.startswith(MODULE_PREFIXES):
            with self.site.lock:
                title, status, opener = self.site.title, self.site.module_status, self.site.opener
            if status != 200:
                return self.send_body(status, "text/html; charset=utf-8",
                                      f"<!doctype html><title>{status}</title><h1>{status} Bad Gateway</h1>")
            page = PAGE.format(title=title.replace("&", "&amp;").replace("<", "&lt;"))
            page = page.replace("</body>", MEDIA_SCRIPT + CALL_SCRIPT + (OPENER_SCRIPT if opener else "") + "</body>")
            return self.send_body(200, "text/html; charset=utf-8", page)
        self.send_body(404, "text/html; charset=utf-8", "<!doctype html><title>404</title>")

    def download(self, name, broken):
        """An attachment; a broken one announces more bytes than it sends, then hangs up."""
        data = ("contenu de " + name + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        # RFC 5987 form, so that any character of the name reaches the program.
        self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + quote(name, safe=""))
        self.send_header("Content-Length", str(len(data) * (1000 if broken else 1)))
        self.end_headers()
        self.wfile.write(data)
        if broken:
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def slow_download(self, name):
        """A large attachment that comes a little at a time until the client gives up."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + quote(name, safe=""))
        self.send_header("Content-Length", str(100_000_000))
        self.end_headers()
        try:
            for _ in range(100_000):
                self.wfile.write(b"x" * 1000)
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:  # the client stopped it
            pass
        self.close_connection = True

    def record(self, event):
        with self.site.lock:
            self.site.records.append(event)

    def update_check(self, path):
        self.record({"type": "update-check", "path": path, "accept": self.headers.get("Accept")})
        with self.site.lock:
            status, release, delay_ms = self.site.update_status, self.site.update_release, self.site.update_delay_ms
        if delay_ms:
            time.sleep(delay_ms / 1000)
        if status == 204:
            return self.send_body(204, "application/json", b"")
        self.send_body(status, "application/json", json.dumps(release if release is not None else {}))

    def release_file(self, name):
        self.record({"type": "release-download", "name": name, "accept": self.headers.get("Accept")})
        with self.site.lock:
            data = self.site.files.get(name)
        folder = self.server.release_dir
        if data is None and folder and "/" not in name and name not in ("", ".", ".."):
            try:
                with open(os.path.join(folder, name), "rb") as file:
                    data = file.read()
            except OSError:
                data = None
        if data is None:
            return self.send_body(404, "text/plain", "not found")
        with self.site.lock:
            trickle_ms = self.site.trickle_ms
        if not trickle_ms:
            return self.send_body(200, "application/octet-stream", data)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            for offset in range(len(data)):
                self.wfile.write(data[offset:offset + 1])
                self.wfile.flush()
                time.sleep(trickle_ms / 1000)
        except OSError:
            pass  # the client gave up

    def discovery(self):
        with self.site.lock:
            variant, delay_ms, hint_delay_ms = self.site.discovery, self.site.delay_ms, self.site.hint_delay_ms
        if delay_ms:
            time.sleep(delay_ms / 1000)
        if hint_delay_ms:
            self.wfile.write(b"HTTP/1.1 103 Early Hints\r\nLink: </static/app.css>; rel=preload\r\n\r\n")
            self.wfile.flush()
            time.sleep(hint_delay_ms / 1000)
        behaviour = DISCOVERY.get(variant)
        if behaviour == "endless-body":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b'{"service": "ombe-web", ')
            self.wfile.flush()
            time.sleep(120)
            return
        if behaviour == "redirect-loop":
            self.send_response(302)
            self.send_header("Location", "/mobile/setup/")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if behaviour == "redirect-to-http":
            # To the plain-http twin, which serves a good discovery document in clear.
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/mobile/setup/" % PLAIN["port"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if behaviour == "drop":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        status, content_type, body = behaviour
        if not isinstance(body, str):
            body = json.dumps(body)
        self.send_body(status, content_type, body)


class Server(ThreadingHTTPServer):
    demo = False
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        connection, address = super().get_request()
        # Small handshake and head writes must not wait for delayed acknowledgements.
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return connection, address

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped clients are part of the tests


# Test controls that act on the whole server (set by main).
CONTROLS = {}


def tls_server(cert, key, release_dir=None, port=0):
    server = Server(("127.0.0.1", port), Handler)
    server.release_dir = release_dir
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # Handshakes happen in the request threads, so one slow client never blocks the others.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.site = Site()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


PLAIN = {"port": 0}


def plain_server():
    """A site without TLS, for redirects that leave https."""
    server = Server(("127.0.0.1", 0), Handler)
    server.release_dir = None
    server.site = Site()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def silent_port():
    """Accepts connections and never says a word."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    held = []

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def closed_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert-dir", required=True)
    parser.add_argument("--sites", type=int, default=1)
    parser.add_argument("--release-dir", help="folder whose files GET /releases/NAME serves")
    parser.add_argument("--demo", action="store_true", help="serve the demo pages of the module")
    args = parser.parse_args()
    cert = os.path.join(args.cert_dir, "server.pem")
    key = os.path.join(args.cert_dir, "server.key")
    sites = [tls_server(cert, key, args.release_dir) for _ in range(args.sites)]
    for site in sites:
        site.demo = args.demo
    untrusted = tls_server(os.path.join(args.cert_dir, "untrusted.pem"),
                           os.path.join(args.cert_dir, "untrusted.key"))
    PLAIN["port"] = plain_server().server_address[1]
    ports = {
        "sites": [s.server_address[1] for s in sites],
        "untrusted": untrusted.server_address[1],
        "silent": silent_port(),
        "closed": closed_port(),
        "plain": PLAIN["port"],
    }

    def trust_untrusted():
        trusted = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        trusted.load_cert_chain(cert, key)
        # Connections accepted from now on are wrapped with this context.
        untrusted.socket._context = trusted

    opened = []

    def open_closed():
        if not opened:
            opened.append(tls_server(cert, key, args.release_dir, port=ports["closed"]))

    CONTROLS.update(trust_untrusted=trust_untrusted, open_closed=open_closed)
    print(json.dumps(ports), flush=True)
    # Ends with its parent: standard input closes when the test goes away.
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
