"""After a show started with a switch, the window that was active before it
is asked back through the window manager; a saver that runs as an .exe does
not ask. The test stands in for the window manager on its own X server."""

import ctypes
import subprocess
import threading
import time
import unittest

from harness import UserEnvironment, Xvfb, copy_program, make_saver, start, stop_tree, wait, wait_for_colour
from xstate import _x11

SUBSTRUCTURE_NOTIFY, SUBSTRUCTURE_REDIRECT = 1 << 19, 1 << 20
CLIENT_MESSAGE = 33
ACTIVE = 0x0123456


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class WindowManager:
    """Answers nothing; notes the windows that clients ask to activate."""

    def __init__(self, display, active):
        self.d = _x11.XOpenDisplay(display.encode())
        _x11.XInternAtom.restype = ctypes.c_ulong
        _x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.atom = _x11.XInternAtom(self.d, b"_NET_ACTIVE_WINDOW", 0)
        _x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        _x11.XSelectInput(self.d, _x11.XDefaultRootWindow(self.d), SUBSTRUCTURE_REDIRECT | SUBSTRUCTURE_NOTIFY)
        _x11.XFlush(ctypes.c_void_p(self.d))
        self.set_active(active)
        self.asked = []
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def set_active(self, window):
        """Says, as a window manager does, which window is active."""
        value = ctypes.c_ulong(window)
        _x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        _x11.XChangeProperty(self.d, _x11.XDefaultRootWindow(self.d), self.atom, 33, 32, 0,
                             ctypes.byref(value), 1)  # type WINDOW, mode Replace
        _x11.XFlush(ctypes.c_void_p(self.d))

    def run(self):
        _x11.XPending.argtypes = [ctypes.c_void_p]
        _x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        event = _Event()
        while not self.stop:
            while _x11.XPending(self.d):
                _x11.XNextEvent(self.d, ctypes.byref(event))
                if event.type == CLIENT_MESSAGE and event.xclient.message_type == self.atom:
                    self.asked.append(event.xclient.window)
            time.sleep(0.05)

    def close(self):
        self.stop = True
        self.thread.join()
        _x11.XCloseDisplay(self.d)


class ForegroundTest(unittest.TestCase):
    def setUp(self):
        self.x = Xvfb("800x600x24")
        self.addCleanup(self.x.close)
        self.env = UserEnvironment(self.x.display)
        self.addCleanup(self.env.close)
        self.wm = WindowManager(self.x.display, ACTIVE)
        self.addCleanup(self.wm.close)

    def run_show(self, program, *args):
        proc = start(self.env, program, *args)
        self.addCleanup(stop_tree, proc)
        self.assertTrue(wait_for_colour(self.env, 400, 300, (0, 0, 0), 20))
        time.sleep(1.5)
        subprocess.run(["xdotool", "key", "space"], env=self.env.env, timeout=10)
        self.assertEqual(wait(proc, timeout=15), 0)
        time.sleep(0.5)

    def test_the_window_active_before_the_show_comes_back(self):
        program = copy_program(self.env, "fg.scr")
        self.env.write("fg.002", "[Set]\r\n")
        self.run_show(program, "/s")
        self.assertEqual(self.wm.asked, [ACTIVE])

    def test_a_saver_that_runs_as_exe_does_not_ask(self):
        program = make_saver(self.env, "fg.exe", "[Set]\n")
        self.run_show(program, "/s")
        self.assertEqual(self.wm.asked, [])


if __name__ == "__main__":
    unittest.main()
