"""Page titles raise notifications, a badge and window titles; downloads land in Downloads."""

import os
import urllib.parse

from desktops import window_system
from harness import AppCase, active_window_name, windows_named
from waits import wait_for


class ModulePage(AppCase):
    time_limit = 120

    def open_platform(self, server):
        self.start_on(server)
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
        self.switch_to_page(lambda address: address.startswith(server.url() + "vesk/"), what="the platform window")
        self.wait_for_page_loaded()

    def downloads_folder(self):
        """The user's Downloads folder, named as a French desktop names it."""
        downloads = os.path.join(self.home, "Téléchargements")
        os.makedirs(downloads)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
        return downloads

    def alerts(self, server):
        return [(r["kind"], r["message"]) for r in server.records() if r.get("type") == "alert"]


class Attention(ModulePage):
    def open_platform_behind_another_application(self):
        """Opens the platform window on pages titled "Vesk", then puts another application in front;
        returns the notification record."""
        record = self.record_notifications()
        server = self.serve()
        server.configure(title="Vesk")
        self.open_platform(server)
        wait_for(lambda: windows_named("Vesk"), 20, what="the platform window")
        self.focus_another_application()
        return record

    def test_background_titles_notify_and_set_the_badge_and_the_window_title(self):
        record = self.open_platform_behind_another_application()

        self.driver.execute_script("document.title = '(3) Vesk'")
        # The notification server names the application that sent it.
        expected = {"summary": "OMBE", "app": "Vesk",
                    "body": "3 nouvel(s) élément(s) : messages Vesk ou notifications (3 non lu(s) au total)."}
        notifications = lambda: [{"summary": e["summary"], "body": e["body"], "app": e["app"]}
                                 for e in self.entries(record) if "summary" in e]
        try:
            wait_for(lambda: expected in notifications(), 20, what="the unread notification")
        except AssertionError:
            raise AssertionError(f"recorded: {self.entries(record)}")
        wait_for(lambda: {"badge": 3, "visible": True} in self.entries(record), 20, what="the badge of 3")

        self.driver.execute_script("document.title = '(5) Discussions'")
        wait_for(lambda: windows_named("\\(5\\) Discussions — Vesk"), 20, what="the window title")
        wait_for(lambda: any(e.get("body", "").startswith("2 nouvel(s)") for e in self.entries(record)), 20,
                 what="the second notification")

    def test_the_call_notification_lasts_while_it_rings_and_a_click_brings_its_window_back(self):
        record = self.open_platform_behind_another_application()
        calls = lambda: [e for e in self.entries(record) if e.get("summary") == "OMBE — Appel entrant"]

        self.driver.execute_script("document.title = '📞 Salle B · Vesk'")
        wait_for(calls, 20, what="the call notification")
        call = calls()[0]
        # Critical urgency: servers keep it on screen until the user acts.
        self.assertEqual(call["urgency"], 2, call)
        self.assertIn("default", call["actions"], call)
        # The call ends: its notification goes.
        self.driver.execute_script("document.title = 'Vesk'")
        wait_for(lambda: {"closed": call["id"]} in self.entries(record), 20, what="the call notification withdrawn")

        self.driver.execute_script("document.title = '📞 Salle C · Vesk'")
        wait_for(lambda: len(calls()) == 2, 20, what="the second call's notification")
        self.assertNotEqual(active_window_name(), "📞 Salle C · Vesk")
        self.click_notification(calls()[1]["id"])
        if window_system("focus_without_input"):
            wait_for(lambda: active_window_name() == "📞 Salle C · Vesk", 20, what="the call's window in front")

    def test_a_title_toggled_a_thousand_times_gives_a_handful_of_notifications(self):
        record = self.open_platform_behind_another_application()

        # Ten bursts of a hundred titles, the last one saying 2.
        self.run_async("""
            let burst = 0;
            const step = () => {
              for (let i = 0; i < 100; i++) document.title = i % 2 ? '(2) Vesk' : '(1) Vesk';
              if (++burst < 10) setTimeout(step, 0); else done(true);
            };
            step();""")
        # The badge ends on the last count once the rate limit lets it through.
        wait_for(lambda: [e for e in self.entries(record) if "badge" in e][-1:] == [{"badge": 2, "visible": True}],
                 20, what="the badge of the last title")
        notices = [e for e in self.entries(record) if "summary" in e]
        badges = [e for e in self.entries(record) if "badge" in e]
        self.assertLessEqual(len(notices), 5, notices)
        self.assertLessEqual(len(badges), 10, badges)


