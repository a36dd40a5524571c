! A wave that decays in time while a constraint holds the mean: u = 2 + exp(-2 pi^2 t) wave.
! expect total = 2 within 1e-4
! expect centre = 2 within 1e-4
! expect corner = 2.5011387 within 0.3%
TITLE 'Constrained decay'
SELECT errlim = 1e-4
VARIABLES u(threshold = 0.1)
DEFINITIONS wave = cos(pi*x)*cos(pi*y)
INITIAL VALUES u = 2 + wave
EQUATIONS u: dt(u) = div(grad(u))
CONSTRAINTS integral(u) = 2
BOUNDARIES
  REGION 1
    START(0,0) NATURAL(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 0.035
PLOTS
  FOR t = 0.035
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT integral(u) AS 'total'
    REPORT val(u,0.5,0.5) AS 'centre'
    REPORT val(u,0,0) AS 'corner'
END
