"""The show over several monitors, the cursor and the X server's own
screensaver, under a private X server with two monitors made by xrandr."""

import signal
import subprocess
import time
import unittest

from harness import UserEnvironment, Xvfb, copy_program, pixel, start, stop_tree, wait, wait_for_colour
from test_server import TestServer, colour_page
from xstate import SCREENSAVER_ON, cursor_blank, saver_state

GREEN, BLACK = (0, 160, 0), (0, 0, 0)
LEFT = (640, 400)             # the middle of the 1280x800 primary monitor
RIGHT = (1280 + 512, 384)     # the middle of the 1024x768 monitor beside it
RIGHT_BELOW = (1280 + 512, 790)  # below the second monitor, inside the primary's height


class ScreenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb("2304x800x24")

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.env = UserEnvironment(self.x.display)
        self.addCleanup(self.env.close)
        self.server = TestServer()
        self.server.start()
        self.addCleanup(self.server.stop)
        self.server.page("/page.html", colour_page("#00a000"))
        self.program = copy_program(self.env, "screen.scr")
        self.monitors(two=True)

    def xrandr(self, *args):
        return subprocess.run(["xrandr", *args], env=self.env.env, capture_output=True, text=True, timeout=10)

    def monitors(self, two):
        self.xrandr("--delmonitor", "left")
        self.xrandr("--delmonitor", "right")
        if two:
            self.xrandr("--setmonitor", "left", "1280/338x800/211+0+0", "screen")
            self.xrandr("--setmonitor", "right", "1024/270x768/203+1280+0", "none")
        self.addCleanup(self.xrandr, "--delmonitor", "right")
        self.addCleanup(self.xrandr, "--delmonitor", "left")

    def show(self, **settings):
        values = dict(WebInterval=60, WebShowStatus=0)
        values.update(settings)
        lines = ["[Set]"] + [f"{k}={v}" for k, v in values.items()]
        lines += ["[Web]", self.server.url("/page.html") + "=1"]
        self.env.write("screen.002", "\r\n".join(lines) + "\r\n")
        wait_for_colour(self.env, *LEFT, BLACK, 10)
        proc = start(self.env, self.program, "/s")
        self.addCleanup(stop_tree, proc)
        self.assertTrue(wait_for_colour(self.env, *LEFT, GREEN, 40))
        return proc

    def test_a_mirror_on_the_second_monitor(self):
        self.show()
        self.assertTrue(wait_for_colour(self.env, *RIGHT, GREEN, 10))
        self.assertEqual(pixel(self.env, *RIGHT_BELOW), BLACK)  # the mirror is as high as its monitor

    def test_a_black_mirror_when_it_does_not_copy(self):
        self.show(ImageSameMonitor=0)
        time.sleep(1)
        self.assertEqual(pixel(self.env, *RIGHT), BLACK)

    def test_one_window_across_both_monitors(self):
        self.show(WebSameMonitor=0)
        # 1280 + 1024 = 2304 wide, as high as the primary monitor.
        self.assertTrue(wait_for_colour(self.env, *RIGHT_BELOW, GREEN, 10))
        self.assertTrue(wait_for_colour(self.env, 2300, 10, GREEN, 10))

    def test_the_windows_follow_monitors_that_come_and_go(self):
        self.monitors(two=False)  # one monitor over the whole screen
        self.show()
        self.assertTrue(wait_for_colour(self.env, *RIGHT_BELOW, GREEN, 10))
        self.monitors(two=True)
        self.assertTrue(wait_for_colour(self.env, *RIGHT_BELOW, BLACK, 15), "the mirror took the new monitor")
        self.assertTrue(wait_for_colour(self.env, *RIGHT, GREEN, 20), "the mirror copies the show")

    def saver_comes_on(self, seconds):
        """True when the X server's own screensaver (one second of idle time)
        comes on within seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if saver_state(self.x.display) == SCREENSAVER_ON:
                return True
            time.sleep(0.1)
        return False

    def test_saver_flag_and_cursor_while_the_show_runs_and_after_it(self):
        subprocess.run(["xset", "s", "1", "1"], env=self.env.env, timeout=10)
        self.addCleanup(subprocess.run, ["xset", "s", "off"], env=self.env.env, timeout=10)
        for end in ("key", signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(end=str(end)):
                subprocess.run(["xset", "s", "reset"], env=self.env.env, timeout=10)
                proc = self.show()
                self.assertFalse(self.saver_comes_on(2.5), "no second screensaver over the show")
                self.assertTrue(cursor_blank(self.x.display))
                if end == "key":
                    subprocess.run(["xdotool", "key", "space"], env=self.env.env, timeout=10)
                else:
                    proc.send_signal(end)
                wait(proc, timeout=15)
                self.assertFalse(cursor_blank(self.x.display))
                self.assertTrue(self.saver_comes_on(5), "the server's screensaver works again")
                subprocess.run(["xset", "s", "reset"], env=self.env.env, timeout=10)

    def test_show_cursor_keeps_the_cursor(self):
        self.show(ShowCursor=1)
        self.assertFalse(cursor_blank(self.x.display))


if __name__ == "__main__":
    unittest.main()
