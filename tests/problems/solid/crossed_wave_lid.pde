! An egg-crate lid with slopes of 12 whose crests and troughs are round: sized by its own shape,
! the lid had caps and needles round them, and sides a hundredth of its cells where its plane front
! met itself, and the solid front stayed open on the flank of a trough. A linear solution, which
! the cells reproduce.
! expect volume = 1 within 0.2%
! expect misfit = 0 within 1e-6
TITLE 'Crossed-wave lid'
COORDINATES cartesian3
SELECT ngrid = 5 order = 1
VARIABLES u
DEFINITIONS exact = x + 2*y + 3*z
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1 + 0.75*sin(5*pi*x)*cos(3*pi*y)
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
