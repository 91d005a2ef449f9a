"""The settings dialog, for real: opened on fixture settings under a private
X server, driven with xdotool, checked through the files it writes, what it
asks the desktop to open, and the screen."""

import os
import re
import shutil
import struct
import subprocess
import time
import unittest

from harness import (UserEnvironment, Xvfb, _x_connect, _x_recv, colour_matches, copy_program, find_window, make_saver, press_key,
                     screenshot, start, stop_tree, wait, window_name)

RED = (255, 0, 0)
FRAME = (64, 128, 128)    # the header box
CREDIT = (143, 143, 143)  # "- Powered by" and its link

SETTINGS = """; written by hand
[Set]
ScrName=Ocean Pages
Author=Ann Author
Website=http://example.com/ocean

WebInterval=5
WebSequence=1
PlayMusic=1
; the page list
[Web]
http://example.com/a.html=1
http://example.com/b.html=0
[Music]
song.mp3=1
"""


def geometry(env, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env.env,
                         capture_output=True, text=True, timeout=10).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def region(env, x, y, width, height):
    """The pixels of a screen rectangle, as (r, g, b) tuples row by row."""
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8",
                          "rgb:-"], env=env.env, capture_output=True, timeout=30, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def close_from_title_bar(display, window):
    """What a window manager's close button does: a WM_DELETE_WINDOW message."""
    sock, _ = _x_connect(display)
    try:
        def reply():
            while True:
                packet = _x_recv(sock, 32)
                if packet[0] == 1:
                    return packet + _x_recv(sock, struct.unpack_from("<I", packet, 4)[0] * 4)
                if packet[0] == 0:
                    raise OSError(f"X error {packet[1]}")

        def atom(name):
            data = name.encode()
            data += b"\0" * (-len(data) % 4)
            sock.sendall(struct.pack("<BBHHxx", 16, 0, 2 + len(data) // 4, len(name)) + data)  # InternAtom
            return struct.unpack_from("<I", reply(), 8)[0]

        protocols, delete = atom("WM_PROTOCOLS"), atom("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, int(window), protocols, delete, 0, 0, 0, 0)  # ClientMessage
        sock.sendall(struct.pack("<BBHII", 25, 0, 11, int(window), 0) + event)  # SendEvent
        sock.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus, to wait for the above
        reply()
    finally:
        sock.close()


def pixel(env, x, y):
    return region(env, x, y, 1, 1)[0]


def count_near(pixels, rgb, tolerance=12):
    return sum(1 for p in pixels if all(abs(a - b) <= tolerance for a, b in zip(p, rgb)))


class DialogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb("1024x768x24")

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.env = UserEnvironment(self.x.display)
        self.addCleanup(self.env.close)
        # xdg-open stands in for the user's programs: it notes what it is asked to open.
        self.opened = self.env.path("opened.txt")
        self.env.write("bin/xdg-open", f"#!/bin/sh\necho \"$1\" >> {self.opened}\n")
        os.chmod(self.env.path("bin/xdg-open"), 0o755)
        self.env.env["PATH"] = self.env.path("bin") + ":" + self.env.env["PATH"]
        # The program's data folder, with no read-me unless a test puts one there.
        self.env.env["WEBSAVER_DATA_DIR"] = self.env.path("data") + "/"
        os.mkdir(self.env.path("data"))
        self.program = copy_program(self.env, "ocean.scr")
        self.procs = []
        self.settings = self.env.path("ocean.002")

    def open(self, settings=SETTINGS, program=None, *args):
        if settings is not None:
            self.env.write("ocean.002", settings)
        # One dialog at a time: the one a failed case left open goes first.
        for earlier in self.procs:
            if earlier.poll() is None:
                stop_tree(earlier)
        proc = start(self.env, program or self.program, "/c", *args)
        self.procs.append(proc)
        self.addCleanup(stop_tree, proc)
        window = find_window(self.env, "^Web Saver Setting")
        self.assertIsNotNone(window, "the dialog did not open")
        # Ready once it has settled at its size and place and its header box
        # (or the banner over it) shows.
        deadline = time.monotonic() + 10
        last = None
        while time.monotonic() < deadline:
            now = geometry(self.env, window)
            if now == last and pixel(self.env, now[0] + 18, now[1] + 40) in (FRAME, RED):
                break
            last = now
            time.sleep(0.2)
        return proc, window

    def keys(self, window, *keys):
        for key in keys:
            press_key(self.env, window, key)

    def type(self, window, text):
        subprocess.run(["xdotool", "type", "--window", window, text], env=self.env.env, timeout=10)

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=self.env.env, timeout=10)
        time.sleep(0.2)
        subprocess.run(["xdotool", "click", "1"], env=self.env.env, timeout=10)

    def read(self, path=None):
        with open(path or self.settings, "rb") as f:
            return f.read().decode("latin-1")

    def opened_addresses(self, count=1, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            lines = []
            if os.path.exists(self.opened):
                with open(self.opened) as f:
                    lines = f.read().split()
            if len(lines) >= count or time.monotonic() >= deadline:
                return lines
            time.sleep(0.05)

    def test_ok_saves_the_choices_in_the_settings_file(self):
        proc, window = self.open()
        self.assertEqual(window_name(self.env, window), "Web Saver Setting - Ocean Pages")
        screenshot(self.env, os.path.join(os.environ.get("WEBSAVER_TEST_SHOTS", self.env.root), "dialog.png"))
        # The interval (through its label's access key), then the music box beside it.
        self.keys(window, "alt+i", "ctrl+a")
        self.type(window, "42")
        self.keys(window, "Tab", "space", "alt+o")
        self.assertEqual(wait(proc), 0, proc.errors)
        text = self.read()
        self.assertIn("WebInterval=42\r\n", text)
        self.assertIn("PlayMusic=0\r\n", text)
        self.assertIn("WebSequence=1\r\n", text)
        self.assertIn("ScrName=Ocean Pages\r\n", text)
        # Write-back: comments and blank lines dropped, one blank line after
        # each section, content sections in their order, missing keys added.
        self.assertNotIn(";", text)
        self.assertIn("WebMaxInterval=", text)
        self.assertNotIn("\r\n\r\n\r\n", text)
        sections = re.findall(r"^\[(.*)\]\r$", text, re.M)
        self.assertLess(sections.index("Web"), sections.index("Music"))
        self.assertIn("[Web]\r\nhttp://example.com/a.html=1\r\nhttp://example.com/b.html=0\r\n\r\n", text)
        for section in sections[1:]:
            self.assertIn(f"\r\n\r\n[{section}]", text)
        self.assertEqual(self.env.work_files(), [])

    def test_cancel_escape_and_the_close_button_write_nothing(self):
        for close in ("alt+c", "Escape", "title bar"):
            with self.subTest(close=close):
                proc, window = self.open()
                before = self.read()
                self.keys(window, "alt+i", "ctrl+a")
                self.type(window, "77")
                self.keys(window, "Tab", "space")
                if close == "title bar":
                    close_from_title_bar(self.x.display, window)
                else:
                    self.keys(window, close)
                self.assertEqual(wait(proc), 0, proc.errors)
                self.assertEqual(self.read(), before)
                self.assertFalse(os.path.exists(os.path.join(self.env.config, "websaver", "keys.reg")))

    def test_a_saver_with_payload_stores_the_users_choices(self):
        saver = make_saver(self.env, "packed.scr", SETTINGS)
        proc, window = self.open(None, saver)
        self.keys(window, "alt+i", "ctrl+a")
        self.type(window, "42")
        self.keys(window, "Tab", "space", "alt+o")
        self.assertEqual(wait(proc), 0, proc.errors)
        store = self.read(os.path.join(self.env.config, "websaver", "keys.reg"))
        self.assertIn("[Software\\Halvane\\packed.scr]", store)
        values = dict(re.findall(r'^"(\w+)"=dword:([0-9a-f]{8})', store, re.M))
        self.assertEqual(int(values["WebInterval"], 16), 42)
        self.assertEqual(int(values["PlayMusic"], 16), 0)
        self.assertEqual(int(values["WebSequence"], 16), 1)
        self.assertEqual(len(values), 14, values)

    def test_odd_sequence_and_interval_are_stored_sound(self):
        settings = SETTINGS.replace("WebSequence=1", "WebSequence=3").replace("WebInterval=5", "WebInterval=0")
        proc, window = self.open(settings)
        self.keys(window, "alt+o")
        self.assertEqual(wait(proc), 0, proc.errors)
        text = self.read()
        self.assertIn("WebSequence=2\r\n", text)  # no radio was checked
        self.assertIn("WebInterval=1\r\n", text)  # 0 showed as 1

    def test_a_failed_save_is_told_and_the_dialog_stays(self):
        # The settings file's folder turns into a plain file while the dialog
        # is open: no write can succeed there, whoever runs the test.
        folder = self.env.path("conf")
        os.mkdir(folder)
        settings = os.path.join(folder, "ocean.002")
        shutil.copy(self.env.write("ocean.002", SETTINGS), settings)
        proc, window = self.open(None, None, "--settings", settings)
        os.rename(folder, folder + ".away")
        self.env.write("conf", "in the way")
        self.keys(window, "alt+i", "ctrl+a")
        self.type(window, "42")
        self.keys(window, "alt+o")
        message = find_window(self.env, "^Settings not saved$")
        self.assertIsNotNone(message, "no message")
        self.assertIsNone(proc.poll())
        self.keys(message, "Escape")
        self.assertIsNone(find_window(self.env, "^Settings not saved$", timeout=3))
        # The user's choice is still there: once the folder is back, OK saves it.
        os.remove(folder)
        os.rename(folder + ".away", folder)
        self.assertEqual(find_window(self.env, "^Web Saver Setting"), window)
        self.keys(window, "alt+o")
        self.assertEqual(wait(proc), 0)
        self.assertIn(settings, proc.errors)  # the message named the file
        self.assertIn("WebInterval=42\r\n", self.read(settings))

    def test_a_failed_key_store_write_is_told_and_the_dialog_stays(self):
        saver = make_saver(self.env, "packed.scr", SETTINGS)
        blocker = os.path.join(self.env.config, "websaver")
        self.env.write("config/websaver", "not a folder")
        proc, window = self.open(None, saver)
        self.keys(window, "alt+o")
        message = find_window(self.env, "^Settings not saved$")
        self.assertIsNotNone(message, "no message")
        self.assertIsNone(proc.poll())
        self.keys(message, "Escape")
        os.remove(blocker)
        self.keys(window, "alt+o")
        self.assertEqual(wait(proc), 0)
        self.assertIn(os.path.join(blocker, "keys.reg"), proc.errors)
        self.assertIn("WebInterval", self.read(os.path.join(blocker, "keys.reg")))

    def test_header_links_open_through_the_desktop(self):
        site_line, author_line = 14 + 37 + 7, 14 + 20 + 8
        cases = [
            ("http://example.com/ocean", "", site_line, "http://example.com/ocean"),
            ("", "ann@example.com", site_line, "mailto:ann@example.com"),
            ("www.example.com", "ann@example.com", author_line, "mailto:ann@example.com"),
            ("www.example.com", "ann@example.com", site_line, "http://www.example.com"),
            ("file:///etc/passwd", "", site_line, None),
        ]
        for site, mail, line, expected in cases:
            with self.subTest(site=site, mail=mail, line=line):
                if os.path.exists(self.opened):
                    os.remove(self.opened)
                settings = SETTINGS.replace("Website=http://example.com/ocean",
                                            f"Website={site}\nScrEmail={mail}")
                proc, window = self.open(settings)
                x, y, width, _ = geometry(self.env, window)
                self.click(x + width - 18 - 10 - 4, y + line)
                if expected:
                    self.assertEqual(self.opened_addresses(), [expected])
                else:
                    time.sleep(1)
                    self.assertFalse(os.path.exists(self.opened))
                self.keys(window, "alt+c")
                self.assertEqual(wait(proc), 0)

    def test_without_site_and_mail_the_author_takes_the_second_line(self):
        settings = SETTINGS.replace("Website=http://example.com/ocean", "Website=")
        proc, window = self.open(settings)
        x, y, width, _ = geometry(self.env, window)
        right = x + width - 18 - 10 - 60
        first = region(self.env, right, y + 14 + 20, 60, 15)
        second = region(self.env, right, y + 14 + 37, 60, 15)
        dark = (0, 0, 0)
        self.assertEqual(count_near(first, dark, 90), 0)
        self.assertGreater(count_near(second, dark, 90), 20)
        self.keys(window, "alt+c")
        wait(proc)

    def test_banner_pictures(self):
        cases = [("banner.png", True, True, 0), ("banner.jpg", True, True, 0), ("banner.gif", True, True, 1),
                 ("banner.png", False, False, 0), ("broken.png", True, False, 0)]
        for name, use, shown, hide_title in cases:
            with self.subTest(name=name, use=use, hide_title=hide_title):
                path = self.env.path(name)
                if name.startswith("broken"):
                    self.env.write(name, "not a picture")
                else:
                    subprocess.run(["convert", "-size", "468x60", "xc:#ff0000", path], check=True)
                settings = SETTINGS.replace("[Set]\n", f"[Set]\nBuild_UseBanner={int(use)}\nBuild_BannerImage={path}\n"
                                            f"Build_HideTitle={hide_title}\n"
                                            "Build_BannerURL=example.com/banner\n")
                if os.path.exists(self.opened):
                    os.remove(self.opened)
                proc, window = self.open(settings)
                x, y, _, _ = geometry(self.env, window)
                # The lower middle of the header, clear of its labels.
                spot = (x + 18 + 230, y + 14 + 52)
                found = pixel(self.env, *spot)
                self.assertEqual(colour_matches(found, RED), shown, found)
                if shown:
                    # The title, author and web site are drawn over the
                    # banner, or it covers them.
                    x, y, width, _ = geometry(self.env, window)
                    inside = region(self.env, x + 20, y + 16, width - 40, 56)
                    self.assertEqual(count_near(inside, RED, 20) == len(inside), bool(hide_title))
                self.click(*spot)
                self.assertEqual(self.opened_addresses(timeout=5 if shown else 1),
                                 ["http://example.com/banner"] if shown else [])
                self.keys(window, "alt+c")
                self.assertEqual(wait(proc), 0)

    def test_credit_line_hidden_for_resold_savers(self):
        for extra, shown in (("", True), ("resell=1", False), ("HideTrevixText=1", False)):
            with self.subTest(extra=extra):
                proc, window = self.open(SETTINGS.replace("[Set]\n", f"[Set]\n{extra}\n"))
                x, y, _, height = geometry(self.env, window)
                credit = region(self.env, x + 18, y + height - 40, 200, 30)
                self.assertEqual(count_near(credit, CREDIT) > 10, shown)
                self.keys(window, "alt+c")
                wait(proc)

    def test_no_user_setting_leaves_only_the_readme(self):
        for readme in (True, False):
            with self.subTest(readme=readme):
                if readme:
                    self.env.write("data/readme.txt", "Read me first.\r\n")
                elif os.path.exists(self.env.path("data/readme.txt")):
                    os.remove(self.env.path("data/readme.txt"))
                proc, window = self.open(SETTINGS.replace("[Set]\n", "[Set]\nNoUserSetting=1\n"))
                x, y, width, _ = geometry(self.env, window)
                # The tab strip: only "Readme" or nothing at all.
                strip = region(self.env, x + 18, y + 14 + 60 + 10, width - 36, 30)
                dark = count_near(strip, (40, 40, 40), 60)
                if readme:
                    self.assertGreater(dark, 10)
                else:
                    self.assertLess(dark, 5)
                # The options cannot be reached: OK stores what was there.
                self.keys(window, "alt+i", "ctrl+a")
                self.type(window, "42")
                self.keys(window, "alt+o")
                self.assertEqual(wait(proc), 0)
                self.assertIn("WebInterval=5\r\n", self.read())


if __name__ == "__main__":
    unittest.main()
