"""End-to-end tests of the module windows: the platform window, popups and the navigation policy."""

import unittest

from selenium.webdriver.common.by import By

from engines import engine
from desktops import DESKTOP, window_system
from harness import BINARY, SETTINGS_ROUTE, AppCase, active_window_name, windows_named
from processes import page_processes, processes_of
from waits import wait_for

PLATFORM_TITLE = "Plateforme"
PLATFORM_WINDOW = f"{PLATFORM_TITLE} — Vesk"


class ModuleCase(AppCase):
    def open_platform(self, sites=1, window=None, record_external=False):
        """Starts the program on the test server and opens the platform window; the driver ends on it."""
        self.server = self.serve(sites)
        self.server.configure(title=PLATFORM_TITLE)
        if sites > 1:
            self.server.configure(1, title="Autre origine")
        self.record = self.record_external_opens() if record_external else None
        self.write_settings([self.server.url()], window=window)
        self.start_session()
        self.wait_for_page_loaded()
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
        self.switch_to_page(lambda address: address.startswith(self.server.url()), what="the platform window")
        self.wait_for_page_loaded()
        return self.driver

    def opened_externally(self, address, timeout=15):
        wait_for(lambda: address in self.external_opens(self.record), timeout, what=f"{address} to reach the system")

    def add_link(self, element_id, address, target=None):
        self.driver.execute_script("""
            const [id, href, target] = arguments;
            const link = document.createElement("a");
            link.id = id; link.href = href; link.textContent = id;
            if (target) link.target = target;
            document.querySelector("main").prepend(link);""", element_id, address, target)
        return self.driver.find_element(By.ID, element_id)

    def user_clicks(self, *elements, interval=0.0):
        """Real clicks of the window system on elements of the platform window's page, interval
        seconds apart, as a user's mouse gives them: the engines do not all take WebDriver's own
        clicks for the user's. Each element is first laid over its own strip of the lower half of
        the page, where the window's menu bar is not."""
        # Titled after its page, whichever page it shows.
        window = wait_for(lambda: windows_named(".* — Vesk"), 10, what="the platform window")[0]
        self.driver.execute_script("""
            const elements = Array.from(arguments);
            elements.forEach((element, index) => {
              element.style.cssText += `;position:fixed;top:50vh;height:50vh;left:${index * 100 / elements.length}vw;`
                + `width:${100 / elements.length}vw;z-index:2147483647;display:block;margin:0`;
            });""", *elements)
        DESKTOP.activate(window)
        # By the window, not its title: the title follows the page a moment later.
        wait_for(lambda: DESKTOP.active_window() == window, 10, what="the platform window in front")
        width, height = DESKTOP.size(window)
        DESKTOP.click(window, [(int((index + 0.5) * width / len(elements)), int(height * 0.8))
                               for index in range(len(elements))], interval)

    def fence(self):
        """A user-started module navigation: what the page set off before it has been decided."""
        self.driver.find_element(By.ID, "module-link").click()
        wait_for(lambda: self.driver.current_url == self.server.url(path="/vesk/?tab=chats"), 15,
                 what="the module link to load in the window")
        # Until the new page's title is parsed the window is named "Vesk", like the settings window.
        wait_for(lambda: windows_named(PLATFORM_WINDOW), 15, what="the platform window's title")

    def drawer_in_settings(self):
        """The servers drawer once it has stopped moving: "open" (all in view), "closed" (hidden, its
        backdrop too), else "moving": clicks meant for the page or the drawer miss it meanwhile."""
        current = self.driver.current_window_handle
        self.switch_to_settings()
        state = self.driver.execute_script("""
            const drawer = document.getElementById("server-settings");
            const backdrop = document.querySelector(".backdrop");
            if (drawer.hidden && backdrop.hidden) return "closed";
            const open = drawer.classList.contains("open");
            return open && getComputedStyle(drawer).transform === "none" ? "open" : "moving";""")
        self.driver.switch_to.window(current)
        return state

    def drawer_open_in_settings(self):
        return self.drawer_in_settings() == "open"

    def drawer_closed_in_settings(self):
        return self.drawer_in_settings() == "closed"


