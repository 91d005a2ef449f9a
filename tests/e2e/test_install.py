"""`cmake --install` to a prefix of the test's own: every file in its place,
and the installed programs run."""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import BUILD_DIR, UserEnvironment


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="websaver-install-")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix], check=True,
                       capture_output=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_every_file_is_in_its_place(self):
        for name in ("bin/websaver", "bin/websaver-pack", "share/websaver/sample/sample.002",
                     "share/websaver/sample/blackpage.html", "share/applications/websaver.desktop",
                     "share/xscreensaver/config/websaver.xml", "share/man/man1/websaver.1",
                     "share/man/man1/websaver-pack.1", "etc/pam.d/websaver",
                     "libexec/xsecurelock/saver_websaver", "libexec/xscreensaver/websaver"):
            with self.subTest(name):
                self.assertTrue(os.path.exists(self.path(name)), name)
        self.assertEqual(os.path.realpath(self.path("libexec/xscreensaver/websaver")),
                         os.path.realpath(self.path("bin/websaver")))
        self.assertTrue(os.access(self.path("libexec/xsecurelock/saver_websaver"), os.X_OK))

    def test_the_installed_programs_run(self):
        env = UserEnvironment()
        self.addCleanup(env.close)
        for program, args, expected in (("websaver", ["--help"], b"-window-id"),
                                         ("websaver", ["--version"], b"websaver "),
                                         ("websaver-pack", ["--help"], b"--output")):
            result = subprocess.run([self.path("bin", program), *args], env=env.env, capture_output=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(expected, result.stdout + result.stderr)
        # The installed sample makes a saver that loads with every page found.
        sample = self.path("share/websaver/sample")
        saver = env.path("sample.scr")
        pack = [self.path("bin/websaver-pack"), "--executable", self.path("bin/websaver"), "--output", saver,
                "--settings", os.path.join(sample, "sample.002")]
        for name in sorted(os.listdir(sample)):
            if name != "sample.002":
                pack += ["--member", os.path.join(sample, name)]
        self.assertIn("sample-music.mp3", os.listdir(sample), "the music the build made")
        subprocess.run(pack, check=True, capture_output=True, timeout=60)
        check = subprocess.run([saver, "--check"], env=env.env, capture_output=True, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        listed = [line.split(b"\t")[0] for line in check.stdout.splitlines() if b"\t" in line]
        self.assertEqual(listed.count(b"Web"), 4)
        self.assertEqual(listed.count(b"Music"), 1)

    def test_the_desktop_entry_xml_and_manual_pages_are_well_formed(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(self.path("share/applications/websaver.desktop"))
        self.assertEqual(entry["Desktop Entry"]["Exec"], "websaver /c")
        root = ElementTree.parse(self.path("share/xscreensaver/config/websaver.xml")).getroot()
        self.assertEqual(root.get("name"), "websaver")
        args = [e.get("arg") or e.get("arg-set") for e in root.iter() if e.get("arg") or e.get("arg-set")]
        self.assertIn("-root", args)
        # Every option the settings file of xscreensaver passes is one the program takes.
        env = UserEnvironment()
        self.addCleanup(env.close)
        usage = subprocess.run([self.path("bin/websaver"), "--help"], env=env.env, capture_output=True,
                               timeout=30).stdout.decode()
        for arg in args:
            self.assertIn(arg.split()[0], usage)
        if shutil.which("groff"):
            for page in ("websaver.1", "websaver-pack.1"):
                out = subprocess.run(["groff", "-man", "-Tutf8", "-ww", self.path("share/man/man1", page)],
                                     capture_output=True, timeout=30)
                self.assertEqual(out.returncode, 0)
                self.assertEqual(out.stderr, b"", page)


if __name__ == "__main__":
    unittest.main()
