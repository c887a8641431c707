#!/usr/bin/env python3
"""Writes the Slurm test's archive into DIR: ref.wav (0.3 s of noise smoothed over 8
samples, as the program tests use) and rec00.wav ... rec11.wav, 3 s each of quiet noise,
8000 Hz 16-bit mono, with the reference mixed in at the times of PLAN (none in some).
Prints the names of the recordings that hold the reference, one a line."""
import os
import random
import struct
import sys
import wave

RATE = 8000
# Recording number -> where the reference starts in it (seconds).
PLAN = {
    0: [0.5],
    1: [],
    2: [1.2],
    3: [0.3, 1.4],
    4: [],
    5: [0.8],
    6: [],
    7: [1.0],
    8: [],
    9: [0.2],
    10: [1.5],
    11: [0.6],
}


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(
            b"".join(struct.pack("<h", max(-32767, min(32767, round(s * 32767)))) for s in samples)
        )


def main():
    out = sys.argv[1]
    rng = random.Random(11)
    raw = [rng.uniform(-1.0, 1.0) for _ in range(2400 + 7)]
    reference = [0.25 * sum(raw[i : i + 8]) for i in range(2400)]
    write(os.path.join(out, "ref.wav"), reference)
    for number, starts in PLAN.items():
        noise = random.Random(100 + number)
        samples = [noise.uniform(-0.02, 0.02) for _ in range(3 * RATE)]
        for t in starts:
            first = int(t * RATE)
            for i, x in enumerate(reference):
                samples[first + i] += 0.3 * x
        name = "rec%02d.wav" % number
        write(os.path.join(out, name), samples)
        if starts:
            print(name)


if __name__ == "__main__":
    main()