class PlatformWindow(ModuleCase):
    def test_opens_at_the_remembered_size_with_the_app_mark_on_its_first_address_only(self):
        driver = self.open_platform(window={"width": 1000.0, "height": 700.0})
        self.assertEqual(driver.current_url, self.server.url(path="/vesk/?ombe_app=team"))
        window = wait_for(lambda: windows_named(PLATFORM_WINDOW), 10, what="the platform window")[0]
        self.assertEqual(DESKTOP.size(window), (1000, 700))

        driver.find_element(By.ID, "module-link").click()
        wait_for(lambda: driver.current_url == self.server.url(path="/vesk/?tab=chats"), 15,
                 what="the module link to load in the window")
        self.assertEqual(len(driver.window_handles), 2)
        self.assertEqual([r for r in self.server.requests() if "ombe_app" in r], ["/vesk/?ombe_app=team"])

    def resize_then_press(self, keys):
        """Opens the platform window, gives it 1200×800 as a user would, then presses keys on it."""
        self.open_platform()
        window = wait_for(lambda: windows_named(PLATFORM_WINDOW), 10, what="the platform window")[0]
        DESKTOP.resize(window, 1200, 800)
        wait_for(lambda: DESKTOP.size(window) == (1200, 800), 10, what="the new size")
        DESKTOP.activate(window)
        DESKTOP.press_keys(keys)

    def test_size_given_by_the_user_is_the_size_of_the_next_window(self):
        self.resize_then_press("alt+F4")
        wait_for(lambda: self.read_settings()["window"]["width"] == 1200.0, 15, what="the size to be saved")

        self.switch_to_settings()
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
        window = wait_for(lambda: windows_named(PLATFORM_WINDOW), 10, what="the platform window again")[0]
        self.assertEqual(DESKTOP.size(window), (1200, 800))

    def test_the_size_is_kept_when_quitting(self):
        self.resize_then_press("ctrl+q")  # the windows go without a close request
        wait_for(lambda: not processes_of(BINARY, self.env["HOME"]), 20, what="the program to end")
        self.assertEqual((self.read_settings()["window"]["width"], self.read_settings()["window"]["height"]),
                         (1200.0, 800.0))

    @unittest.skipUnless(window_system("maximizes"), "the window manager keeps windows at the size they ask for")
    def test_a_window_closed_maximized_opens_maximized_again(self):
        self.open_platform(window={"width": 1000.0, "height": 700.0, "maximized": True})
        for opening in ("first", "second"):
            window = wait_for(lambda: windows_named(PLATFORM_WINDOW), 10, what="the platform window")[0]
            # Once the page has loaded and painted, the window is still maximized.
            self.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
            self.assertTrue(DESKTOP.maximized(window), f"{opening} opening: {DESKTOP.size(window)}")
            if opening == "first":
                DESKTOP.activate(window)
                DESKTOP.press_keys("alt+F4")
                wait_for(lambda: not windows_named(PLATFORM_WINDOW), 10, what="the platform window to close")
                self.switch_to_settings()
                self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
                self.switch_to_page(lambda address: address.startswith(self.server.url()), what="the platform window")
                self.wait_for_page_loaded()


