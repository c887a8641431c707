#!/usr/bin/python3
"""The program a user would write instead of brimlock-scan, for comparison: the
recording high-passed by the same biquad, cross-correlated by overlap-add FFT with the
reference's first N samples, divided by the running power of each N-sample span and the
reference's power, and reported as events where the similarity passes the threshold.

    scan_numpy.py REFERENCE.wav RECORDING.wav [THRESHOLD_PERCENT] [DIGIT] [LOW_HZ]

Both files are 16-bit mono PCM at the same rate (the comparison script makes them so).
Prints the number of events found.
"""
import sys

import numpy as np
from scipy import signal
from scipy.io import wavfile


def high_pass(values, rate, corner):
    # The detector's biquad: bilinear Butterworth, direct form I, zero state.
    w = np.tan(np.pi * corner / rate)
    k = 1.0 / (1.0 + np.sqrt(2.0) * w + w * w)
    b = np.array([k, -2.0 * k, k])
    a = np.array([1.0, 2.0 * (w * w - 1.0) * k, (1.0 - np.sqrt(2.0) * w + w * w) * k])
    return signal.lfilter(b, a, values)


def main():
    reference_path, recording_path = sys.argv[1], sys.argv[2]
    threshold = float(sys.argv[3]) / 100.0 if len(sys.argv) > 3 else 0.65
    digit = int(sys.argv[4]) if len(sys.argv) > 4 else 12
    corner = float(sys.argv[5]) if len(sys.argv) > 5 else 75.0
    n = 1 << digit

    rate, reference = wavfile.read(reference_path)
    rate2, recording = wavfile.read(recording_path)
    assert rate == rate2, "both files at the detection rate"
    s = high_pass(reference.astype(np.float64) / 32768.0, rate, corner)[:n]
    x = high_pass(recording.astype(np.float64) / 32768.0, rate, corner)
    energy = np.dot(s, s)

    # sum_t x[k+t] s[t] for every k: overlap-add correlation with the reversed reference.
    correlation = signal.oaconvolve(x, s[::-1], mode="valid")
    squares = x * x
    running = np.cumsum(np.concatenate(([0.0], squares)))
    power = running[n:] - running[:-n]
    power = power[: len(correlation)]
    floor = 0.0025 * n
    with np.errstate(divide="ignore", invalid="ignore"):
        similarity = np.where(power > floor, np.abs(correlation) / np.sqrt(energy * power), 0.0)
    above = similarity > threshold
    events = int(np.count_nonzero(above[1:] & ~above[:-1]) + (1 if above.size and above[0] else 0))
    print(events)


if __name__ == "__main__":
    main()
