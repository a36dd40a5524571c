! An egg-crate lid with slopes of 9, whose crests, troughs and saddles are level but bend and twist
! sharply: sized there as the plane, they were crossed by cells many times larger than those just
! beside them, and the front stayed open. A linear solution, which the cells reproduce.
! expect volume = 1 within 0.2%
! expect misfit = 0 within 1e-6
TITLE 'Saddled lid'
COORDINATES cartesian3
SELECT ngrid = 6 order = 1
VARIABLES u
DEFINITIONS exact = x + 2*y + 3*z
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1 + 0.7*sin(4*pi*x)*sin(4*pi*y)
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