class Links(ModuleCase):
    def test_module_links_stay_and_other_addresses_go_to_the_system_whatever_started_them(self):
        self.use_delays(external_open_gap=0)
        driver = self.open_platform(sites=2, record_external=True)
        start = driver.current_url

        driver.find_element(By.ID, "foreign-link").click()
        self.opened_externally("https://foreign.example/page")
        # The server's own pages outside the module also leave the window.
        self.add_link("dashboard-link", "/dashboard/").click()
        self.opened_externally(self.server.url(path="/dashboard/"))
        self.assertEqual(driver.current_url, start)

        # A script sending the window elsewhere hands the address on too, once.
        scripted = self.server.url(1, "/vesk/scripted")
        driver.execute_script("location.href = arguments[0];", scripted)
        self.opened_externally(scripted)
        self.assertEqual(driver.current_url, start)
        # The other site hears of it from the browser only.
        self.assertNotIn("/vesk/scripted", self.server.requests(1))
        self.fence()
        self.assertEqual(self.external_opens(self.record).count(scripted), 1)
        self.assertEqual(len(driver.window_handles), 2)

    def test_the_users_clicks_reach_the_system_however_close_together(self):
        # Far longer than the test: only what a page does without the user waits for it.
        self.use_delays(external_open_gap=600000)
        driver = self.open_platform(sites=2, record_external=True)
        start = driver.current_url
        first, second = self.server.url(1, "/vesk/premier"), self.server.url(1, "/vesk/second")
        self.user_clicks(self.add_link("first-link", first), self.add_link("second-link", second), interval=0.3)
        self.opened_externally(first)
        self.opened_externally(second)
        self.assertEqual(driver.current_url, start)
        self.assertEqual([path for path in self.server.requests(1) if path.startswith("/vesk/")], [])

    def test_a_page_looping_on_other_addresses_reaches_the_system_once_per_gap(self):
        self.use_delays(external_open_gap=600000)
        driver = self.open_platform(sites=2, record_external=True)
        loop = [self.server.url(1, f"/vesk/loop{number}") for number in range(5)]
        driver.execute_script("""
            const addresses = arguments[0];
            const next = () => { const address = addresses.shift();
              if (!address) { document.body.dataset.looped = "1"; return; }
              location.href = address; setTimeout(next, 300); };
            next();""", loop)
        self.wait_script("return document.body.dataset.looped", what="the end of the loop")
        # Which one depends on the machine's speed: a navigation that the next one replaces before
        # its answer arrives is never decided.
        opened = lambda: [address for address in self.external_opens(self.record) if "loop" in address]
        wait_for(opened, 15, what="one of the addresses to reach the system")
        self.fence()
        self.assertEqual(len(opened()), 1, opened())
        self.assertIn(opened()[0], loop)
        # No request reached the other origin.
        self.assertEqual([path for path in self.server.requests(1) if "loop" in path], [])


