! A cylindrical void in the lowest of seven layers, under a wider disc of the layer above drawn
! after it. The void's block alone gives its roof a condition, which must hold on all of the roof
! though the disc covers it there. u = 1 + 2x - 3y + z is imposed on every boundary.
! expect misfit = 0 within 1e-6
! expect volume = 1.043983 within 0.05%
TITLE 'Covered void'
COORDINATES cartesian3
SELECT order = 1
VARIABLES u
DEFINITIONS exact = 1 + 2*x - 3*y + z
EQUATIONS u: div(grad(u)) = 0
EXTRUSION z = 0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9, 1.05
BOUNDARIES
  SURFACE 1 VALUE(u) = exact
  SURFACE 8 VALUE(u) = exact
  REGION 1
    START(0,0) VALUE(u) = exact LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
  LIMITED REGION 2
    LAYER 1 VOID
    SURFACE 1 VALUE(u) = exact
    SURFACE 2 VALUE(u) = exact
    START(0.561,0.450) VALUE(u) = exact ARC(CENTER = 0.448,0.450) ANGLE = 360
  LIMITED REGION 3
    LAYER 2
    START(0.584,0.399) ARC(CENTER = 0.334,0.399) ANGLE = 360
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT sqrt(integral((u - exact)^2)) AS 'misfit'
    REPORT integral(1) AS 'volume'
END
