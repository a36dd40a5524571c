! Ridges with slopes of 9 whose troughs come within 0.3 of the floor, in straight cells: the
! plane's cells lifted onto them were split in the troughs, near the floor, but still cut the
! crests, and the volume came out 0.43% short. A linear solution, which the cells reproduce.
! expect volume = 1 within 0.2%
! expect misfit = 0 within 1e-6
TITLE 'Broad ridges'
COORDINATES cartesian3
SELECT ngrid = 6 order = 1
VARIABLES u
DEFINITIONS exact = x + 2*y + 3*z
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1 + 0.7*cos(4*pi*y)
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