class Frames(ModuleCase):
    def test_frames_load_as_in_a_browser_and_never_reach_the_system(self):
        driver = self.open_platform(sites=2, record_external=True)
        start = driver.current_url
        embedded = self.server.url(1, "/vesk/embedded")
        driver.execute_script("""
            const add = (id, set) => { const frame = document.createElement("iframe"); frame.id = id;
              frame.onload = () => { frame.dataset.loaded = "1"; }; set(frame); document.querySelector("main").append(frame); };
            add("srcdoc-frame", (frame) => { frame.srcdoc = "<p>aperçu srcdoc</p>"; });
            add("blob-frame", (frame) => { frame.src = URL.createObjectURL(new Blob(["<p>aperçu blob</p>"], {type: "text/html"})); });
            add("dashboard-frame", (frame) => { frame.src = "/dashboard/"; });
            add("other-frame", (frame) => { frame.src = arguments[0]; });""", embedded)
        shown = self.wait_script("""
            const inside = (id) => { const frame = document.getElementById(id);
              return frame.dataset.loaded && frame.contentDocument ? frame.contentDocument : null; };
            const srcdoc = inside("srcdoc-frame"), blob = inside("blob-frame"), dashboard = inside("dashboard-frame");
            return srcdoc && blob && dashboard && document.getElementById("other-frame").dataset.loaded
              && [srcdoc.body.textContent, blob.body.textContent, dashboard.location.pathname, dashboard.title];""",
                                 what="the four frames")
        self.assertEqual(shown, ["aperçu srcdoc", "aperçu blob", "/dashboard/", "404"])
        self.assertIn("/dashboard/", self.server.requests())
        self.assertIn("/vesk/embedded", self.server.requests(1))
        driver.switch_to.frame(driver.find_element(By.ID, "other-frame"))
        self.assertEqual(driver.find_element(By.TAG_NAME, "h1").text, "Autre origine")
        driver.switch_to.default_content()
        self.assertEqual(driver.current_url, start)

        # A frame sending the whole window to another origin without the user's gesture: WebKit
        # asks the program, which keeps the window and hands the address to the system; Chromium
        # refuses it itself, so nothing reaches the system. Neither sends the other origin a request.
        hijack = self.server.url(1, "/vesk/hijack")
        driver.execute_script("""
            window.addEventListener("message", (event) => { document.body.dataset.hijack = event.data; });
            const frame = document.createElement("iframe");
            frame.src = "data:text/html,<script>try { top.location = " + JSON.stringify(arguments[0])
              + "; parent.postMessage('tried', '*'); } catch (error) { parent.postMessage(error.name, '*'); }</script>";
            document.querySelector("main").append(frame);""", hijack)
        attempt = self.wait_script("return document.body.dataset.hijack", what="the frame's attempt")
        may = engine("frame_may_navigate_top")
        if may:
            self.assertEqual(attempt, "tried")
            self.opened_externally(hijack)
        else:
            self.assertEqual(attempt, "SecurityError")
        self.assertEqual(driver.current_url, start)
        self.fence()
        self.assertEqual(hijack in self.external_opens(self.record), may)
        self.assertNotIn("/vesk/hijack", self.server.requests(1))
        opened = self.external_opens(self.record)
        self.assertFalse([address for address in opened if "embedded" in address or "dashboard" in address
                          or address.startswith(("blob:", "data:", "about:"))], opened)


class SignInRedirect(ModuleCase):
    def test_a_page_the_server_sends_to_another_host_reaches_the_system_once(self):
        driver = self.open_platform(sites=2, record_external=True)
        start = driver.current_url
        sign_in = self.server.url(1, "/login/?next=reunions")
        self.server.configure(redirects={"/vesk/?tab=meetings": sign_in})
        window = wait_for(lambda: windows_named(PLATFORM_WINDOW), 10, what="the platform window")[0]
        DESKTOP.activate(window)
        wait_for(lambda: active_window_name() == PLATFORM_WINDOW, 10, what="the platform window in front")
        DESKTOP.press_keys("ctrl+shift+m")
        self.opened_externally(sign_in)
        self.assertEqual(driver.current_url, start)
        self.fence()
        self.assertEqual(self.external_opens(self.record).count(sign_in), 1)
        self.assertNotIn("/login/", self.server.requests(1))


class BackToThePlatform(ModuleCase):
    @unittest.skipUnless(window_system("focus_follows_a_click_between_windows"), "the backend's gap on this session")
    def test_back_to_the_platform_raises_the_meeting_without_reloading_it(self):
        driver = self.open_platform()
        meeting = self.server.url(path="/vesk/reunion/equipe/")
        self.add_link("meeting-link", meeting).click()
        wait_for(lambda: driver.current_url == meeting, 15, what="the meeting page")
        self.wait_for_page_loaded()
        driver.execute_script('window.meetingToken = "en-cours";')
        platform_window = driver.current_window_handle

        driver.find_element(By.CSS_SELECTOR, ".ombe-app__menu-panel #ombe-desktop-server").click()
        wait_for(lambda: active_window_name() == "Vesk", 10, what="the settings window in front")
        self.switch_to_settings()
        wait_for(lambda: driver.find_element(By.ID, "open-label").text == "Revenir à la plateforme", 10,
                 what="the button to go back")
        # The user closes the servers drawer the route opened, then goes back.
        wait_for(self.drawer_open_in_settings, 10, what="the servers drawer")
        driver.find_element(By.ID, "drawer-close").click()
        wait_for(self.drawer_closed_in_settings, 10, what="the drawer to close")
        self.user_clicks_in_window(windows_named("Vesk")[0], "open-platform")
        wait_for(lambda: active_window_name() == PLATFORM_WINDOW, 10, what="the platform window in front")

        driver.switch_to.window(platform_window)
        self.assertEqual(driver.execute_script("return window.meetingToken"), "en-cours")
        self.assertEqual(driver.current_url, meeting)
        self.assertEqual(self.server.requests().count("/vesk/reunion/equipe/"), 1)


