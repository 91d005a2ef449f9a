"""The full-screen page show, for real: WebKit pages from a local server
under a private X server, checked through the server's log and the screen."""

import os
import signal
import subprocess
import time
import unittest

from harness import (UserEnvironment, Xvfb, copy_program, pixel, screenshot, start, stop_tree, wait,
                     wait_for_colour)
from test_server import (TestServer, alert_page, busy_page, colour_page, image_page, media_page,
                         popup_page, script_page)

WIDTH, HEIGHT = 1024, 768
CENTRE = (WIDTH // 2, HEIGHT // 2)
RED, GREEN, BLUE, YELLOW, MAGENTA = (255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255)


def css(rgb):
    return "#%02x%02x%02x" % rgb


class ShowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(f"{WIDTH}x{HEIGHT}x24")

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.env = UserEnvironment(self.x.display)
        self.addCleanup(self.env.close)
        self.server = TestServer()
        self.server.start()
        self.addCleanup(self.server.stop)
        self.program = copy_program(self.env, "show.scr")
        # The page shown when neither the page nor a saved copy can be had.
        self.env.write("sample/blackpage.html", colour_page(css(MAGENTA), "substitute"))
        # xdg-open stands in for the user's browser: it notes what it is asked to open.
        self.opened = self.env.path("opened.txt")
        self.env.write("bin/xdg-open", f"#!/bin/sh\necho \"$1\" >> {self.opened}\n")
        os.chmod(self.env.path("bin/xdg-open"), 0o755)
        self.env.env["PATH"] = self.env.path("bin") + ":" + self.env.env["PATH"]

    def show(self, pages, **settings):
        """Starts the show on these pages (paths on the test server, or
        whole addresses) with these settings."""
        values = dict(WebInterval=1, WebMaxInterval=5, WebShowStatus=0)
        values.update(settings)
        lines = ["[Set]"] + [f"{k}={v}" for k, v in values.items()] + ["[Web]"]
        for page in pages:
            url = page if "://" in page or page.startswith("/tmp") else self.server.url(page)
            lines.append(url.replace("=", "**") + "=1")
        self.env.write("show.002", "\r\n".join(lines) + "\r\n")
        # What an earlier show left on the screen must be gone first.
        wait_for_colour(self.env, *CENTRE, (0, 0, 0), 10)
        proc = start(self.env, self.program, "/s")
        self.addCleanup(stop_tree, proc)
        return proc

    def gets(self):
        return [r.path for r in self.server.requests(method="GET") if r.path.endswith(".html")]

    def wait_for_gets(self, count, timeout=30):
        self.assertTrue(self.server.wait_for(lambda log: len([r for r in log if r.method == "GET"
                                                               and r.path.endswith(".html")]) >= count,
                                             timeout=timeout), f"only {self.gets()}")
        return self.gets()

    def colour(self, rgb, timeout=15):
        if wait_for_colour(self.env, *CENTRE, rgb, timeout):
            return True
        shot = os.path.join(os.environ.get("WEBSAVER_TEST_SHOTS", "/tmp"), f"websaver-{self.id()}.png")
        screenshot(self.env, shot)
        print(f"expected {rgb}, screen shows {pixel(self.env, *CENTRE)}: {shot}")
        return False

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env.env, capture_output=True, timeout=10)

    # The page sequence

    def test_pages_come_in_list_order_each_probed_then_shown(self):
        for name, rgb in (("a", RED), ("b", GREEN), ("c", BLUE)):
            self.server.page(f"/{name}.html", colour_page(css(rgb), name))
        proc = self.show(["/a.html", "/b.html", "/c.html"])
        self.assertTrue(self.colour(RED))
        self.assertTrue(self.colour(GREEN))
        self.assertTrue(self.colour(BLUE))
        self.assertEqual(self.wait_for_gets(4)[:4], ["/a.html", "/b.html", "/c.html", "/a.html"])
        # Each live page is asked for with HEAD first.
        methods = [(r.method, r.path) for r in self.server.requests() if r.path.endswith(".html")]
        self.assertEqual(methods[:4], [("HEAD", "/a.html"), ("GET", "/a.html"), ("HEAD", "/b.html"),
                                       ("GET", "/b.html")])
        self.assertIsNone(proc.poll())

    def test_the_probe_request_is_exactly_as_servers_expect(self):
        self.server.page("/probe.html", colour_page(css(GREEN)))
        self.show(["/probe.html?x=1"])
        self.assertTrue(self.server.wait_for_request("/probe.html", method="HEAD", timeout=20))
        head = self.server.requests(method="HEAD")[0]
        self.assertEqual(head.request_line, "HEAD /probe.html?x=1 HTTP/1.0")
        host = self.server.url("/").split("/")[2]
        self.assertEqual(head.headers, [("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"),
                                        ("User-Agent", "Mozilla/3.0 (compatible)"), ("Host", host)])

    def test_sequence_codes(self):
        pages = [f"/p{i}.html" for i in range(4)]
        for p in pages:
            self.server.page(p, colour_page("white", p))
        with self.subTest("shuffle draws each next page at random"):
            proc = self.show(pages, WebSequence=1, WebInterval=0)
            got = self.wait_for_gets(24, timeout=60)[:24]
            stop_tree(proc)
            self.assertEqual(set(got), set(pages))
            self.assertNotEqual(got[:4], pages)
        self.server.clear()
        with self.subTest("intelligent random: one shuffled order, every cycle"):
            proc = self.show(pages, WebSequence=2, WebInterval=0)
            got = self.wait_for_gets(12, timeout=60)[:12]
            stop_tree(proc)
            self.assertEqual(sorted(got[:4]), pages)
            self.assertEqual(got[:4], got[4:8])
            self.assertEqual(got[4:8], got[8:12])

    # Reachability and saved copies

    def test_unreachable_pages_show_their_saved_copy_or_the_substitute(self):
        self.server.page("/seen.html", colour_page(css(GREEN), "seen"))
        self.server.page("/other.html", colour_page(css(BLUE), "other"))
        proc = self.show(["/seen.html", "/other.html"], WebInterval=2)
        self.assertTrue(self.colour(GREEN))
        self.assertTrue(self.colour(BLUE))   # the green page has been shown and saved by now
        stop_tree(proc)

        self.server.clear()
        self.server.status("/seen.html", 404)
        self.server.status("/never.html", 500)
        self.show(["/seen.html", "/never.html"], WebInterval=3)
        self.assertTrue(self.colour(GREEN), "the saved copy of a page that answers 404")
        self.assertTrue(self.colour(MAGENTA), "the substitute page for a page never seen")

        # A server that is down entirely: the saved copy again.
        self.server.down()
        self.assertTrue(self.colour(GREEN, timeout=25))

    def test_403_is_shown_live_and_counts_as_loaded_at_once(self):
        self.server.status("/forbidden.html", 403)
        self.server.hang("/slow.html")
        self.server.page("/next.html", colour_page(css(BLUE)))
        self.show(["/forbidden.html", "/next.html"], WebInterval=1, WebMaxInterval=60)
        # Not waited for: the next page comes long before the load time.
        self.assertTrue(self.server.wait_for_request("/next.html", method="GET", timeout=20))

    def test_a_server_that_never_answers_costs_at_most_the_load_time(self):
        self.server.hang("/hang.html")
        self.server.page("/next.html", colour_page(css(BLUE)))
        self.show(["/hang.html", "/next.html"], WebInterval=1, WebMaxInterval=2)
        self.assertTrue(self.server.wait_for_request("/next.html", method="GET", timeout=20))
        self.assertTrue(self.colour(BLUE))

    def test_offline_sends_nothing_and_shows_saved_copies(self):
        self.server.page("/saved.html", colour_page(css(GREEN), "saved"))
        self.server.page("/new.html", colour_page(css(BLUE), "new"))
        proc = self.show(["/saved.html", "/new.html"], WebInterval=2)
        self.assertTrue(self.colour(GREEN))
        self.assertTrue(self.colour(BLUE))
        stop_tree(proc)
        self.server.clear()
        self.show(["/saved.html"], WebOffline=1, WebInterval=2)
        self.assertTrue(self.colour(GREEN))
        time.sleep(3)
        self.assertEqual(self.server.requests(), [])

    # What pages may load

    def test_settings_change_what_pages_ask_for(self):
        cases = [
            ("image", image_page(css(GREEN)), "/pixel.png", "WebImage"),
            ("script", script_page(css(GREEN)), "/script-ran", "WebScript"),
            ("media", media_page(css(GREEN)), "/clip.webm", "WebVideo"),
            ("popup", popup_page(css(GREEN)), "/popup-opened", "WebStopPopup"),
        ]
        for name, html, asked, setting in cases:
            for on in (1, 0):
                with self.subTest(page=name, **{setting: on}):
                    self.server.clear()
                    self.server.page(f"/{name}.html", html)
                    proc = self.show([f"/{name}.html"], WebInterval=4, **{setting: on})
                    expected = bool(on) != (setting == "WebStopPopup")
                    if not (name == "popup" and expected):  # an allowed pop-up covers the page
                        self.assertTrue(self.colour(GREEN))
                    seen = self.server.wait_for_request(asked, timeout=4 if expected else 3)
                    stop_tree(proc)
                    self.assertEqual(bool(seen), expected)

    def test_script_dialogs_do_not_block_the_page(self):
        self.server.page("/alert.html", alert_page(css(GREEN)))
        self.show(["/alert.html"], WebInterval=5)
        self.assertTrue(self.server.wait_for_request("/after-alert", timeout=20))

    # Survival

    def test_a_hung_or_crashed_web_process_does_not_stop_the_show(self):
        self.server.page("/busy.html", busy_page(css(RED)))
        self.server.page("/next.html", colour_page(css(BLUE)))
        self.show(["/busy.html", "/next.html"], WebInterval=1, WebMaxInterval=3)
        self.assertTrue(self.server.wait_for_request("/loop-started", timeout=20))
        self.assertTrue(self.colour(BLUE, timeout=30), "the page after a hung script")
        self.assertTrue(self.server.wait_for_request("/busy.html", count=2, method="GET", timeout=30))
        self.assertTrue(self.colour(BLUE, timeout=30), "again after the hung page came round")
        subprocess.run(["pkill", "-KILL", "-f", "WebKitWebProcess"], capture_output=True)
        before = self.server.count("/next.html", method="GET")
        self.assertTrue(self.server.wait_for_request("/next.html", count=before + 1, method="GET", timeout=30))
        self.assertTrue(self.colour(BLUE, timeout=30), "after the web process was killed")

    # The end

    def test_exit_rules(self):
        self.server.page("/page.html", colour_page(css(GREEN)))
        cases = [
            ("a key ends the default show", {}, [("key", "a")], True),
            ("a click ends the default show", {}, [("click", "1")], True),
            ("a mouse move does not", {}, [("move", 30)], False),
            ("only Escape: another key does not", {"OnlyEscKeyExit": 1}, [("key", "a"), ("click", "1")], False),
            ("only Escape: Escape does", {"OnlyEscKeyExit": 1}, [("key", "Escape")], True),
            ("show cursor: the mouse does nothing", {"ShowCursor": 1, "MouseMove": 1}, [("click", "1"), ("move", 30)], False),
            ("show cursor: a key still ends it", {"ShowCursor": 1}, [("key", "b")], True),
            ("mouse move: the 21st move ends it", {"MouseMove": 1}, [("move", 25)], True),
            ("nothing set: the mouse does not", {"MousePress": 0, "KeyboardPress": 0}, [("click", "1")], False),
            ("nothing set: any key does", {"MousePress": 0, "KeyboardPress": 0}, [("key", "x")], True),
        ]
        for what, settings, inputs, ends in cases:
            with self.subTest(what):
                proc = self.show(["/page.html"], WebInterval=30, **settings)
                self.assertTrue(self.colour(GREEN))
                for kind, arg in inputs:
                    if kind == "key":
                        self.xdotool("key", arg)
                    elif kind == "click":
                        self.xdotool("click", arg)
                    else:
                        for i in range(arg):
                            self.xdotool("mousemove", str(100 + 7 * i), str(100 + 5 * i))
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    pass
                self.assertEqual(proc.poll() is not None, ends)
                stop_tree(proc)

    def test_the_last_page_opens_in_the_users_browser(self):
        self.server.page("/last.html", colour_page(css(GREEN)))
        for how in ("key", "SIGTERM", "SIGINT"):
            with self.subTest(how):
                if os.path.exists(self.opened):
                    os.unlink(self.opened)
                proc = self.show(["/last.html"], WebInterval=30, WebLastPage=1)
                self.assertTrue(self.colour(GREEN))
                if how == "key":
                    self.xdotool("key", "q")
                else:
                    proc.send_signal(getattr(signal, how))
                self.assertEqual(wait(proc, timeout=15), 0)
                deadline = time.monotonic() + 5
                while not os.path.exists(self.opened) and time.monotonic() < deadline:
                    time.sleep(0.1)
                with open(self.opened) as f:
                    self.assertEqual(f.read().split(), [self.server.url("/last.html")])
                self.assertEqual(self.env.work_files(), [])


if __name__ == "__main__":
    unittest.main()
