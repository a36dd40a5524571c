! Ridges with slopes of 11 whose crests are too sharp for the plane's cells lifted onto them: that
! mesh's front could not be closed against its needles, and the solid was meshed again with the
! lid sized by its own bends and gaps, without a word to the user. Foreseen at hardly more cells so
! sized, the lid is meshed so first. A linear solution, which the cells reproduce.
! expect volume = 1 within 0.2%
! expect misfit = 0 within 1e-6
TITLE 'Ridges meshed twice'
COORDINATES cartesian3
SELECT ngrid = 8 order = 1
VARIABLES u
DEFINITIONS exact = x + 2*y + 3*z
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1 + 0.6*cos(6*pi*x)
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