class Popups(ModuleCase):
    def test_new_windows_of_module_pages_are_module_windows(self):
        driver = self.open_platform(record_external=True)
        main = driver.current_window_handle
        platform = wait_for(lambda: active_window_name() == PLATFORM_WINDOW and DESKTOP.active_window(), 10,
                            what="the platform window in front")
        driver.find_element(By.ID, "blank-link").click()
        wait_for(lambda: len(driver.window_handles) == 3, 15, what="the first popup")
        # A popup may cover the platform window, where the user clicks next: it comes in front first
        # (a WebDriver click in it, the popup in front, once never answered: WebKitWebDriver 2.52, sway).
        def platform_in_front(popups):
            wait_for(lambda: len(windows_named(PLATFORM_WINDOW)) == popups + 1, 10, what="the popups titled")
            DESKTOP.activate(platform)
            wait_for(lambda: DESKTOP.active_window() == platform, 10, what="the platform window in front again")
        platform_in_front(1)
        driver.execute_script("""
            const button = document.createElement("button");
            button.id = "opener"; button.textContent = "open";
            button.onclick = () => window.open("/cloud/?view=recent");
            document.querySelector("main").prepend(button);""")
        driver.find_element(By.ID, "opener").click()
        wait_for(lambda: len(driver.window_handles) == 4, 15, what="the second popup")
        self.assertEqual(driver.current_window_handle, main)
        self.assertEqual(driver.current_url, self.server.url(path="/vesk/?ombe_app=team"))

        expected = [self.server.url(path="/cloud/?view=recent"), self.server.url(path="/vesk/?tab=meetings")]
        # A new window shows about:blank until its page's address commits.
        popups = lambda: sorted(address for handle, address in self.handle_urls().items() if handle != main
                                and not address.startswith("vesk:"))
        addresses = wait_for(lambda: popups() == expected and expected, 15,
                             what=lambda: f"the popups' pages ({popups()})")
        for address in addresses:
            self.switch_to_page(lambda shown, wanted=address: shown == wanted)
            self.wait_for_page_loaded()
            self.assertEqual(driver.execute_script("return window.OMBEDesktopShell.settingsRoute"), SETTINGS_ROUTE)
            self.assertEqual(driver.find_element(By.ID, "ombe-desktop-server").get_attribute("pathname"),
                             SETTINGS_ROUTE)
        wait_for(lambda: len(windows_named(PLATFORM_WINDOW)) == 3, 10, what="three titled module windows")

        # A popup to another address goes to the system instead.
        driver.switch_to.window(main)
        platform_in_front(2)
        self.add_link("foreign-blank", "https://foreign.example/blank", target="_blank").click()
        self.opened_externally("https://foreign.example/blank")
        self.assertEqual(len(driver.window_handles), 4)


    def test_a_page_opening_windows_from_a_timer_gets_none(self):
        self.use_delays(external_open_gap=600000)
        driver = self.open_platform(sites=2, record_external=True)
        foreign = self.server.url(1, "/vesk/minuterie")
        driver.execute_script("""
            const foreign = arguments[0];
            let count = 0;
            const timer = setInterval(() => {
              count += 1;
              window.open(count % 2 ? "/vesk/?tab=chats&n=" + count : foreign + "?n=" + count);
              if (count === 200) { clearInterval(timer); document.body.dataset.opened = "1"; }
            }, 5);""", foreign)
        self.wait_script("return document.body.dataset.opened", what="the 200 calls")
        self.fence()
        self.assertEqual(len(driver.window_handles), 2)
        opened = [address for address in self.external_opens(self.record) if "minuterie" in address]
        self.assertLessEqual(len(opened), 1, opened)