class Downloads(ModulePage):
    def test_downloads_land_in_downloads_without_replacing_a_file(self):
        downloads = self.downloads_folder()
        with open(os.path.join(downloads, "rapport.pdf"), "w") as mine:
            mine.write("mon fichier")

        record = self.record_notifications()
        server = self.serve()
        # Files get the mode the user's umask gives, whichever engine writes them.
        previous = os.umask(0o027)
        try:
            self.open_platform(server)
        finally:
            os.umask(previous)
        self.driver.execute_script("location.href = arguments[0]", server.url(path="/media/files/rapport.pdf"))
        saved = os.path.join(downloads, "rapport (1).pdf")
        wait_for(lambda: ("success", "« rapport (1).pdf » est enregistré dans Téléchargements.") in self.alerts(server),
                 30, what="the success alert")
        self.assertIn(("info", "Téléchargement de « rapport (1).pdf » dans votre dossier Téléchargements…"),
                      self.alerts(server))
        with open(saved) as file:
            self.assertEqual(file.read(), "contenu de rapport.pdf\n")
        self.assertEqual(oct(os.stat(saved).st_mode & 0o777), oct(0o640))
        with open(os.path.join(downloads, "rapport.pdf")) as file:
            self.assertEqual(file.read(), "mon fichier")

        # Its notification's button shows it in the file manager.
        done = lambda: [e for e in self.entries(record) if e.get("summary") == "Téléchargement terminé"]
        wait_for(done, 20, what="the download's notification")
        actions = done()[0]["actions"]
        labels = dict(zip(actions[1::2], actions[0::2]))
        self.assertEqual(done()[0]["body"], "« rapport (1).pdf » est enregistré dans Téléchargements.")
        self.assertIn("Ouvrir", labels)
        self.click_notification(done()[0]["id"], labels["Afficher dans le dossier"])
        shown = lambda: [os.path.normpath(urllib.parse.unquote(uri.removeprefix("file://")))
                         for e in self.entries(record) for uri in e.get("show_items", [])]
        wait_for(lambda: shown() == [os.path.normpath(saved)], 20,
                 what=lambda: f"the file shown in its folder (recorded: {self.entries(record)})")

        self.driver.execute_script("location.href = arguments[0]", server.url(path="/media/broken/coupe.bin"))
        wait_for(lambda: ("error", "Le téléchargement de « coupe.bin » a échoué.") in self.alerts(server), 30,
                 what="the error alert")
        self.assertFalse(os.path.exists(os.path.join(downloads, "coupe.bin")))  # no part of it left

    def test_a_slow_download_shows_its_progress_and_stopping_it_leaves_no_file(self):
        self.use_accessibility()
        record = self.record_notifications()
        downloads = self.downloads_folder()
        server = self.serve()
        self.open_platform(server)
        self.driver.execute_script("location.href = arguments[0]", server.url(path="/media/slow/image-disque.iso"))

        # The window tells how far it is, and the launcher shows it too.
        shown = lambda: [text for text in self.accessible_texts() if text.startswith("« image-disque.iso » — ")]
        wait_for(lambda: any(" % (" in text and " sur 100,0 Mo)" in text for text in shown()), 30,
                 what=lambda: f"the download's progress (read: {self.accessible_texts()})")
        wait_for(lambda: any(e.get("progress_visible") for e in self.entries(record)), 20,
                 what="the launcher's progress bar")
        self.assertTrue(os.path.exists(os.path.join(downloads, "image-disque.iso")))

        self.press_button("Arrêter")
        wait_for(lambda: ("error", "Le téléchargement de « image-disque.iso » a échoué.") in self.alerts(server), 30,
                 what="the stopped download reported")
        self.assertFalse(os.path.exists(os.path.join(downloads, "image-disque.iso")))
        wait_for(lambda: not shown(), 20, what="the download's line gone")
        wait_for(lambda: [e for e in self.entries(record) if "progress" in e][-1]["progress_visible"] is False, 20,
                 what="the launcher's progress bar hidden")

    def test_twenty_downloads_of_one_name_give_twenty_files_and_alerts(self):
        downloads = self.downloads_folder()

        server = self.serve()
        self.open_platform(server)
        # One frame per download, so no navigation cancels another.
        self.driver.execute_script("""
            for (let i = 0; i < 20; i++) {
              const frame = document.createElement('iframe');
              frame.src = arguments[0];
              document.body.append(frame);
            }""", server.url(path="/media/files/rapport.pdf"))
        names = ["rapport.pdf"] + [f"rapport ({n}).pdf" for n in range(1, 20)]
        saved = lambda: {m for kind, m in self.alerts(server) if kind == "success"}
        expected = {f"« {name} » est enregistré dans Téléchargements." for name in names}
        wait_for(lambda: saved() >= expected, 60,
                 what=lambda: f"twenty success alerts; alerts: {self.alerts(server)}; files: {os.listdir(downloads)}")
        self.assertEqual(saved(), expected)
        self.assertEqual(sorted(os.listdir(downloads)), sorted(names))
        for name in names:
            with open(os.path.join(downloads, name)) as file:
                self.assertEqual(file.read(), "contenu de rapport.pdf\n", name)
