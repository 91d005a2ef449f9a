"""The show hosted by an X screensaver daemon: inside a window the daemon
made (given as -window-id, --window-id or XSCREENSAVER_WINDOW) or on the root
window, following the window's size, ended by SIGTERM. The test stands in for
the daemon and makes the windows itself."""

import ctypes
import os
import signal
import subprocess
import time
import unittest

from harness import UserEnvironment, Xvfb, copy_program, pixel, start, stop_tree, wait_for_colour
from test_server import TestServer, colour_page
from xstate import _x11

GREEN, BLUE, BLACK = (0, 160, 0), (0, 0, 255), (0, 0, 0)


class DaemonWindows:
    """Plain X windows, as a screensaver daemon makes them."""

    def __init__(self, display):
        self.d = _x11.XOpenDisplay(display.encode())
        _x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        _x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(_x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _x11.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
        _x11.XFlush.argtypes = [ctypes.c_void_p]

    def make(self, x, y, width, height):
        window = _x11.XCreateSimpleWindow(self.d, _x11.XDefaultRootWindow(self.d), x, y, width, height, 0, 0, 0)
        _x11.XMapWindow(self.d, window)
        _x11.XFlush(self.d)
        return window

    def resize(self, window, width, height):
        _x11.XResizeWindow(self.d, window, width, height)
        _x11.XFlush(self.d)

    def destroy(self, window):
        _x11.XDestroyWindow(self.d, window)
        _x11.XFlush(self.d)

    def close(self):
        _x11.XCloseDisplay(self.d)


class HostedTest(unittest.TestCase):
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
        self.server.page("/green.html", colour_page("#00a000"))
        self.server.page("/blue.html", colour_page("#0000ff"))
        self.program = copy_program(self.env, "hosted.scr")
        self.env.write("hosted.002", "[Set]\r\nWebInterval=60\r\nWebShowStatus=0\r\n[Web]\r\n"
                       + self.server.url("/green.html") + "=1\r\n")
        self.windows = DaemonWindows(self.x.display)
        self.addCleanup(self.windows.close)
        wait_for_colour(self.env, 512, 384, BLACK, 10)

    def start(self, *args, env=None):
        if env:
            self.env.env.update(env)
        proc = start(self.env, self.program, *args)
        self.addCleanup(stop_tree, proc)
        return proc

    def test_inside_the_daemons_window_following_its_size(self):
        window = self.windows.make(100, 100, 300, 200)
        proc = self.start("-window-id", str(window))
        self.assertTrue(wait_for_colour(self.env, 250, 200, GREEN, 20))
        self.assertTrue(wait_for_colour(self.env, 450, 350, BLACK, 5))  # outside the window
        self.windows.resize(window, 600, 400)
        self.assertTrue(wait_for_colour(self.env, 650, 450, GREEN, 10))
        # SIGTERM ends it, cleanly and at once.
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=5), 0)
        self.assertEqual(self.env.work_files(), [])

    def test_xsecurelock_style_start_and_several_at_once(self):
        left = self.windows.make(0, 0, 512, 768)
        right = self.windows.make(512, 0, 512, 768)
        first = self.start(env={"XSCREENSAVER_WINDOW": str(left)})
        second = self.start("--window-id", hex(right), "--url", self.server.url("/blue.html"))
        self.assertTrue(wait_for_colour(self.env, 256, 384, GREEN, 20))
        self.assertTrue(wait_for_colour(self.env, 768, 384, BLUE, 20))
        self.assertIsNone(first.poll())
        self.assertIsNone(second.poll())

    def test_the_root_window(self):
        self.start("-root")
        self.assertTrue(wait_for_colour(self.env, 1000, 700, GREEN, 20))

    def test_input_does_not_end_a_hosted_show(self):
        window = self.windows.make(0, 0, 1024, 768)
        proc = self.start("-window-id", str(window))
        self.assertTrue(wait_for_colour(self.env, 512, 384, GREEN, 20))
        subprocess.run(["xdotool", "mousemove", "500", "300", "click", "1", "key", "a"], env=self.env.env,
                       timeout=10)
        time.sleep(1)
        self.assertIsNone(proc.poll())

    def test_the_show_ends_with_its_window(self):
        window = self.windows.make(0, 0, 400, 300)
        proc = self.start("-window-id", str(window))
        self.assertTrue(wait_for_colour(self.env, 200, 150, GREEN, 20))
        self.windows.destroy(window)
        self.assertEqual(proc.wait(timeout=10), 0)

    def test_a_bad_window_id_is_an_error(self):
        result = subprocess.run([self.program, "-window-id", "nonsense"], env=self.env.env, capture_output=True,
                                timeout=20)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"window", result.stderr)


if __name__ == "__main__":
    unittest.main()
