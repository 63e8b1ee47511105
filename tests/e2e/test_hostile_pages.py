"""What a hostile page of the server tries, and why it gets nowhere."""

import os
import time

from harness import wait_for
from test_attention_downloads import ModulePage


class HostilePage(ModulePage):
    def test_no_native_command_and_no_way_out_of_the_module(self):
        record = self.record_external_opens()
        server = self.serve()
        self.open_platform(server)
        driver = self.driver
        self.assertEqual(driver.execute_script("""
            return [typeof window.VeskBridge,
                    typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesk)];"""),
                         ["undefined", "undefined"])

        start = driver.current_url
        for target in ("file:///etc/passwd", "data:text/html,<p>piège</p>", "vesk://localhost/index.html",
                       "about:config", "ombe-vesk://open?path=%2Fvesk%2F"):
            driver.execute_script("location.href = arguments[0]", target)
            time.sleep(1)
            self.assertEqual(driver.current_url, start, target)
            # A click on such a link is refused too, and none of these schemes reaches the system.
            driver.execute_script("""
                const link = document.createElement("a");
                link.id = "hostile"; link.href = arguments[0]; link.textContent = "piège";
                document.getElementById("hostile")?.remove();
                document.body.appendChild(link);""", target)
            driver.find_element("id", "hostile").click()
            time.sleep(1)
            self.assertEqual(driver.current_url, start, target)
        self.assertEqual(self.external_opens(record), [])

        # The local page cannot be framed by a remote page.
        framed = self.run_async("""
            const frame = document.createElement("iframe");
            frame.src = "vesk://localhost/index.html";
            document.body.appendChild(frame);
            setTimeout(() => { let inside = null; try { inside = frame.contentDocument &&
              frame.contentDocument.getElementById("server-settings") !== null; } catch (e) { inside = false; }
              done(inside); }, 2000);""")
        self.assertFalse(framed)

    def test_download_names_never_leave_the_downloads_folder(self):
        downloads = os.path.join(self.home, "Downloads")
        os.makedirs(downloads)
        server = self.serve()
        self.open_platform(server)
        self.driver.execute_script("location.href = arguments[0]",
                                   server.url(path="/media/files/..%2F..%2Fevasion.txt"))
        # WebKit writes to a ".wkdownload" file first and renames it when done.
        wait_for(lambda: os.listdir(downloads) and not any(
            name.endswith(".wkdownload") for name in os.listdir(downloads)), 30, what="the download")
        self.assertEqual(os.listdir(downloads), ["evasion.txt"])
        self.assertFalse(os.path.exists(os.path.join(self.home, "evasion.txt")))
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.home), "evasion.txt")))
