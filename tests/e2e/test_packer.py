"""End-to-end test of websaver-pack: builds savers from real files with the
real packer and loads them with `websaver --check` in an isolated
environment. No display is needed."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

BUILD = os.environ["WEBSAVER_BUILD_DIR"]
PACK = os.path.join(BUILD, "websaver-pack")
WEBSAVER = os.path.join(BUILD, "websaver")
MARKER = b"#tre" + b"vix#"  # assembled, as the program does
WINDOW = 150000
SECTIONS = ("Pictures", "Music", "Flash", "Video", "Web")
URL = "http://example.com/page?a**1&b**2"

SETTINGS = """; a comment the packer drops
[Set]
WebInterval=7
[Web]
{url}=1
page1.html=1
(File) C:\\path\\page2.html=1
(Resource) css/site.css=1
[Music]
song.mp3=1
(URL) {work}css/site.css=1
[zippos]
stale_1=10
stale_2=20
"""


class PackerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="websaver-pack-")
        self.addCleanup(shutil.rmtree, self.dir)
        # Private folders for websaver (mkdtemp makes them 0700).
        self.runtime = tempfile.mkdtemp(dir=self.dir, prefix="run-")
        self.config = tempfile.mkdtemp(dir=self.dir, prefix="cfg-")
        self.work = os.path.join(self.runtime, "Trevix") + "/"
        self.files = os.path.join(self.dir, "in")
        os.mkdir(self.files)
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)

    def file(self, name, data):
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return path

    def pack(self, *args):
        return subprocess.run([PACK, *args], capture_output=True, text=True, timeout=60)

    def build_saver(self, name="site.scr"):
        settings = self.file("my.ini", SETTINGS.format(url=URL, work=self.work))
        saver = os.path.join(self.out, name)
        run = self.pack(
            "--output", saver, "--settings", settings,
            "--embed", "page1.html=" + self.file("page1.html", "<html>one</html>"),
            "--embed-stored", "page2.html=" + self.file("page2.html", "<html>two</html>"),
            "--embed", "css/site.css=" + self.file("site.css", "body {}"),
            "--embed", "song.mp3=" + self.file("song.mp3", os.urandom(3000)),
            "--member", self.file("readme.txt", "read me"))
        self.assertEqual(run.returncode, 0, run.stderr)
        return saver

    def check(self, saver):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, XDG_CONFIG_HOME=self.config)
        run = subprocess.run([saver, "--check"], capture_output=True, text=True, env=env, timeout=60)
        rows = [tuple(line.split("\t")) for line in run.stdout.splitlines()
                if line.split("\t")[0] in SECTIONS]
        return run, rows

    def test_bare_executable_carries_no_marker(self):
        for program in (WEBSAVER, PACK):
            with open(program, "rb") as f:
                self.assertNotIn(MARKER, f.read(), program)

    def test_check_resolves_the_packed_content(self):
        saver = self.build_saver()
        mode = stat.S_IMODE(os.stat(saver).st_mode)
        self.assertTrue(mode & stat.S_IXUSR)
        self.assertEqual(mode, stat.S_IMODE(os.stat(WEBSAVER).st_mode))

        # The layout, read independently of the program's own reader.
        with open(saver, "rb") as f:
            data = f.read()
        with open(WEBSAVER, "rb") as f:
            self.assertTrue(data.startswith(f.read()))
        window = data[-WINDOW:]
        at = window.index(MARKER)
        self.assertEqual(window[at + len(MARKER):].split(b"**", 1)[0], b"my.ini")
        self.assertTrue(window[at:].startswith(MARKER + b"my.ini**PK\x03\x04"))

        run, rows = self.check(saver)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("WebInterval=7", run.stdout)
        self.assertEqual(rows, [
            ("Music", "song.mp3", self.work + "song.mp3", "ok"),
            # The resource was unpacked under its relative name while the
            # lists were built; it is never listed itself.
            ("Music", "(URL) %scss/site.css" % self.work, self.work + "css/site.css", "ok"),
            ("Web", URL, URL.replace("**", "="), "ok"),
            ("Web", "page1.html", self.work + "page1.html", "ok"),
            ("Web", "(File) C:\\path\\page2.html", self.work + "page2.html", "ok"),
        ])
        left = [os.path.join(d, f) for d, _, fs in os.walk(self.work) for f in fs]
        self.assertEqual(left, [])

        listing = self.pack("--list", saver)
        self.assertEqual(listing.returncode, 0, listing.stdout)
        lines = [line.split("\t") for line in listing.stdout.splitlines()]
        self.assertIn("my.ini", [l[1] for l in lines if l[0] == "payload"])
        self.assertEqual(sorted(l[1] for l in lines if l[0] == "member"), ["my.ini", "readme.txt"])
        embedded = {l[1]: (l[5], l[6]) for l in lines if l[0] == "embedded"}
        self.assertEqual(embedded, {"page1.html": ("zipped", "ok"), "page2.html": ("stored", "ok"),
                                    "css/site.css": ("zipped", "ok"), "song.mp3": ("zipped", "ok")})

    def test_refusals_leave_no_output(self):
        packed = self.build_saver("packed.scr")
        settings = self.file("my.ini", SETTINGS.format(url=URL, work=self.work))
        page = self.file("page1.html", "<html>one</html>")
        cases = {
            "tail too long": (1, ["--member", self.file("big.bin", os.urandom(200000))]),
            "name with **": (1, ["--settings", self.file("a**b.ini", "[Web]\n")]),
            "missing settings": (1, ["--settings", os.path.join(self.files, "none.ini")]),
            "missing embedded file": (1, ["--embed", "x.html=" + os.path.join(self.files, "none")]),
            "packed executable": (1, ["--executable", packed]),
            "marker in the data": (1, ["--embed-stored", "m.bin=" + self.file("m.bin", b"x" + MARKER)]),
            "key given twice": (2, ["--embed", "p.html=" + page, "--embed", "P.html=" + page]),
            "empty key": (2, ["--embed", "=" + page]),
        }
        before = sorted(os.listdir(self.out))
        for name, (status, args) in cases.items():
            with self.subTest(name):
                output = os.path.join(self.out, "refused.scr")
                if "--settings" not in args:
                    args = ["--settings", settings] + args
                run = self.pack("--output", output, *args)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(len(run.stderr.strip().splitlines()), 1, run.stderr)
                self.assertEqual(sorted(os.listdir(self.out)), before)


if __name__ == "__main__":
    unittest.main()
