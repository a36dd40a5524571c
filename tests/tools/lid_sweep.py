#!/usr/bin/env python3
"""Mesh and solve a unit box under corrugated and ridged lids at a range of grid sizes.

    lid_sweep.py PROGRAM [--lids NAME...] [--ngrid 4 12] [--order 1] [-j 3]

Each run is unattended (switch S) in a scratch folder. It solves Laplace's equation with the
linear solution u = x + 2y + 3z fixed on every side, so a sound mesh reproduces u to rounding, and
reports the volume, which must match the lid's exact mean height. A line per run gives the volume's
relative error, the misfit of u, the node count and the seconds; a run that did not finish gives
the last message it left.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from cmath import exp
from math import cos, pi, sin
from pathlib import Path


def mean_sin(k, shift):
    """The mean of sin(kπ(t + shift)) for t over [0, 1]."""
    return (cos(k * pi * shift) - cos(k * pi * (1 + shift))) / (k * pi)


def mean_cos(k, shift):
    """The mean of cos(kπ(t + shift)) for t over [0, 1]."""
    return (sin(k * pi * (1 + shift)) - sin(k * pi * shift)) / (k * pi)


def mean_wave(a, b, phase):
    """The mean of sin(ax + by + phase) over the unit square."""
    return (exp(1j * phase) * (exp(1j * a) - 1) / (1j * a) * (exp(1j * b) - 1) / (1j * b)).imag


# name: (lid height over the unit square, its exact volume, its steepest slope)
LIDS = {
    "egg5":    ("1 + 0.8*sin(5*pi*x)*sin(5*pi*y)", 1 + 0.8 * (2 / (5 * pi)) ** 2, 0.8 * 5 * pi),
    "egg4":    ("1 + 0.7*sin(4*pi*x)*sin(4*pi*y)", 1.0, 0.7 * 4 * pi),
    "ridge6":  ("1 + 0.6*cos(6*pi*x)", 1.0, 0.6 * 6 * pi),
    # Fresh ones, used by no test.
    "ridge8":  ("1 + 0.5*sin(8*pi*y)", 1.0, 0.5 * 8 * pi),
    "slant6":  ("1 + 0.45*sin(6*pi*(x+y))", 1.0, 0.45 * 6 * pi * 2 ** 0.5),
    "egg53":   ("1 + 0.75*sin(5*pi*x)*cos(3*pi*y)", 1.0, 0.75 * 5 * pi),
    "egg7":    ("1 + 0.55*sin(7*pi*x)*sin(7*pi*y)", 1 + 0.55 * (2 / (7 * pi)) ** 2, 0.55 * 7 * pi),
    # As egg5, but level across the walls, so that it meets them square.
    "eggcos5": ("1 + 0.8*cos(5*pi*x)*cos(5*pi*y)", 1.0, 0.8 * 5 * pi),
    "gentle3": ("1 + 0.3*sin(3*pi*x)*sin(3*pi*y)", 1 + 0.3 * (2 / (3 * pi)) ** 2, 0.3 * 3 * pi),
    # Cut by the walls off their crests and troughs, so that the rims rise and fall and the lids
    # meet the walls steeply part of the way along them.
    "off5":    ("1 + 0.8*sin(5*pi*(x+0.13))*sin(5*pi*(y+0.21))",
                1 + 0.8 * mean_sin(5, 0.13) * mean_sin(5, 0.21), 0.8 * 5 * pi),
    "off4":    ("1 + 0.7*sin(4*pi*(x+0.37))*sin(4*pi*(y+0.08))",
                1 + 0.7 * mean_sin(4, 0.37) * mean_sin(4, 0.08), 0.7 * 4 * pi),
    "offmix":  ("1 + 0.75*cos(5*pi*(x+0.31))*sin(3*pi*(y+0.17))",
                1 + 0.75 * mean_cos(5, 0.31) * mean_sin(3, 0.17), 0.75 * 5 * pi),
    "offegg6": ("1 + 0.65*sin(6*pi*(x+0.41))*cos(6*pi*(y+0.07))",
                1 + 0.65 * mean_sin(6, 0.41) * mean_cos(6, 0.07), 0.65 * 6 * pi),
    "offslant": ("1 + 0.5*sin(6*pi*x + 4*pi*y + 1.9)",
                 1 + 0.5 * mean_wave(6 * pi, 4 * pi, 1.9), 0.5 * pi * (36 + 16) ** 0.5),
    "offridge": ("1 + 0.6*cos(6*pi*(x+0.09))", 1 + 0.6 * mean_cos(6, 0.09), 0.6 * 6 * pi),
    # Gentler than the steep lids above, whose cells are the plane's lifted onto them.
    "ridge3":  ("1 + 0.3*cos(6*pi*x)", 1.0, 0.3 * 6 * pi),
    "ridge3y": ("1 + 0.25*cos(6*pi*y)", 1.0, 0.25 * 6 * pi),
    "ridge4":  ("1 + 0.4*cos(4*pi*x)", 1.0, 0.4 * 4 * pi),
    "wide2":   ("1 + 0.8*cos(2*pi*x)", 1.0, 0.8 * 2 * pi),
    # Hardly steeper than 3: it slopes less than 3 over most of its wave.
    "wide1":   ("1 + 0.5*cos(2*pi*x)", 1.0, 0.5 * 2 * pi),
    "fine8":   ("1 + 0.15*cos(8*pi*x)", 1.0, 0.15 * 8 * pi),
    "slant4":  ("1 + 0.3*sin(4*pi*(x+y))", 1.0, 0.3 * 4 * pi * 2 ** 0.5),
    "egg4g":   ("1 + 0.35*sin(4*pi*x)*sin(4*pi*y)", 1.0, 0.35 * 4 * pi),
    "egg3g":   ("1 + 0.5*sin(3*pi*x)*cos(3*pi*y)", 1.0, 0.5 * 3 * pi),
    "offg5":   ("1 + 0.2*cos(5*pi*(x+0.13))", 1 + 0.2 * mean_cos(5, 0.13), 0.2 * 5 * pi),
    "lowegg2": ("1 + 0.05*sin(2*pi*x)*sin(2*pi*y)", 1.0, 0.05 * 2 * pi),
    # Unlike wavelengths across and along, shifted off the walls by a phase.
    "offwave": ("1 + 0.6*sin(5*pi*x+0.7)*cos(4*pi*(y-0.23))",
                1 + 0.6 * mean_sin(5, 0.7 / (5 * pi)) * mean_cos(4, -0.23), 0.6 * 5 * pi),
    "off63":   ("1 + 0.68*sin(6*pi*(x+0.11))*sin(3*pi*(y+0.29))",
                1 + 0.68 * mean_sin(6, 0.11) * mean_sin(3, 0.29), 0.68 * 6 * pi),
}

SCRIPT = """TITLE 'Lid {name} at ngrid {ngrid}'
COORDINATES cartesian3
SELECT ngrid = {ngrid} order = {order}
VARIABLES u
DEFINITIONS exact = x + 2*y + 3*z
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = {lid}
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = exact
  SURFACE 'top' VALUE(u) = exact
  REGION 1
    START(0,0) VALUE(u) = exact LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT integral(1) AS 'volume'
    REPORT sqrt(integral((u-exact)^2)) AS 'misfit'
