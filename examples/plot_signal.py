#!/usr/bin/env python3
"""Plots a signal file of MONOSIG or DUOSIG (or any table file, or a NumPy
.npy file) above its magnitude spectrum in dBFS over the bin, and prints the
bins and levels of its largest peaks.

    plot_signal.py FILE [--png OUT.png] [--size WIDTHxHEIGHT] [--window hann|none]
                   [--peaks COUNT] [--threshold DB] [--samples COUNT|all]

FILE is a text table (one value a line) or, where it starts with NumPy's
magic bytes, a .npy file of one dimension. The spectrum is numpy.fft.rfft of
the values times the window (a periodic Hann window unless --window none),
divided by the window's coherent gain, so that a sine of amplitude 1 at a bin
reads 0 dBFS with either window. A peak is a bin above its lower neighbour
and not below its upper one; the COUNT largest (3 unless given) at or above
DB (-100 dBFS unless given) are labelled with their bins and printed, largest
first. The sample view shows the first COUNT samples (256 unless given, all
with --samples all). The PNG (spectrum.png unless named) is WIDTH x HEIGHT
pixels, 800x500 unless given.
"""
import argparse

import matplotlib
matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy as np

DPI = 100
NPY_MAGIC = b"\x93NUMPY"
FLOOR_DB = -400.0  # where an empty bin is drawn, below any rounding noise
BELOW_THRESHOLD_SHOWN = 20.0  # dB of the spectrum drawn under the threshold
WINDOWS = ("hann", "none")


def pixels(text):
    width, height = (int(part) for part in text.lower().split("x"))
    return width, height


def sample_count(text):
    if text == "all":
        return None
    if not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is neither a count of samples nor all")
    return int(text)


def read_values(path):
    """The values of a .npy file (told by its magic bytes, whatever its
    name) or of a text table."""
    with open(path, "rb") as file:
        is_npy = file.read(len(NPY_MAGIC)) == NPY_MAGIC
    values = np.load(path) if is_npy else np.loadtxt(path, ndmin=1)
    if values.ndim != 1:
        raise SystemExit(f"{path}: {values.ndim} dimensions, not one")
    return values.astype(float)


def window(name, n):
    """The periodic Hann window, whose zeros at two bins from a tone on a bin
    keep its leakage in three bins, or none."""
    if name == "none":
        return np.ones(n)
    return 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / n)


def spectrum_dbfs(samples, weights):
    """The single-sided amplitude spectrum in dB relative to an amplitude of 1:
    the bins are divided by half the window's sum (its coherent gain, N/2 for
    no window), bins 0 and N/2, which have no mirror image, by all of it."""
    amplitudes = np.abs(np.fft.rfft(samples * weights)) * 2 / weights.sum()
    amplitudes[0] /= 2
    if len(samples) % 2 == 0:
        amplitudes[-1] /= 2
    with np.errstate(divide="ignore"):
        return np.maximum(20 * np.log10(amplitudes), FLOOR_DB)


def largest_peaks(decibels, count, threshold):
    """The peaks at or above the threshold, largest first; the first bin of
    a flat top (two equal bins of a tone midway between them) is its peak."""
    padded = np.concatenate(([-np.inf], decibels, [-np.inf]))
    middle = padded[1:-1]
    peaks = np.flatnonzero((middle > padded[:-2]) & (middle >= padded[2:]) & (middle >= threshold))
    return peaks[np.argsort(-decibels[peaks], kind="stable")][:count]


def level(decibels):
    """One decimal, with no minus sign on a level that rounds to 0."""
    return f"{round(decibels, 1) + 0.0:.1f}"


def draw_samples(axes, name, samples, count):
    shown = samples[:count]
    axes.plot(shown, linewidth=0.8)
    which = "all" if len(shown) == len(samples) else f"the first {len(shown)} of"
    axes.set_title(f"{name}: {which} {len(samples)} values")
    axes.set_xlabel("sample")
    axes.set_xlim(0, max(len(shown) - 1, 1))
    axes.grid(True, alpha=0.4)


def draw_spectrum(axes, decibels, peaks, window_name, threshold):
    axes.plot(decibels, linewidth=0.8)
    axes.plot(peaks, decibels[peaks], "o", fillstyle="none")
    for k in peaks:
        axes.annotate(f"bin {k}: {level(decibels[k])} dB", (k, decibels[k]), textcoords="offset points",
                      xytext=(5, 0), va="center", fontsize="small",
                      bbox={"boxstyle": "square,pad=0.1", "facecolor": "white", "edgecolor": "none", "alpha": 0.7})
    axes.axhline(threshold, linestyle="--", linewidth=0.8, color="gray")
    top = max(decibels.max(), 0.0)
    axes.set_ylim(threshold - BELOW_THRESHOLD_SHOWN, top + 0.1 * (top - threshold + BELOW_THRESHOLD_SHOWN))
    axes.set_xlim(0, len(decibels) - 1)
    shape = "Hann window" if window_name == "hann" else "no window"
    axes.set_title(f"spectrum, {shape}; 0 dBFS: a sine of amplitude 1", fontsize="medium")
    axes.set_xlabel("bin")
    axes.set_ylabel("dB re full scale")
    axes.grid(True, alpha=0.4)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--png", default="spectrum.png", metavar="OUT.png")
    parser.add_argument("--size", type=pixels, default=(800, 500), metavar="WIDTHxHEIGHT",
                        help="in pixels")
    parser.add_argument("--window", choices=WINDOWS, default="hann")
    parser.add_argument("--peaks", type=int, default=3, metavar="COUNT", help="how many peaks to label")
    parser.add_argument("--threshold", type=float, default=-100.0, metavar="DB",
                        help="the lowest peak labelled, in dBFS")
    parser.add_argument("--samples", type=sample_count, default=256, metavar="COUNT|all",
                        help="how many samples to show")
    arguments = parser.parse_args(argv)

    samples = read_values(arguments.file)
    decibels = spectrum_dbfs(samples, window(arguments.window, len(samples)))
    peaks = largest_peaks(decibels, arguments.peaks, arguments.threshold)

    width, height = arguments.size
    figure, (top, bottom) = plt.subplots(2, 1, figsize=(width / DPI, height / DPI), dpi=DPI)
    draw_samples(top, arguments.file, samples, arguments.samples)
    draw_spectrum(bottom, decibels, peaks, arguments.window, arguments.threshold)
    figure.tight_layout()
    figure.savefig(arguments.png, dpi=DPI)

    print(f"{arguments.png}: {width}x{height} pixels")
    listed = ", ".join(f"bin {k} ({level(decibels[k])} dBFS)" for k in peaks) or "none"
    print(f"largest peaks at or above {arguments.threshold:g} dBFS: {listed}")
    return figure


if __name__ == "__main__":
    main()
