"""Runs the Python examples on files that the built programs write in a
temporary folder. Exits 77 (skipped) where NumPy or Matplotlib is missing.

    python_examples_test.py real-fft|plot BIN_FOLDER EXAMPLES_FOLDER

real-fft: examples/real_fft.py passes for the tables of each radix at two
lengths, and fails (status 1) when one line of a twiddle table has the wrong
sign, so its check has teeth.
plot: examples/plot_signal.py finds the peaks of a MONOSIG signal at the
bins asked for, largest first, and writes a PNG of the size it states.
"""
import os
import re
import subprocess
import sys
import tempfile

SKIPPED = 77
try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy  # noqa: F401  (the examples need it)
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(SKIPPED)

mode = sys.argv[1]
bin_folder, examples = (os.path.abspath(folder) for folder in sys.argv[2:4])
failures = []


def run_program(program, replies, folder):
    result = subprocess.run([os.path.join(bin_folder, program)], input=replies.encode(), cwd=folder,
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
        # One sine twiddle of the wrong sign spoils the spectrum: line 5,
        # sin(4 x 2 pi/M) in radix 2 and sin(3 pi/4) in radix 4.
        flip_sign(os.path.join(folder, "sin"), 5)
        result = run_example("real_fft.py", [radix, *tables], folder)
        expect(result.returncode == 1, f"radix {radix}: a wrong sign in the sine table gave status {result.returncode}")


def check_plot(folder):
    bins = [37, 100, 300]  # amplitudes 1, 0.5, 0.25: largest first
    run_program("MONOSIG", "signal.dat\n1024 4\ns 1 37\nc 0.5 100\ns 0.25 300\nr 0.05\n", folder)
    result = run_example("plot_signal.py", ["signal.dat", "--png", "plot.png", "--size", "640x400"], folder)
    expect(result.returncode == 0, f"status {result.returncode}")
    found = [int(k) for k in re.findall(r"bin (\d+)", result.stdout)]
    expect(found == bins, f"peaks at {found}, not {bins}")
    expect("plot.png: 640x400 pixels" in result.stdout, "the size is not stated")
    image = plt.imread(os.path.join(folder, "plot.png"))
    expect(image.shape[:2] == (400, 640), f"the image is {image.shape[1]}x{image.shape[0]} pixels")


with tempfile.TemporaryDirectory() as work:
    {"real-fft": check_real_fft, "plot": check_plot}[mode](work)
sys.exit(1 if failures else 0)