END
"""


def text_of(path):
    return path.read_text(errors="replace") if path.exists() else ""


def last_words(folder, stem):
    """The last message of a run that did not finish, from its error stream or its log."""
    for text in (text_of(folder / "stderr"), text_of(folder / f"{stem}.log")):
        lines = [line.strip() for line in text.splitlines() if line.strip()]
        if lines:
            return " ".join(lines[-3:])[-160:]
    return "no message"


def sweep_one(program, name, ngrid, order, timeout):
    lid, volume, _ = LIDS[name]
    stem = f"{name}_{ngrid}"
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        (folder / f"{stem}.pde").write_text(SCRIPT.format(name=name, ngrid=ngrid, order=order,
                                                          lid=lid))
        hidden = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
        env = {k: v for k, v in os.environ.items() if k not in hidden} | {"HOME": str(folder)}
        start = time.monotonic()
        with open(folder / "stderr", "w") as errors:
            try:
                status = subprocess.run([program, "-S", f"{stem}.pde"], cwd=folder, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=errors, timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                status = None
        seconds = time.monotonic() - start
        found = dict(re.findall(r"^ (\w+)=\s+(\S+)", text_of(folder / "results.txt"), re.M))
        nodes = (re.findall(r"Nodes=(\d+)", text_of(folder / f"{stem}.log")) or ["0"])[-1]
        done = status == 0 and "--DONE--" in text_of(folder / f"{stem}.log") and found
        if not done:
            why = "timed out" if status is None else last_words(folder, stem)
            return name, ngrid, False, f"FAIL {seconds:6.1f} s  {why}"
        error = float(found["volume"]) / volume - 1
        misfit = float(found["misfit"])
        good = abs(error) <= 0.002 and misfit <= 1e-6
        verdict = "ok  " if good else "POOR"
        return name, ngrid, good, (f"{verdict} {seconds:6.1f} s  volume {error:+.2e}  "
                                   f"misfit {misfit:.1e}  {nodes:>7} nodes")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", type=Path)
    parser.add_argument("--lids", nargs="+", default=list(LIDS), choices=list(LIDS))
    parser.add_argument("--ngrid", type=int, nargs=2, default=[4, 12], metavar=("FROM", "TO"))
    parser.add_argument("--order", type=int, default=1)
    parser.add_argument("-j", "--jobs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=300, help="seconds for one run")
    options = parser.parse_args()
    program = options.program.resolve()
    if not program.is_file():
        sys.exit(f"no program at {options.program}")
    cases = [(name, ngrid) for name in options.lids
             for ngrid in range(options.ngrid[0], options.ngrid[1] + 1)]
    with ThreadPoolExecutor(options.jobs) as pool:
        outcomes = list(pool.map(lambda case: sweep_one(program, *case, options.order,
                                                        options.timeout), cases))
    for name, ngrid, _, line in outcomes:
        lid, _, slope = LIDS[name]
        print(f"{name:8} slope {slope:4.1f} ngrid {ngrid:2}  {line}", flush=True)
    passed = sum(good for _, _, good, _ in outcomes)
    print(f"{passed} of {len(outcomes)} meshed and solved to within 0.2% and 1e-6")
    return 0 if passed == len(outcomes) else 1


if __name__ == "__main__":
    sys.exit(main())
