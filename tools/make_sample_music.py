#!/usr/bin/env python3
"""Writes the sample saver's music: a short, quiet tune of soft sine tones,
as a 16-bit mono WAV file. Usage: make_sample_music.py OUT.wav"""

import math
import struct
import sys
import wave

RATE = 22050
# (semitones above A4, beats): a calm phrase in C major, played twice.
PHRASE = [(3, 1), (7, 1), (10, 1), (7, 1), (5, 2), (3, 2), (2, 1), (5, 1), (8, 1), (5, 1), (3, 4)]
BEAT = 0.42


def tone(semitones, seconds):
    frequency = 440.0 * 2 ** (semitones / 12)
    count = int(RATE * seconds)
    for i in range(count):
        t = i / RATE
        envelope = min(1.0, t / 0.02) * math.exp(-2.2 * t)  # a soft attack, a bell-like fade
        value = math.sin(2 * math.pi * frequency * t) + 0.3 * math.sin(4 * math.pi * frequency * t)
        yield int(9000 * envelope * value)


def main():
    samples = []
    for _ in range(2):
        for semitones, beats in PHRASE:
            samples.extend(tone(semitones, beats * BEAT))
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack(f"<{len(samples)}h", *samples))


if __name__ == "__main__":
    main()
