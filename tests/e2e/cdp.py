"""A small driver over Chromium's remote-debugging protocol, for the Qt WebEngine build.

It offers the part of Selenium's WebDriver that the tests use (scripts, elements, window handles,
addresses, screenshots), so the same test modules drive either backend. The program opens the
endpoint only under VESK_WEBVIEW_AUTOMATION=1, on loopback, at the port VESK_DEVTOOLS_PORT names.
"""

import base64
import json
import socket
import time
import urllib.request

import websocket
from selenium.common.exceptions import (ElementNotInteractableException, JavascriptException,
                                        NoSuchElementException, NoSuchWindowException, TimeoutException,
                                        WebDriverException)
from selenium.webdriver.common.by import By

# No command may hang a test (a page stuck in a dialog, for one).
COMMAND_TIMEOUT = 45


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Element:
    def __init__(self, driver, object_id):
        self._driver = driver
        self._object_id = object_id

    def _call(self, function, *args):
        return self._driver._call_on(self._object_id, function, args)

    def click(self):
        # Real mouse events at the element's centre, as a user's click (a user gesture for the page).
        # As WebDriver does, only once the element is what the page shows at that point: the page
        # takes events by what it has painted, and an element added a moment ago may not be yet.
        deadline = time.monotonic() + 10
        while True:
            box = self._driver._call_on(self._object_id, """function() {
                this.scrollIntoView({block: "center", inline: "center"});
                return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
                    const r = this.getBoundingClientRect(), x = r.left + r.width / 2, y = r.top + r.height / 2;
                    const shown = document.elementFromPoint(x, y);
                    resolve([x, y, r.width > 0 && r.height > 0, !!shown && this.contains(shown)]);
                })));
            }""", [], await_promise=True)
            if not box[2]:
                raise ElementNotInteractableException("element not interactable")
            if box[3]:
                break
            if time.monotonic() > deadline:
                raise ElementNotInteractableException("element click intercepted: another element is on top")
            time.sleep(0.1)
        for kind in ("mousePressed", "mouseReleased"):
            self._driver.command("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left",
                                 clickCount=1)

    def send_keys(self, *values):
        self._call("function() { this.focus(); }")
        self._driver.command("Input.insertText", text="".join(values))

    @property
    def text(self):
        return self._call("function() { return this.innerText; }")

    def get_attribute(self, name):
        return self._call("""function(name) {
            const value = this[name];
            if (value !== undefined && value !== null && typeof value !== "object" && typeof value !== "function")
                return typeof value === "boolean" ? (value ? "true" : null) : String(value);
            return this.getAttribute(name);
        }""", name)

    def is_displayed(self):
        return self._call("""function() {
            const style = getComputedStyle(this);
            return this.getClientRects().length > 0 && style.visibility !== "hidden";
        }""")


class _SwitchTo:
    def __init__(self, driver):
        self._driver = driver

    def window(self, handle):
        self._driver._attach(handle)

    def frame(self, element):
        self._driver._enter_frame(element)

    def default_content(self):
        self._driver._frame_context = None