class ServerLink(ModuleCase):
    @unittest.skipUnless(window_system("focus_follows_a_click_between_windows"), "the backend's gap on this session")
    def test_server_link_brings_the_settings_forward_and_the_page_stays(self):
        driver = self.open_platform()
        wait_for(lambda: not windows_named("Vesk"), 10, what="the settings window to hide")
        start = driver.current_url
        link = driver.find_element(By.CSS_SELECTOR, ".ombe-app__menu-panel #ombe-desktop-server")
        self.assertEqual(link.text, "Connexion serveur…")
        link.click()
        wait_for(lambda: windows_named("Vesk"), 10, what="the settings window")
        wait_for(self.drawer_open_in_settings, 10, what="the servers drawer")
        self.assertEqual(driver.current_url, start)

        # Close the drawer and hide the settings again (as opening the platform does), then the
        # floating link of the sign-in page, which has no menu panel.
        self.switch_to_settings()
        driver.find_element(By.ID, "drawer-close").click()
        wait_for(self.drawer_closed_in_settings, 10, what="the drawer to close")
        self.user_clicks_in_window(windows_named("Vesk")[0], "open-platform")
        wait_for(lambda: active_window_name() == PLATFORM_WINDOW, 10, what="the platform window in front")
        self.switch_to_page(lambda address: address.startswith(self.server.url()), what="the platform window")
        driver.get(self.server.url(path="/login/"))
        self.wait_for_page_loaded()
        pill = driver.find_element(By.ID, "ombe-desktop-server")
        self.assertEqual(driver.execute_script("return arguments[0].parentElement.tagName", pill), "BODY")
        # Within the gap of the first raise: only the user's own click brings it forward again.
        self.user_clicks(pill)
        wait_for(lambda: active_window_name() == "Vesk", 10, what="the settings window in front")
        wait_for(self.drawer_open_in_settings, 10, what="the servers drawer")
        self.assertEqual(driver.current_url, self.server.url(path="/login/"))
        self.assertNotIn(SETTINGS_ROUTE, self.server.requests())


    def test_a_page_looping_on_the_route_takes_the_focus_once_per_gap(self):
        self.use_delays(settings_route_gap=600000)
        driver = self.open_platform()
        wait_for(lambda: not windows_named("Vesk"), 10, what="the settings window to hide")
        driver.execute_script("""
            let count = 0;
            window.vesk_loop = setInterval(() => { count += 1; location.href = arguments[0] + "?n=" + count;
                                                   document.body.dataset.sent = count; }, 100);""", SETTINGS_ROUTE)
        wait_for(lambda: active_window_name() == "Vesk", 10, what="the settings window in front")
        # The user goes elsewhere while the page goes on.
        self.focus_another_application()
        sent = int(self.wait_script("return document.body.dataset.sent"))
        self.wait_script(f"return Number(document.body.dataset.sent) >= {sent + 20}", what="twenty more tries")
        # Stopped first: on a busy machine the next try would cancel the fence's own load.
        driver.execute_script("clearInterval(window.vesk_loop)")
        self.fence()
        self.assertEqual(active_window_name(), "Autre application")


