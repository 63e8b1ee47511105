"""End-to-end tests of meetings and calls: the microphone and camera question, what is denied
without asking, and the notice of meeting pages where the engine has no WebRTC."""

from urllib.parse import quote, urlencode

from selenium.webdriver.common.by import By

from desktops import DESKTOP
from harness import AppCase, active_window_name, press_keys, windows_named
from waits import wait_for

PLATFORM_TITLE = "Plateforme"

LIVE = {"active": True, "tracks": ["audio:live", "video:live"]}
DENIED = {"error": "NotAllowedError"}


def exact_title(text):
    """A window name pattern (regular expression) matching text exactly."""
    return "".join("\\" + c if c in ".?*+()[]{}|^$\\" else c for c in text)


def link(path):
    return "ombe-vesk://open?path=" + quote(path, safe="")


class Permissions(AppCase):
    """The program started as a user starts it: WebDriver's sessions give pages the devices
    without asking, so the server's pages ask by themselves (ombe_server.py, "ask_media")."""

    def setUp(self):
        super().setUp()
        self.env["VESK_FAKE_CAPTURE"] = "1"
        self.server = self.serve(sites=2)
        self.write_settings([self.server.url()])
        host = self.server.url().split("//", 1)[1].rstrip("/")
        self.question = f"Autoriser {host} à utiliser le micro et la caméra ?"

    def dialogs(self):
        return windows_named(exact_title(self.question))

    def record(self, accept, what, site=0):
        def find():
            return next((record for record in self.server.records(site) if accept(record)), None)
        return wait_for(find, 20, interval=0.2, what=what)

    def outcome(self, page, site=0):
        """What the page asking for the devices was given (its first address also has the app pair)."""
        found = self.record(lambda record: record.get("type") == "media" and record["page"].startswith(page),
                            f"the outcome of {page}", site)
        return {key: value for key, value in found.items() if key not in ("type", "page")}

    def answer(self, keys):
        dialog = wait_for(self.dialogs, 20, what=lambda: "the question naming the server; visible: " + repr(
            DESKTOP.visible_names()))[0]
        DESKTOP.activate(dialog)
        press_keys(keys)
        # Gone before the user turns to anything else: the window system gives the focus back then.
        wait_for(lambda: not self.dialogs(), 20, what="the question answered and closed")

    def test_the_server_page_gets_a_live_stream_only_once_the_user_allows_it(self):
        self.launch(link("/vesk/reunion/42?ask_media=1"))
        self.answer("alt+r")  # « Refuser »
        self.assertEqual(self.outcome("/vesk/reunion/42?ask_media=1"), DENIED)

        # A refusal is not remembered: the page may ask again, and « Autoriser » gives it the devices.
        self.launch(link("/vesk/reunion/42?ask_media=2"))
        self.answer("alt+a")
        self.assertEqual(self.outcome("/vesk/reunion/42?ask_media=2"), LIVE)

        # Remembered for the server until the program ends: no question the next time.
        self.launch(link("/vesk/?tab=meetings&ask_media=3"))
        self.assertEqual(self.outcome("/vesk/?tab=meetings&ask_media=3"), LIVE)
        self.assertEqual(self.dialogs(), [])

    def test_a_refused_question_is_not_asked_again_in_that_page(self):
        page = "/vesk/reunion/42?ask_media=1&again=2"
        self.launch(link(page))
        self.answer("alt+r")
        # The user goes back to other work while the page asks twice more.
        self.focus_another_application()
        tries = lambda: sorted(record["try"] for record in self.server.records()
                               if record.get("type") == "media" and record["page"].startswith(page))
        wait_for(lambda: tries() == [1, 2, 3], 20, what=lambda: f"the page's three tries (so far {tries()})")
        outcomes = [{key: value for key, value in record.items() if key not in ("type", "page", "try")}
                    for record in self.server.records() if record.get("type") == "media"]
        self.assertEqual(outcomes, [DENIED] * 3)
        self.assertEqual(self.dialogs(), [])
        self.assertEqual(active_window_name(), "Autre application")

    def test_frames_of_another_origin_are_denied_without_a_question(self):
        for number, allow in enumerate(("", "microphone *; camera *")):
            with self.subTest(allow=allow):
                frame = f"/vesk/?ask_media={number}"
                page = "/vesk/?" + urlencode({"frame": self.server.url(1, frame), "allow": allow})
                self.launch(link(page))  # the second launch hands the link to the first
                source = self.server.url(1, frame)
                loaded = self.record(lambda record: record.get("type") == "frame" and record["src"] == source,
                                     "the frame's load")
                # Where the navigation policy lets the frame load, its request is denied at once;
                # where it keeps the frame empty, there is nothing to ask.
                if loaded["shows"] == "another origin":
                    self.assertEqual(self.outcome(frame, site=1), DENIED)
                self.assertEqual(self.dialogs(), [])


