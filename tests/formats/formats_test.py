"""Judges the program's files by independent tools: meshio, ncdump and ezdxf.

    formats_test.py build/morvane [Vtk | Netcdf | Dxf]
"""
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import ezdxf
import meshio
import numpy as np

PROGRAM = Path(sys.argv.pop(1)).resolve()

# Domains of measure 2 in two materials, with k = 1 below x = 1 and k = 3 above.
DOMAINS = {
    1: "boundaries region 1 start(0) line to (1) region 2 k = 3 start(1) line to (2)",
    2: """boundaries region 1 start(0,0) line to (2,0) to (2,1) to (0,1) to close
          region 2 k = 3 start(1,0) line to (2,0) to (2,1) to (1,1) to close""",
}
DOMAINS[3] = "extrusion z = 0, 1 " + DOMAINS[2]


class InScratchFolder(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.folder = Path(scratch.name)

    def start(self, *arguments):
        return subprocess.run([PROGRAM, "-S", *arguments], cwd=self.folder, text=True, timeout=600,
                              env=os.environ | {"HOME": str(self.folder)}, capture_output=True)

    def solve(self, script):
        (self.folder / "case.pde").write_text(script)
        run = self.start("case.pde")
        self.assertEqual(run.returncode, 0, run.stderr)


class Vtk(InScratchFolder):
    # VTK's midside nodes, in its order, by the vertices that they lie between.
    MIDSIDES = {"line3": [(0, 1)], "triangle6": [(0, 1), (1, 2), (2, 0)],
                "tetra10": [(0, 1), (1, 2), (2, 0), (0, 3), (1, 3), (2, 3)]}

    def check(self, name, dimension):
        mesh = meshio.read(self.folder / name)
        (block,) = mesh.cells
        points = mesh.points[:, :dimension].astype(float)
        corners = points[block.data]
        measures = np.linalg.det(corners[:, 1:dimension + 1] - corners[:, :1]) / math.factorial(dimension)
        self.assertGreater(measures.min(), 0)
        self.assertAlmostEqual(measures.sum(), 2, places=4)
        for k, (a, b) in enumerate(self.MIDSIDES.get(block.type, []), dimension + 1):
            np.testing.assert_allclose(corners[:, k], (corners[:, a] + corners[:, b]) / 2, atol=1e-5)
        np.testing.assert_allclose(mesh.point_data["u_+_x"].ravel(), 3 * points[:, 0], atol=1e-3)
        np.testing.assert_allclose(mesh.point_data["dx(u)"].ravel(), 2, atol=1e-3)
        wanted = np.where(corners[:, :, :1].mean(axis=1) > 1, 3, 1)
        self.assertTrue((mesh.point_data["k"].ravel()[block.data] == wanted).all())

    def test_every_basis(self):
        for dimension in DOMAINS:
            for order in 1, 2, 3:
                with self.subTest(dimension=dimension, order=order):
                    kinds = ["vtklin", "vtk"][:1 if order == 3 else 2]
                    exports = " ".join(f"{kind}(u + x, dx(u), k) file = '{kind}.vtk'" for kind in kinds)
                    self.solve(f"""coordinates cartesian{dimension}
                        select order = {order} ngrid = 4 regrid = off errlim = 1e-6
                        variables u definitions k = 1 equations u: u = 2*x
                        {DOMAINS[dimension]} plots {exports} end""")
                    for kind in kinds:
                        self.check(f"{kind}.vtk", dimension)


    def test_a_small_square_far_from_the_origin_keeps_its_cells(self):
        self.solve("""select ngrid = 4 regrid = off variables u equations u: del2(u) = 0
            boundaries region 1 start(1000,0) value(u) = x
            line to (1000.01,0) to (1000.01,0.01) to (1000,0.01) to close
            plots vtk(u) file = 'square.vtk' tecplot(u) file = 'square.dat' end""")
        # VTK declares single precision, which resolves about 6e-5 at 1000.
        for name, kind, tolerance in ("square.vtk", None, 1e-2), ("square.dat", "tecplot", 1e-9):
            with self.subTest(name):
                mesh = meshio.read(self.folder / name, file_format=kind)
                points = mesh.points[:, :2].astype(float)
                corners = points[mesh.cells[0].data]
                areas = np.linalg.det(corners[:, 1:3] - corners[:, :1]) / 2
                self.assertGreater(areas.min(), 0)
                self.assertAlmostEqual(areas.sum() / 1e-4, 1, delta=tolerance)
                np.testing.assert_allclose(mesh.point_data["u"].ravel(), points[:, 0], atol=1e-4)


class Netcdf(InScratchFolder):
    RING = """boundaries region 1 start(0,0) line to (4,0) to (4,2) to (0,2) to close
              start(0.5,0.5) line to (1.5,0.5) to (1.5,1.5) to (0.5,1.5) to close"""

    def dump(self):
        """The header, and each variable's values with None for the masked ones."""
        text = subprocess.check_output(["ncdump", self.folder / "case_01.cdf"], text=True)
        header, _, data = text.partition("data:")
        return header, {name.replace("\\", ""): [None if v == "_" else float(v) for v in re.findall(r"[^,\s]+", values)]
                        for name, values in re.findall(r"(\S+) =([^;]*);", data)}

    def assert_records(self, values, factors):
        wanted = [1e37 if (x, y) == (1, 1) else f * (x + 10 * y)
                  for f in factors for x in range(5) for y in range(3)]
        np.testing.assert_allclose([1e37 if v is None else v for v in values], wanted, atol=1e-4, rtol=1e-6)

    def test_stages_are_records_and_a_hole_is_masked(self):
        for select, kind in ("", "float"), ("cdfdouble = on stagegrid = on", "double"):
            with self.subTest(select):
                self.solve(f"""title 'Ring' select stages = 3 {select}
                    definitions f = stage*(x + 10*y) {self.RING}
                    plots cdf(f, -f/2, x, f + x) points = (5, 3) end""")
                header, data = self.dump()
                self.assertIn(f"{kind} f(Stage, X, Y)", header)
                # A name keeps its blanks; only what netCDF refuses is changed.
                self.assertIn(f"{kind} f\\ +\\ x(Stage, X, Y)", header)
                self.assertIn(f"{kind} _-f_2(Stage, X, Y)", header)
                self.assertRegex(header, r"f:valid_range = \S+, 72\.f? ;")
                self.assertRegex(header, rf"f:missing_value = 1\.e\+37{'f' * (kind == 'float')} ;")
                self.assertEqual((data["Stage"], data["X"]), ([1, 2, 3], [0, 1, 2, 3, 4]))
                self.assert_records(data["f"], [1, 2, 3])
                self.assert_records(data["_-f_2"], [-0.5, -1, -1.5])

    def test_columns_beyond_the_domain_hold_the_missing_value(self):
        # The box reaches 2 past each end of the ring: the outer columns at x = -2 and 6 must not
        # carry values from inside under their own coordinates.
        self.solve(f"""definitions f = x + 10*y {self.RING}
            plots cdf(f) zoom(-2, 0, 8, 2) points = (5, 3) end""")
        _, data = self.dump()
        self.assertEqual(data["X"], [-2, 0, 2, 4, 6])
        wanted = [1e37 if x in (-2, 6) else x + 10 * y for x in data["X"] for y in range(3)]
        np.testing.assert_allclose([1e37 if v is None else v for v in data["f"]], wanted, rtol=1e-6)

    def test_plot_times_are_records(self):
        self.solve(f"""variables u(threshold = 1) equations u: dt(u) = x + 10*y {self.RING}
            time 0 to 2 plots for t = 1, 2 cdf(u) points = (5, 3) end""")
        _, data = self.dump()
        self.assertEqual(data["T"], [1, 2])
        self.assert_records(data["u"], [1, 2])


class Dxf(InScratchFolder):
    def draw(self):
        """A 4 by 2 plate with a three-quarter disc on its top, a round and an elliptic hole."""
        document = ezdxf.new()
        document.layers.new("plate")
        space = document.modelspace()
        plate = {"layer": "plate", "lineweight": 35}
        space.add_line((0, 0), (4, 0), dxfattribs=plate)
        space.add_line((4, 2), (4, 0), dxfattribs=plate)
        space.add_lwpolyline([(0, 0, 0), (0, 2, 0), (1, 2, -math.tan(3 * math.pi / 8)), (2, 2, 0), (4, 2, 0)],
                             format="xyb", dxfattribs=plate)
        space.add_circle((1, 1), 0.25, dxfattribs=plate)
        space.add_ellipse((3, 1), (0, 0.5), 0.5, dxfattribs=plate)
        for words, place in (("value(u) = 1", (2, -0.05)), ("value(u) = 5", (1, 1.3))):
            space.add_text(words, dxfattribs={"layer": "plate", "height": 0.1, "insert": place})
        script = ["select errlim = 1e-4", "variables u", "equations u: del2(u) = 0", "plots",
                  "summary('') export file = 'results.txt'", "report integral(1) as 'area'",
                  "report val(u,2,0) as 'rim'", "report val(u,1.25,1) as 'hole'", "end"]
        space.add_mtext("\\P".join(script), dxfattribs={"insert": (0, -1)})
        document.saveas(self.folder / "case.dxf")

    def test_a_drawing_becomes_a_script_that_solves(self):
        self.draw()
        self.start("-D", "case.dxf")
        self.solve((self.folder / "case.pde").read_text())
        found = dict(re.findall(r"(\w+)=\s+(\S+)", (self.folder / "results.txt").read_text()))
        cap = 0.5 * (0.75 * math.pi + 0.5)
        self.assertAlmostEqual(float(found["area"]), 8 + cap - math.pi * (0.0625 + 0.125), places=3)
        self.assertAlmostEqual(float(found["rim"]), 1, places=3)
        self.assertAlmostEqual(float(found["hole"]), 5, places=3)

    def expect_shape(self, draw, area, centroid_x):
        document = ezdxf.new()
        draw(document.modelspace())
        script = ["plots", "summary('') export file = 'results.txt'", "report integral(1) as 'area'",
                  "report integral(x)/integral(1) as 'x'", "end"]
        document.modelspace().add_mtext("\\P".join(script))
        document.saveas(self.folder / "case.dxf")
        self.start("-D", "case.dxf")
        self.solve((self.folder / "case.pde").read_text())
        found = dict(re.findall(r"(\w+)=\s+(\S+)", (self.folder / "results.txt").read_text()))
        self.assertAlmostEqual(float(found["area"]), area, delta=2e-3)
        self.assertAlmostEqual(float(found["x"]), centroid_x, delta=2e-3)

    def test_pieces_that_nearly_meet_make_a_closed_path(self):
        def lines(space):
            for ends in ((0, 0), (2, 0)), ((2, 1), (2, 1e-5)), ((2, 1), (1e-4, 1e-4)):
                space.add_line(*ends)

        def line_and_arc(space):
            space.add_line((2, 1e-4), (4 - 1e-4, 0))
            space.add_arc((3, 0), 1, 0, 180)

        def two_arcs(space):
            space.add_arc((3, 0), 1, 0, 90)
            space.add_arc((3, 1e-4), 1, 90, 360)

        def one_arc(space):
            space.add_arc((3, 0), 1, 0, 359.995)

        for case in (lines, 1, 4 / 3), (line_and_arc, math.pi / 2, 3), (two_arcs, math.pi, 3), (one_arc, math.pi, 3):
            with self.subTest(case[0].__name__):
                self.expect_shape(*case)

    def test_mirrored_entities_lie_where_the_drawing_shows_them(self):
        mirrored = {"extrusion": (0, 0, -1)}
        half_disc = [(-3, -1, 1), (-3, 1, 0)]

        def arc(space):
            space.add_line((3, -1), (3, 1))
            space.add_arc((-3, 0), 1, -90, 90, dxfattribs=mirrored)

        def ellipse(space):
            space.add_line((3, -1), (3, 1))
            space.add_ellipse((3, 0), (0, -1), 1, 0, math.pi, dxfattribs=mirrored)

        def light_polyline(space):
            space.add_lwpolyline(half_disc, format="xyb", close=True, dxfattribs=mirrored)

        def polyline(space):
            space.add_polyline2d(half_disc, format="xyb", close=True, dxfattribs=mirrored)

        for draw in arc, ellipse, light_polyline, polyline:
            with self.subTest(draw.__name__):
                self.expect_shape(draw, math.pi / 2, 3 - 4 / (3 * math.pi))

        def ring(space):
            space.add_circle((3, 0), 1)
            space.add_circle((-3, 0), 0.5, dxfattribs=mirrored)

        self.expect_shape(ring, 0.75 * math.pi, 3)

    def test_a_damaged_drawing_leaves_the_old_script(self):
        self.draw()
        drawing = self.folder / "case.dxf"
        whole = drawing.read_text()
        for damaged in whole[:len(whole) // 2], whole.replace("0.25", "radius"):
            drawing.write_text(damaged)
            (self.folder / "case.pde").write_text("precious")
            run = self.start("-D", "case.dxf")
            self.assertEqual(run.returncode, 1)
            self.assertIn("at line", run.stderr)
            self.assertEqual((self.folder / "case.pde").read_text(), "precious")


if __name__ == "__main__":
    unittest.main()