class ReservedRoutes(ModuleCase):
    def test_pages_cannot_change_the_settings_route(self):
        driver = self.open_platform()
        outcome = driver.execute_script("""
            "use strict";
            let threw = false;
            try { window.OMBEDesktopShell.settingsRoute = "/elsewhere/"; } catch (error) { threw = error instanceof TypeError; }
            return { threw, frozen: Object.isFrozen(window.OMBEDesktopShell), route: window.OMBEDesktopShell.settingsRoute };""")
        self.assertEqual(outcome, {"threw": True, "frozen": True, "route": SETTINGS_ROUTE})

    def test_other_origins_do_not_reach_the_reserved_routes(self):
        # The click below must fall inside the gap however slow the machine is.
        self.use_delays(external_open_gap=600000)
        driver = self.open_platform(sites=2, record_external=True)
        wait_for(lambda: not windows_named("Vesk"), 10, what="the settings window to hide")
        start = driver.current_url
        other = self.server.url(1, SETTINGS_ROUTE)

        # Another origin's address, by script or click: it goes to the system, the window stays.
        driver.execute_script("location.href = arguments[0];", other)
        self.opened_externally(other)
        self.assertEqual(driver.current_url, start)
        # The page's own navigation waits for the gap; the user's click does not.
        self.user_clicks(self.add_link("other-settings", other))
        self.fence()
        self.assertEqual(self.external_opens(self.record).count(other), 2)
        self.assertFalse(windows_named("Vesk"), "the settings window came forward")
        self.assertTrue(self.drawer_closed_in_settings())


class HiddenSettingsPage(ModuleCase):
    """Hidden behind the module's windows, the settings page gives up its page process (at once
    here; after a while in the product) and comes back, where the user asked to go, when shown."""

    delays = {"settings_release": 0}

    def page_processes(self):
        return [page for program in processes_of(BINARY, home=self.env["HOME"]) for page in page_processes(program)]

    def settings_page(self, script):
        self.switch_to_settings()
        return self.driver.execute_script(f"return document.readyState === 'complete' && ({script})")

    def press_in_platform_window(self, keys):
        window = wait_for(lambda: windows_named(PLATFORM_WINDOW), 20, what="the platform window")[0]
        DESKTOP.activate(window)
        wait_for(lambda: active_window_name() == PLATFORM_WINDOW, 10, what="the platform window in front")
        DESKTOP.press_keys(keys)

    def test_the_settings_page_lets_its_process_go_and_comes_back_when_asked_for(self):
        self.server = self.serve()
        self.server.configure(title=PLATFORM_TITLE)
        # Opened at start: the page tries its automatic opening once in the web view's life.
        self.write_settings([self.server.url()], auto_open=True)
        self.start_session()
        self.switch_to_page(lambda address: address.startswith(self.server.url()), 30, what="the platform window")
        wait_for(lambda: len(self.page_processes()) == 1, 20, what="the settings page's process to end")

        # The platform window closed, the settings page is back on its home view, its server
        # checked again, and the automatic opening, tried at start, is not tried again.
        self.press_in_platform_window("ctrl+w")
        wait_for(lambda: self.settings_page("document.body.dataset.view === 'home' && "
                                            "document.getElementById('status').dataset.state === 'ok'"), 20,
                 what="the settings page's home view, its server checked")
        wait_for(lambda: active_window_name() == "Vesk", 10, what="the settings window in front")
        self.assertEqual(self.settings_page("document.body.dataset.view"), "home")
        self.assertEqual([path for path in self.server.requests() if path.startswith("/vesk/")],
                         ["/vesk/?ombe_app=team"])

        # Opened and hidden again, it comes back for Ctrl+, with its servers drawer open.
        self.click_soon("open-platform")
        wait_for(lambda: windows_named(PLATFORM_WINDOW), 20, what="the platform window")
        wait_for(lambda: len(self.page_processes()) == 1, 20, what="the settings page's process to end again")
        self.press_in_platform_window("ctrl+comma")
        wait_for(lambda: self.settings_page("!document.getElementById('server-settings').hidden"), 20,
                 what="the servers drawer")
        self.assertEqual(self.driver.execute_script("return location.hash"), "")
        self.assertTrue(windows_named(PLATFORM_WINDOW))


if __name__ == "__main__":
    unittest.main(verbosity=2)