class CallNotice(AppCase):
    def setUp(self):
        super().setUp()
        self.record = self.record_external_opens()
        self.open_platform(PLATFORM_TITLE)
        if self.driver.execute_script("return typeof RTCPeerConnection") != "undefined":
            self.skipTest("this engine has WebRTC: no notice")

    def notice(self):
        return self.driver.execute_script("""
            const box = document.getElementById("ombe-call-notice");
            return box && {title: box.querySelector("strong").textContent,
                           buttons: [...box.querySelectorAll("button")].map((b) => b.textContent)};""")

    def test_meeting_pages_say_why_and_hand_the_meeting_to_the_browser(self):
        meeting = self.server.url(0, "/vesk/reunion/42?code=abc")
        self.driver.get(meeting)
        self.wait_for_page_loaded()
        shown = wait_for(self.notice, 10, what="the notice on the meeting page")
        self.assertEqual(shown, {"title": "Appels impossibles dans cette fenêtre",
                                 "buttons": ["Fermer", "Ouvrir dans le navigateur"]})
        text = self.driver.find_element(By.CSS_SELECTOR, "#ombe-call-notice div").text
        self.assertIn("WebRTC", text)
        self.driver.find_element(By.XPATH, "//button[text()='Ouvrir dans le navigateur']").click()
        wait_for(lambda: meeting in self.external_opens(self.record), 15, what="the meeting to reach the browser")
        self.assertEqual(self.driver.current_url, meeting)

        # The rooms of the page table are meeting pages too; other pages are left alone until they
        # try to start a call.
        self.driver.get(self.server.url(0, "/vesk/?tab=meetings&view=salles"))
        self.wait_for_page_loaded()
        wait_for(self.notice, 10, what="the notice on the rooms page")
        self.driver.get(self.server.url(0, "/vesk/?tab=chats"))
        self.wait_for_page_loaded()
        self.assertIsNone(self.notice())
        self.driver.execute_script("setTimeout(() => new RTCPeerConnection({}), 0);")
        wait_for(self.notice, 10, what="the notice once the page tries to start a call")

        # Sharing the screen: refused at once, no question, and the same way out.
        self.driver.get(self.server.url(0, "/vesk/?tab=chats"))
        self.wait_for_page_loaded()
        self.assertIsNone(self.notice())
        # After garbage collections, which may drop what a script added to engine objects.
        self.assertEqual(self.run_async("for (let i = 0; i < 300; i++) new Array(100000).fill(i);"
                                        "navigator.mediaDevices.getDisplayMedia({video: true}).then("
                                        "() => done('stream'), (error) => done(error.name));"), "NotAllowedError")
        self.assertTrue(self.notice())
        self.assertEqual(windows_named("Autoriser .*"), [])


class LocalPage(AppCase):
    def test_the_local_page_cannot_capture(self):
        self.start_session()
        self.wait_for_page_loaded()
        outcome = self.run_async("""
            if (!navigator.mediaDevices) { done("no mediaDevices"); return; }
            navigator.mediaDevices.getUserMedia({audio: true, video: true}).then(
              () => done("stream"), (error) => done(error.name));""")
        self.assertEqual(outcome, "no mediaDevices")
