#!/usr/bin/env python3
"""Plots a signal file of MONOSIG or DUOSIG (or any table file) and its
magnitude spectrum in dB over the bin, and prints the bins of its largest
peaks.

    plot_signal.py FILE [--png OUT.png] [--peaks COUNT] [--size WIDTHxHEIGHT]

The PNG (spectrum.png unless named) is WIDTH x HEIGHT pixels, 800x500
unless given. The spectrum is numpy.fft.rfft of the values as they are, with
no window, in dB relative to its largest bin; a peak is a bin above both its
neighbours, and the COUNT largest (3 unless given) are marked and printed,
largest first.
"""
import argparse

import matplotlib
matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy as np

DPI = 100


def pixels(text):
    width, height = (int(part) for part in text.lower().split("x"))
    return width, height


def largest_peaks(magnitudes, count):
    """The bins above both neighbours (bins 0 and N/2 have one), largest first."""
    padded = np.concatenate(([-np.inf], magnitudes, [-np.inf]))
    peaks = np.flatnonzero((padded[1:-1] > padded[:-2]) & (padded[1:-1] > padded[2:]))
    return peaks[np.argsort(-magnitudes[peaks], kind="stable")][:count]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--png", default="spectrum.png")
    parser.add_argument("--peaks", type=int, default=3)
    parser.add_argument("--size", type=pixels, default=(800, 500), help="WIDTHxHEIGHT in pixels")
    arguments = parser.parse_args()

    samples = np.loadtxt(arguments.file, ndmin=1)
    magnitudes = np.abs(np.fft.rfft(samples))
    floor = magnitudes.max() * 1e-15 if magnitudes.max() > 0 else 1.0
    decibels = 20 * np.log10(np.maximum(magnitudes, floor) / max(magnitudes.max(), floor))
    peaks = largest_peaks(magnitudes, arguments.peaks)

    width, height = arguments.size
    figure, (top, bottom) = plt.subplots(2, 1, figsize=(width / DPI, height / DPI), dpi=DPI)
    top.plot(samples, linewidth=0.8)
    top.set_title(f"{arguments.file}: {len(samples)} values")
    top.set_xlabel("sample")
    bottom.plot(decibels, linewidth=0.8)
    bottom.plot(peaks, decibels[peaks], "o", fillstyle="none")
    bottom.set_xlabel("bin")
    bottom.set_ylabel("dB")
    figure.tight_layout()
    figure.savefig(arguments.png, dpi=DPI)

    print(f"{arguments.png}: {width}x{height} pixels")
    print("largest peaks: " + ", ".join(f"bin {k} ({decibels[k]:.1f} dB)" for k in peaks))


if __name__ == "__main__":
    main()
