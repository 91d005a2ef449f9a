"""Background music during a real show: an MP3 (through the decoder
library), a WAV and an Ogg (through GStreamer) and a stream from a local
HTTP server, each track written to a PCM file of its own."""

import os
import shutil
import subprocess
import time
import unittest
import wave

from harness import UserEnvironment, Xvfb, copy_program, find_window, make_saver, press_key, start, stop_tree, wait
from test_server import TestServer, colour_page

RATE = 44100


def sine_wav(path, seconds, freq):
    """A stereo 16-bit sine."""
    import math
    import struct
    frames = int(RATE * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                               (int(8000 * math.sin(2 * math.pi * freq * i / RATE)) for i in range(frames))))
    return path


def make_fixtures(folder):
    """tone.wav, tone.mp3 (lame) and tone.ogg (GStreamer), one second each."""
    wav = sine_wav(os.path.join(folder, "tone.wav"), 1.0, 440)
    mp3 = os.path.join(folder, "tone.mp3")
    subprocess.run(["lame", "--quiet", wav, mp3], check=True, timeout=60)
    ogg = os.path.join(folder, "tone.ogg")
    subprocess.run(["gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=10", "samplesperbuffer=4410", "!",
                    f"audio/x-raw,rate={RATE},channels=2", "!", "audioconvert", "!", "vorbisenc", "!", "oggmux",
                    "!", "filesink", f"location={ogg}"], check=True, timeout=60)
    return wav, mp3, ogg


def seconds_of(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


class MusicTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb("800x600x24")
        cls.fixtures = UserEnvironment()
        cls.wav, cls.mp3, cls.ogg = make_fixtures(cls.fixtures.root)

    @classmethod
    def tearDownClass(cls):
        cls.fixtures.close()
        cls.x.close()

    def setUp(self):
        self.env = UserEnvironment(self.x.display)
        self.addCleanup(self.env.close)
        self.out = self.env.path("out")
        os.mkdir(self.out)
        self.env.env["WEBSAVER_AUDIO_OUTPUT"] = "file:" + self.out + "/"
        self.page = self.env.write("page.html", colour_page("#204080", "still page"))

    def settings(self, music, **values):
        base = dict(WebInterval=60, WebMaxInterval=10, WebShowStatus=0, PlayMusic=1, LoopMusic=0, RandomMusic=0)
        base.update(values)
        lines = ["[Set]"] + [f"{k}={v}" for k, v in base.items()]
        lines += ["[Web]", self.page.replace("=", "**") + "=1", "[Music]"]
        lines += [m.replace("=", "**") + "=1" for m in music]
        return "\r\n".join(lines) + "\r\n"

    def run_show(self, program):
        proc = start(self.env, program, "/s")
        self.addCleanup(stop_tree, proc)
        return proc

    def outputs(self):
        return sorted(os.listdir(self.out))

    def wait_for_outputs(self, count, timeout=40):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(self.outputs()) >= count:
                return self.outputs()
            time.sleep(0.1)
        self.fail(f"only {self.outputs()}")

    def assert_tracks(self, names, kinds):
        """Output files in play order: the player of each and a whole second of sound."""
        self.assertEqual([n.split("-", 1)[1] for n in names], [k + ".wav" for k in kinds])
        for name in names:
            self.assertAlmostEqual(seconds_of(os.path.join(self.out, name)), 1.0, delta=0.05, msg=name)

    def test_list_plays_in_order_once_then_ends(self):
        program = copy_program(self.env, "show.scr")
        self.env.write("show.002", self.settings([self.mp3, self.wav, self.ogg, self.env.path("missing.mp3")]))
        proc = self.run_show(program)
        names = self.wait_for_outputs(3)
        time.sleep(3)  # no loop: nothing follows the last track
        self.assertEqual(self.outputs(), names)
        self.assert_tracks(names, ["mp3", "media", "media"])
        self.assertIsNone(proc.poll())

    def test_list_loops(self):
        program = copy_program(self.env, "show.scr")
        self.env.write("show.002", self.settings([self.ogg, self.mp3], LoopMusic=1))
        self.run_show(program)
        names = self.wait_for_outputs(5)[:4]
        time.sleep(1.5)  # the fourth file is complete
        self.assert_tracks(names, ["media", "mp3", "media", "mp3"])

    def test_show_end_stops_the_music(self):
        program = copy_program(self.env, "show.scr")
        self.env.write("show.002", self.settings([self.mp3, self.wav], LoopMusic=1))
        proc = self.run_show(program)
        self.wait_for_outputs(2)
        window = find_window(self.env, "websaver show")
        self.assertIsNotNone(window)
        press_key(self.env, window, "Escape")
        # The players are stopped and released on the way out: no hang, no crash.
        self.assertEqual(wait(proc, timeout=20), 0, proc.errors)

    def test_mp3_through_media_player_when_chosen(self):
        program = copy_program(self.env, "show.scr")
        self.env.write("show.002", self.settings([self.mp3], MediaPlayerMp3=1))
        self.run_show(program)
        names = self.wait_for_outputs(1)
        time.sleep(2)
        self.assert_tracks(self.outputs(), ["media"])

    def test_saver_with_payload_plays_its_own_files(self):
        members = []
        for path in (self.mp3, self.ogg):
            with open(path, "rb") as f:
                members.append((os.path.basename(path), f.read()))
        settings = self.settings(["tone.mp3", "tone.ogg", "tone.mp3"])
        program = make_saver(self.env, "packed.scr", settings, members)
        self.run_show(program)
        names = self.wait_for_outputs(3)
        time.sleep(3)
        self.assertEqual(self.outputs(), names)
        self.assert_tracks(names, ["mp3", "media", "mp3"])

    def test_network_stream_then_local_file(self):
        server = TestServer()
        server.start()
        self.addCleanup(server.stop)
        with open(self.mp3, "rb") as f:
            server.page("/radio/tone.mp3", f.read(), content_type="audio/mpeg")
        program = copy_program(self.env, "show.scr")
        self.env.write("show.002", self.settings([server.url("/radio/tone.mp3"), self.mp3]))
        self.run_show(program)
        names = self.wait_for_outputs(2)
        time.sleep(2)
        self.assertGreaterEqual(server.count("/radio/tone.mp3", method="GET"), 1)
        self.assert_tracks(self.outputs(), ["media", "mp3"])


if __name__ == "__main__":
    unittest.main()