class CdpDriver:
    def __init__(self, port, process, timeout=30):
        self.port = port
        self.process = process
        self.switch_to = _SwitchTo(self)
        self._socket = None
        self._handle = None
        self._next_id = 0
        self._script_timeout = 30
        self._frame_context = None
        # The first document is the engine's blank page, until the program's own commits; the local
        # window first, as the tests start there.
        deadline = time.monotonic() + timeout
        while True:
            if process.poll() is not None:
                raise WebDriverException(f"the program ended ({process.returncode}) before its web views")
            try:
                targets = self._targets()
                local = [t for t in targets if t["url"].startswith("vesk://")]
                if targets:
                    self._attach((local or targets)[0]["id"])
                    if self.current_url not in ("", "about:blank"):
                        break
            except (OSError, WebDriverException):
                pass
            if time.monotonic() > deadline:
                raise WebDriverException("no web view answered on the remote-debugging port")
            time.sleep(0.1)

    # --- The protocol ---

    def _targets(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10) as answer:
            return [t for t in json.load(answer) if t.get("type") == "page" and not t["url"].startswith("devtools:")]

    def _attach(self, handle):
        for target in self._targets():
            if target["id"] == handle:
                if self._socket:
                    self._socket.close()
                self._socket = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=COMMAND_TIMEOUT,
                                                           suppress_origin=True)
                self._handle = handle
                self._frame_context = None
                return
        raise NoSuchWindowException(f"no window {handle}")

    def command(self, method, timeout=COMMAND_TIMEOUT, **params):
        if not self._socket:
            raise NoSuchWindowException("no window")
        self._next_id += 1
        ident = self._next_id
        try:
            self._socket.settimeout(timeout)
            self._socket.send(json.dumps({"id": ident, "method": method, "params": params}))
            while True:
                message = json.loads(self._socket.recv())
                if message.get("id") == ident:
                    break
        except websocket.WebSocketTimeoutException as error:
            raise TimeoutException(f"{method} did not answer") from error
        except (websocket.WebSocketException, OSError) as error:
            raise NoSuchWindowException(f"the window went away ({error})") from error
        if "error" in message:
            raise WebDriverException(f"{method}: {message['error'].get('message')}")
        return message.get("result", {})

    def _global(self):
        params = {"expression": "window"}
        if self._frame_context is not None:
            params["contextId"] = self._frame_context
        return self.command("Runtime.evaluate", **params)["result"]["objectId"]

    @staticmethod
    def _argument(value):
        if isinstance(value, Element):
            return {"objectId": value._object_id}
        return {"value": value}

    def _call_on(self, object_id, function, args, await_promise=False, timeout=COMMAND_TIMEOUT):
        result = self.command("Runtime.callFunctionOn", timeout=timeout, objectId=object_id,
                              functionDeclaration=function, arguments=[self._argument(a) for a in args],
                              returnByValue=False, awaitPromise=await_promise, userGesture=False)
        return self._value(result)

    def _value(self, result):
        """A script's result as WebDriver gives it: elements as Element, the rest as values."""
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise JavascriptException(details.get("exception", {}).get("description") or details.get("text"))
        remote = result["result"]
        if "objectId" not in remote:
            return remote.get("value")
        if remote.get("subtype") == "node":
            return Element(self, remote["objectId"])
        if remote.get("subtype") == "array":
            items = self.command("Runtime.getProperties", objectId=remote["objectId"], ownProperties=True)["result"]
            found = [(int(p["name"]), p["value"]) for p in items if p["name"].isdigit() and "value" in p]
            return [self._value({"result": value}) for _, value in sorted(found, key=lambda pair: pair[0])]
        copied = self.command("Runtime.callFunctionOn", objectId=remote["objectId"],
                              functionDeclaration="function() { return this; }", returnByValue=True)
        return copied["result"].get("value")

    # --- What the tests use ---

    @property
    def window_handles(self):
        return [t["id"] for t in self._targets()]

    @property
    def current_window_handle(self):
        if self._handle not in self.window_handles:
            raise NoSuchWindowException("the window is closed")
        return self._handle

    @property
    def current_url(self):
        """The address of the document the window shows (not of a load still under way)."""
        result = self.command("Runtime.evaluate", expression="location.href", returnByValue=True)
        return result.get("result", {}).get("value", "")

    @property
    def title(self):
        return self.execute_script("return document.title")

    def get(self, address):
        """As WebDriver's: returns once the new document has loaded."""
        def document():
            try:
                return self.execute_script("return [performance.timeOrigin, document.readyState]")
            except Exception:
                return None  # between two documents
        before = document()
        self.command("Page.navigate", url=address)
        deadline = time.monotonic() + COMMAND_TIMEOUT
        while time.monotonic() < deadline:
            now = document()
            if now and now[1] == "complete" and (not before or now[0] != before[0]):
                return
            time.sleep(0.05)
        raise TimeoutException(f"the page {address} did not load")

    def set_script_timeout(self, seconds):
        self._script_timeout = seconds

    def _run(self, function, args, await_promise=False, timeout=COMMAND_TIMEOUT):
        if any(isinstance(a, Element) for a in args):
            return self._call_on(self._global(), function, args, await_promise, timeout)
        # Without element arguments, in whatever document the window shows now (no object of an
        # earlier document to call on).
        params = {"expression": f"({function}).apply(window, {json.dumps(list(args))})", "returnByValue": False,
                  "awaitPromise": await_promise}
        if self._frame_context is not None:
            params["contextId"] = self._frame_context
        return self._value(self.command("Runtime.evaluate", timeout=timeout, **params))

    def execute_script(self, script, *args):
        return self._run(f"function() {{ {script}\n}}", args)

    def execute_async_script(self, script, *args):
        function = ("function() { const args = Array.from(arguments); return new Promise((resolve) => {"
                    f" args.push(resolve); (function() {{ {script}\n}}).apply(this, args); }}); }}")
        return self._run(function, args, await_promise=True, timeout=self._script_timeout)

    def find_element(self, by, value):
        finders = {
            By.ID: "document.getElementById(value)",
            By.CSS_SELECTOR: "document.querySelector(value)",
            By.TAG_NAME: "document.getElementsByTagName(value)[0] || null",
            By.XPATH: "document.evaluate(value, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
                      ".singleNodeValue",
        }
        if by not in finders:
            raise WebDriverException(f"unsupported locator {by}")
        result = self.command("Runtime.callFunctionOn", objectId=self._global(),
                              functionDeclaration=f"function(value) {{ return {finders[by]}; }}",
                              arguments=[{"value": value}])
        found = result.get("result", {})
        if found.get("subtype") == "null" or "objectId" not in found:
            raise NoSuchElementException(f"no element {by}={value}")
        return Element(self, found["objectId"])

    def _enter_frame(self, element):
        """Scripts run in the frame's document from now on (same process frames only)."""
        frame_id = self.command("DOM.describeNode", objectId=element._object_id)["node"].get("frameId")
        if not frame_id:
            raise NoSuchElementException("not a frame")
        world = self.command("Page.createIsolatedWorld", frameId=frame_id, worldName="vesk-e2e",
                             grantUniveralAccess=True)
        self._frame_context = world["executionContextId"]

    # WebDriver's special keys (selenium's Keys) as the protocol's key events: (key, code, key code).
    KEYS = {"\ue004": ("Tab", "Tab", 9), "\ue006": ("Enter", "Enter", 13), "\ue007": ("Enter", "Enter", 13),
            "\ue00c": ("Escape", "Escape", 27), "\ue00d": (" ", "Space", 32), "\ue012": ("ArrowLeft", "ArrowLeft", 37),
            "\ue013": ("ArrowUp", "ArrowUp", 38), "\ue014": ("ArrowRight", "ArrowRight", 39),
            "\ue015": ("ArrowDown", "ArrowDown", 40), "\ue003": ("Backspace", "Backspace", 8)}
    MODIFIERS = {"\ue008": 8, "\ue009": 2, "\ue00a": 1}  # shift, control, alt

    def execute(self, command, params=None):
        """Selenium's ActionChains: key actions only (real key events, as a user types them)."""
        if command != "actions":
            raise WebDriverException(f"unsupported command {command}")
        modifiers = 0
        for source in (params or {}).get("actions", []):
            if source.get("type") != "key":
                continue
            for action in source.get("actions", []):
                value = action.get("value", "")
                if action["type"] not in ("keyDown", "keyUp"):
                    continue
                if value in self.MODIFIERS:
                    flag = self.MODIFIERS[value]
                    modifiers = modifiers | flag if action["type"] == "keyDown" else modifiers & ~flag
                    continue
                key, code, number = self.KEYS.get(value, (value, "", ord(value.upper()) if len(value) == 1 else 0))
                event = {"type": "keyDown" if action["type"] == "keyDown" else "keyUp", "key": key, "code": code,
                         "windowsVirtualKeyCode": number, "modifiers": modifiers}
                if action["type"] == "keyDown" and (len(key) == 1 or key == "Enter"):
                    event["text"] = "\r" if key == "Enter" else key
                self.command("Input.dispatchKeyEvent", **event)
        return {"value": None}

    def save_screenshot(self, path):
        data = self.command("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))
        return True

    def quit(self):
        if self._socket:
            self._socket.close()
            self._socket = None
        process = self.process
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except Exception:
                process.kill()
                process.wait()
