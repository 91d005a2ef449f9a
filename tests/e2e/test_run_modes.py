"""Each start of websaver does one thing, chosen by its switches, and always
leaves the working folder empty behind it."""

import os
import signal
import time
import unittest

from harness import (UserEnvironment, Xvfb, WEBSAVER, copy_program, find_window, make_saver,
                     press_key, run, start, wait, window_name)

SETTINGS = """[Set]
ScrName=Mode Test
[Web]
http://127.0.0.1:9/a.html=1
"""


class RunModes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.env = UserEnvironment(self.x.display)
        self.addCleanup(self.env.close)
        self.saver = copy_program(self.env, "modes.scr")
        self.env.write("modes.002", SETTINGS)

    def open_and_close(self, args, title):
        proc = start(self.env, self.saver, *args)
        window = find_window(self.env, title)
        self.assertIsNotNone(window, f"{args}: no window named {title!r}")
        name = window_name(self.env, window)
        press_key(self.env, window)
        self.assertEqual(wait(proc), 0, proc.errors)
        self.assertEqual(self.env.work_files(), [])
        return name

    def test_switches_choose_the_window(self):
        cases = [([], "Web Saver Setting"), (["/c"], "Web Saver Setting"), (["-C:2490"], "Web Saver Setting"),
                 (["/s"], "websaver show"), (["/SAVER"], "websaver show"),
                 (["/p", "0"], "websaver preview"), (["/p:1234"], "Web Saver Setting"),
                 (["/a"], "Web Saver Setting")]
        for args, title in cases:
            with self.subTest(args=args):
                name = self.open_and_close(args, title)
                if title == "Web Saver Setting":
                    self.assertEqual(name, "Web Saver Setting - Mode Test")

    def test_password_change_shows_nothing(self):
        for args in (["/a", "1234"], ["/a", "xyz"]):
            with self.subTest(args=args):
                result = run(self.env, self.saver, *args, timeout=20)
                self.assertEqual(result.returncode, 0)
                self.assertIsNone(find_window(self.env, "websaver|Web Saver", timeout=0.5))
                self.assertEqual(self.env.work_files(), [])

    def test_an_exe_with_payload_always_shows(self):
        saver = make_saver(self.env, "packed.EXE", "[Set]\nScrName=Packed\n",
                           members=[("page.html", "<p>x</p>")])
        proc = start(self.env, saver, "/c")
        window = find_window(self.env, "websaver show")
        self.assertIsNotNone(window)
        # The payload was unpacked into the working folder while it runs.
        self.assertIn("page.html", self.env.work_files())
        press_key(self.env, window)
        self.assertEqual(wait(proc), 0)
        self.assertEqual(self.env.work_files(), [])

    def test_termination_signals_end_the_mode_and_clean_up(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                saver = make_saver(self.env, "signal.scr", "[Set]\n", members=[("page.html", "x")])
                proc = start(self.env, saver, "/s")
                self.assertIsNotNone(find_window(self.env, "websaver show"))
                self.assertIn("page.html", self.env.work_files())
                proc.send_signal(sig)
                wait(proc)
                self.assertEqual(self.env.work_files(), [])

    def test_a_second_start_leaves_the_first_alone(self):
        first = start(self.env, make_saver(self.env, "first.scr", "[Set]\n", members=[("keep.html", "x")]), "/s")
        window = find_window(self.env, "websaver show")
        self.assertIsNotNone(window)
        for args in (["/s"], ["/c"], []):
            began = time.monotonic()
            second = run(self.env, self.saver, *args, timeout=20)
            self.assertEqual(second.returncode, 0)
            self.assertLess(time.monotonic() - began, 15)
        check = run(self.env, self.saver, "--check")
        self.assertEqual(check.returncode, 2)
        self.assertIn("keep.html", self.env.work_files())
        press_key(self.env, window)
        self.assertEqual(wait(first), 0)
        self.assertEqual(self.env.work_files(), [])

    def test_no_display_is_a_clear_error(self):
        env = UserEnvironment(None)
        self.addCleanup(env.close)
        result = run(env, WEBSAVER, "/s", timeout=20)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"display", result.stderr)


if __name__ == "__main__":
    unittest.main()
