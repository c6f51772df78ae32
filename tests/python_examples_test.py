"""Runs the Python examples on files that the built programs write in a
temporary folder. Exits 77 (skipped) where NumPy or Matplotlib is missing.

    python_examples_test.py real-fft|plot BIN_FOLDER EXAMPLES_FOLDER

real-fft: examples/real_fft.py passes for the tables of each radix at two
lengths, and fails (status 1) when one line of a twiddle table has the wrong
sign, so its check has teeth.
plot: examples/plot_signal.py prints the peaks of MONOSIG signals above its
threshold at their bins and levels in dBFS, largest first, with and without a
window and from a text table or a .npy file; labels its dB axis, its grid and
its peaks, shows the first samples of a long signal, and prints for the
README's example what the README shows.
"""
import contextlib
import io
import os
import re
import runpy
import subprocess
import sys
import tempfile

SKIPPED = 77
try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(SKIPPED)

mode = sys.argv[1]
bin_folder, examples = (os.path.abspath(folder) for folder in sys.argv[2:4])
failures = []


def run_program(program, replies, folder, options=()):
    result = subprocess.run([os.path.join(bin_folder, program), *options], input=replies.encode(), cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    assert result.returncode == 0, f"{program}: status {result.returncode}: {result.stderr.decode()}"


def run_example(script, arguments, folder):
    result = subprocess.run([sys.executable, os.path.join(examples, script), *arguments], cwd=folder,
                            capture_output=True, text=True)
    print(f"{script} {' '.join(arguments)}: status {result.returncode}\n{result.stdout}{result.stderr}", end="")
    return result


def expect(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED:", text)


# The forward and the inverse program of each radix, and their lengths.
PROGRAMS = {"2": ("BINTAB", "BINRTAB", (1024, 8192)), "4": ("QUADTAB", "QUADRTAB", (128, 8192))}


def flip_sign(path, line):
    """Turns the sign of the value on one line (counted from 1) of a table."""
    with open(path, "rb") as table:
        lines = table.read().split(b"\r\n")
    value = lines[line - 1]
    lines[line - 1] = (b"-" if value.startswith(b" ") else b" ") + value[1:]
    with open(path, "wb") as table:
        table.write(b"\r\n".join(lines))


def check_real_fft(folder):
    for radix, (forward, inverse, lengths) in PROGRAMS.items():
        for n in lengths:
            run_program(forward, f"{n}\ncos sin hcos hsin\n", folder)
            run_program(inverse, f"{n}\ncos sin ccos csin\n", folder)
            tables = ["cos", "sin", "hcos", "hsin", "ccos", "csin"]
            result = run_example("real_fft.py", [radix, *tables], folder)
            errors = [float(e) for e in re.findall(r"(\d\.\d+e[-+]\d+) of the largest", result.stdout)]
            expect(result.returncode == 0 and len(errors) == 2 and max(errors) <= 1e-12,
                   f"radix {radix}, N = {n}: status {result.returncode}, errors {errors}")
        # The same tables as NumPy files give the same spectrum.
        n = lengths[0]
        npy = [name + ".npy" for name in tables]
        run_program(forward, f"{n}\n{npy[0]} {npy[1]} {npy[2]} {npy[3]}\n", folder, ["--format=npy"])
        run_program(inverse, f"{n}\n{npy[0]} {npy[1]} {npy[4]} {npy[5]}\n", folder, ["--format=npy"])
        result = run_example("real_fft.py", [radix, *npy], folder)
        expect(result.returncode == 0, f"radix {radix}, N = {n}, .npy tables: status {result.returncode}")
        # One sine twiddle of the wrong sign spoils the spectrum: line 5,
        # sin(4 x 2 pi/M) in radix 2 and sin(3 pi/4) in radix 4.
        flip_sign(os.path.join(folder, "sin"), 5)
        result = run_example("real_fft.py", [radix, *tables], folder)
        expect(result.returncode == 1, f"radix {radix}: a wrong sign in the sine table gave status {result.returncode}")


# The signals of the plot's cases, as MONOSIG's replies after the file name.
THREE_TONES = "1024 4\ns 1 37\nc 0.5 100\ns 0.25 300\nr 0.05\n"  # amplitudes 1, 0.5, 0.25
PURE_TONE = "1024 1\ns 1 279\n"
HALF_BIN = "4096 3\ns 1 100\nc 0.5 333.5\nr 0.01\n"  # a tone midway between bins 333 and 334

# Signal, options, the peaks printed (bin, dBFS), all of them and largest
# first. An amplitude-1 sine reads 0 dBFS with either window; the tone at
# 333.5 reads 1.42 dB low with the Hann window (its loss midway between two
# bins), 3.92 dB low with none, where its leakage and the noise add up to
# peaks 30 bins away.
PLOT_CASES = [
    (THREE_TONES, [], [(37, 0.0), (100, -6.02), (300, -12.04)]),
    (THREE_TONES, ["--window", "none"], [(37, 0.0), (100, -6.02), (300, -12.04)]),
    (THREE_TONES, ["--threshold", "-9"], [(37, 0.0), (100, -6.02)]),
    (PURE_TONE, [], [(279, 0.0)]),
    (PURE_TONE, ["--window", "none"], [(279, 0.0)]),
    (HALF_BIN, ["--threshold", "-60"], [(100, 0.0), (334, -7.44)]),
    (HALF_BIN, ["--window", "none"], [(100, 0.0), (334, -9.94), (365, -45.3)]),
]
LEVEL_TOLERANCE = 0.1  # dB


def printed_peaks(stdout):
    return [(int(k), float(db)) for k, db in re.findall(r"bin (\d+) \((-?\d+\.\d) dBFS\)", stdout)]


def expect_peaks(found, wanted, text):
    same = len(found) == len(wanted) and all(
        k == j and abs(db - level) <= LEVEL_TOLERANCE for (k, db), (j, level) in zip(found, wanted))
    expect(same, f"{text}: peaks {found}, not {wanted}")


def write_npy(values, path):
    """NumPy's format under a name without its suffix, so that only the
    content tells it."""
    with open(path, "wb") as file:
        numpy.save(file, values)


def plot_in_process(arguments):
    """Runs the plot's main in this process, which loads Matplotlib once for
    every case: its figure and what it printed."""
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        figure = runpy.run_path(os.path.join(examples, "plot_signal.py"))["main"](arguments)
    plt.close(figure)
    print(f"plot_signal.py {' '.join(arguments)}\n{printed.getvalue()}", end="")
    return figure, printed.getvalue()


def check_plot_cases(folder):
    signal, npy, png = (os.path.join(folder, name) for name in ("signal.dat", "signal.samples", "plot.png"))
    for replies, options, wanted in PLOT_CASES:
        run_program("MONOSIG", "signal.dat\n" + replies, folder)
        _, printed = plot_in_process([signal, "--png", png, *options])
        expect_peaks(printed_peaks(printed), wanted, f"{replies!r} {options}")
    run_program("MONOSIG", "signal.dat\n" + THREE_TONES, folder)
    write_npy(numpy.loadtxt(signal), npy)
    _, printed = plot_in_process([npy, "--png", png])
    expect_peaks(printed_peaks(printed), PLOT_CASES[0][2], "a .npy file")


def check_plot_figure(folder):
    """The labels and the grid of the figure, its sample view of a long
    signal, and the size of its PNG."""
    run_program("MONOSIG", "signal.dat\n" + HALF_BIN, folder)
    signal, png = (os.path.join(folder, name) for name in ("signal.dat", "plot.png"))
    for options, shown in (([], 256), (["--samples", "all"], 4096), (["--samples", "100"], 100)):
        figure, _ = plot_in_process([signal, "--png", png, "--size", "640x400", "--threshold", "-60", *options])
        samples, spectrum = figure.axes
        count = len(samples.lines[0].get_xdata())
        expect(count == shown, f"{options}: {count} samples shown, not {shown}")
        expect(spectrum.get_ylabel() == "dB re full scale" and "0 dBFS: a sine of amplitude 1" in spectrum.get_title(),
               f"the dB axis reads {spectrum.get_ylabel()!r} under {spectrum.get_title()!r}")
        expect(all(any(line.get_visible() for line in axis.get_xgridlines() + axis.get_ygridlines())
                   for axis in (samples, spectrum)), "no grid")
        labels = [text.get_text() for text in spectrum.texts]
        expect(labels == ["bin 100: 0.0 dB", "bin 334: -7.4 dB"], f"the peaks are labelled {labels}")
    image = plt.imread(png)
    expect(image.shape[:2] == (400, 640), f"the image is {image.shape[1]}x{image.shape[0]} pixels")


def readme_plot_example():
    """The README's commands that plot a signal, and the output it shows."""
    with open(os.path.join(examples, os.pardir, "README.md")) as readme:
        blocks = re.findall(r"```sh\n(.*?)```\n\n```\n(.*?)```", readme.read(), re.S)
    return next((commands, output) for commands, output in blocks if "plot_signal.py" in commands)


def check_readme_plot(folder):
    """The README's example prints the peaks and levels that it shows."""
    commands, output = readme_plot_example()
    commands = commands.replace("../build/programs/bin/", bin_folder + "/")
    commands = commands.replace("/usr/bin/python3 ../examples/", f"{sys.executable} {examples}/")
    result = subprocess.run(["sh", "-e", "-c", commands], cwd=folder, capture_output=True, text=True)
    print(f"the README's plot: status {result.returncode}\n{result.stdout}{result.stderr}", end="")
    expect(result.returncode == 0, f"the README's plot: status {result.returncode}")
    expect(result.stdout.splitlines()[0] == output.splitlines()[0], "the README's plot states another size")
    expect_peaks(printed_peaks(result.stdout), printed_peaks(output), "the README's plot")


def check_plot(folder):
    check_plot_cases(folder)
    check_plot_figure(folder)
    check_readme_plot(folder)


with tempfile.TemporaryDirectory() as work:
    {"real-fft": check_real_fft, "plot": check_plot}[mode](work)
sys.exit(1 if failures else 0)
