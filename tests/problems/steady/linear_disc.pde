! A heated disc on linear cells: u = (1 - r^2)/4. The first mesh is a polygon inside the rim, and
! the vertices that refinement adds on the rim must go onto the circle, or the area and the
! centre value stay those of that polygon.
! expect centre = 0.25 within 1e-4
! expect area = 3.14159265 within 0.01%
TITLE 'Disc on linear cells'
SELECT order = 1  errlim = 1e-4
VARIABLES u
EQUATIONS u: del2(u) + 1 = 0
BOUNDARIES
  REGION 1 START(1,0) VALUE(u) = 0 ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0,0) AS 'centre'
    REPORT integral(1) AS 'area'
END
