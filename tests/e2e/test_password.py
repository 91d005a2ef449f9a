"""The password lock over the show, checked by a real PAM stack: pam_wrapper
with pam_matrix and a throwaway password database."""

import ctypes
import os
import pwd
import subprocess
import time
import unittest

from harness import UserEnvironment, Xvfb, copy_program, find_window, start, stop_tree, wait, wait_for_colour
from test_server import TestServer, colour_page
from xstate import _x11

GREEN, BLACK = (0, 160, 0), (0, 0, 0)
CENTRE = (512, 384)
PAM_WRAPPER = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so"
PAM_MATRIX = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"
PASSWORD = "s3cret-words"


@unittest.skipUnless(os.path.exists(PAM_WRAPPER) and os.path.exists(PAM_MATRIX), "needs libpam-wrapper")
class PasswordTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb("1024x768x24")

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
        self.program = copy_program(self.env, "locked.scr")
        self.env.write("locked.002", "[Set]\r\nWebInterval=60\r\nWebShowStatus=0\r\n[Web]\r\n"
                       + self.server.url("/page.html") + "=1\r\n")
        user = pwd.getpwuid(os.getuid()).pw_name
        self.env.write("passdb", f"{user}:{PASSWORD}:websaver\n")
        self.service(f"auth required {PAM_MATRIX} passdb={self.env.path('passdb')}\n")
        self.env.env.update(LD_PRELOAD=PAM_WRAPPER, PAM_WRAPPER="1",
                            PAM_WRAPPER_SERVICE_DIR=self.env.path("pam.d"))
        self.env.write("config/websaver/keys.reg",
                       "[Control Panel\\desktop]\n\"ScreenSaveUsePassword\"=dword:00000001\n")

    def service(self, text):
        self.env.write("pam.d/websaver", text)

    def show(self):
        wait_for_colour(self.env, *CENTRE, BLACK, 10)
        proc = start(self.env, self.program, "/s")
        self.addCleanup(stop_tree, proc)
        self.assertTrue(wait_for_colour(self.env, *CENTRE, GREEN, 20))
        return proc

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env.env, capture_output=True, timeout=20)

    def answer(self, password):
        """Makes an exit attempt and types the password into the prompt."""
        self.xdotool("key", "space")
        self.assertIsNotNone(find_window(self.env, "websaver password", timeout=10))
        time.sleep(0.3)
        self.xdotool("type", "--delay", "20", password)
        self.xdotool("key", "Return")

    def ends(self, proc, timeout=10):
        try:
            proc.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def test_the_right_password_ends_the_show(self):
        proc = self.show()
        self.answer(PASSWORD)
        self.assertTrue(self.ends(proc))
        self.assertEqual(proc.returncode, 0)

    def test_a_wrong_password_keeps_the_show_and_the_next_input_asks_again(self):
        proc = self.show()
        self.answer("not-it")
        self.assertFalse(self.ends(proc, timeout=5))
        self.assertIsNone(find_window(self.env, "websaver password", timeout=1))
        self.assertTrue(wait_for_colour(self.env, *CENTRE, GREEN, 5))
        self.answer(PASSWORD)
        self.assertTrue(self.ends(proc))

    def test_a_broken_check_keeps_the_show(self):
        for what, text in (("a missing module", "auth required /nonexistent/pam_gone.so\n"),
                           ("no password database", f"auth required {PAM_MATRIX} passdb=/nonexistent\n")):
            with self.subTest(what):
                self.service(text)
                proc = self.show()
                self.answer(PASSWORD)
                self.assertFalse(self.ends(proc, timeout=5))
                stop_tree(proc)

    def test_no_password_no_prompt(self):
        self.env.write("config/websaver/keys.reg",
                       "[Control Panel\\desktop]\n\"ScreenSaveUsePassword\"=dword:00000000\n")
        proc = self.show()
        self.xdotool("key", "space")
        self.assertTrue(self.ends(proc))

    def test_no_grab_no_lock(self):
        # Another client holds the keyboard: a lock that input can pass by
        # is no lock, so the show refuses to run.
        display = _x11.XOpenDisplay(self.x.display.encode())
        self.addCleanup(_x11.XCloseDisplay, display)
        _x11.XDefaultRootWindow.restype = ctypes.c_ulong
        root = _x11.XDefaultRootWindow(display)
        _x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_ulong]
        self.assertEqual(_x11.XGrabKeyboard(display, root, 1, 1, 1, 0), 0)
        _x11.XFlush(ctypes.c_void_p(display))
        proc = start(self.env, self.program, "/s")
        self.addCleanup(stop_tree, proc)
        self.assertNotEqual(wait(proc, timeout=30), 0)
        self.assertIn("grab", proc.errors)


if __name__ == "__main__":
    unittest.main()
