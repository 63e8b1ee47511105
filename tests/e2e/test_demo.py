"""The demo walked through as a newcomer would: choose the server, open the module, get a
notification, download a file, take the update. With VESK_DEMO_SCREENS=DIR each step is also
saved as a picture there (docs/demo/ in the repository; needs ImageMagick's `import`)."""

import os
import subprocess

from harness import TestServer, active_window_name, xdotool
from processes import processes_of
from waits import wait_for
from test_updates import UpdateCase, choose_check_for_updates

SCREENS = os.environ.get("VESK_DEMO_SCREENS", "")


class DemoServer(TestServer):
    """The test server with the demo pages."""

    def __init__(self):
        super().__init__(1, extra=["--demo"])


class Demo(UpdateCase):
    time_limit = 240
    # The offer is asked for from the menu once the module is open: at start-up (as in the demo)
    # it would race the first-run steps.
    delays = {"update_check_delay": "never"}

    def shot(self, name, title):
        if not SCREENS:
            return
        window = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", title).split(), 10,
                          what=f"the window {title}")[0]
        os.makedirs(SCREENS, exist_ok=True)
        subprocess.run(["import", "-window", window, os.path.join(SCREENS, name + ".png")], check=True, timeout=30)

    def notifications(self, record):
        return [entry for entry in self.entries(record) if "summary" in entry]

    def test_walk_through_the_demo(self):
        record = self.record_notifications()
        downloads = os.path.join(self.home, "Downloads")
        os.makedirs(downloads)

        server = DemoServer()
        self.addCleanup(server.stop)
        self.release(server)
        site = server.url()
        driver = self.start_session(os.path.join(self.root, "current", "bin", "vesk"))
        self.wait_for_page_loaded()

        # 1. First run: the institution's server, tested and saved; the module opens.
        wait_for(lambda: driver.execute_script("return document.body.dataset.view") == "first", 20,
                 what="the first-run view")
        driver.execute_script("document.getElementById('choice-org').click()")
        self.shot("01-first-run", "^Vesk$")
        driver.execute_script("""
            document.getElementById('first-server').value = arguments[0];
            document.getElementById('first-label').value = 'Démo OMBE';
            setTimeout(() => document.getElementById('first-save').click(), 0);""", site.removeprefix("https://"))
        self.switch_to_page(lambda address: address.startswith(site + "vesk/"), 30, what="the module")
        self.wait_for_page_loaded()
        self.shot("02-module", "Vesk")

        # 2. The update is offered in the window in front.
        # The settings window is hidden by now: the module's is the program's only visible one.
        module = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "Vesk").split(), 20,
                          what=lambda: f"the module window (active: {active_window_name()!r})")[0]
        choose_check_for_updates(module)
        wait_for(lambda: driver.execute_script("return !!document.getElementById('ombe-update-banner')"), 30,
                 what="the update offer")
        self.shot("03-update-offer", "Vesk")
        driver.execute_script("document.querySelectorAll('#ombe-update-banner button')[0].click()")  # Plus tard

        # 3. Discussions in the background: a notification for the new messages.
        driver.execute_script("location.href = '/vesk/?tab=chats'")
        self.focus_another_application()
        wait_for(lambda: [n for n in self.notifications(record) if n["summary"] == "OMBE"], 40,
                 what="the unread notification")
        self.shot("04-discussions", "Discussions — Vesk")

        # 4. A file downloaded into Downloads, announced in the page.
        driver.execute_script("location.href = '/cloud/'")
        self.wait_for_page_loaded()
        driver.execute_script("document.querySelector('a[href=\"/media/rapport-trimestriel.pdf\"]').click()")
        wait_for(lambda: os.path.exists(os.path.join(downloads, "rapport-trimestriel.pdf")), 30,
                 what="the downloaded file")
        self.shot("05-download", "Mes fichiers — Vesk")

        # 5. The update taken later: offered again by the menu's check, accepted in the module page.
        choose_check_for_updates(module)
        wait_for(lambda: driver.execute_script("return !!document.getElementById('ombe-update-banner')"), 30,
                 what="the update offer again")
        driver.execute_script("document.querySelectorAll('#ombe-update-banner button')[1].click()")  # Mettre à jour
        wait_for(lambda: os.path.realpath(os.path.join(self.root, "current")).endswith("/versions/0.4.0"), 60,
                 what="the switch to 0.4.0")
        # The program restarts into it (and is stopped at clean-up, before the next test's program).
        wait_for(lambda: processes_of(self.next_program), 60, what="the new version running")
