{ A population that grows and spreads (Fisher's equation) forms a front whose speed rises
  towards 2 sqrt(diffusion*growth).
  Shows: a nonlinear equation in time, monitors, histories of integrals. }
TITLE 'Travelling front'
COORDINATES cartesian1
SELECT errlim = 1e-4
VARIABLES u(THRESHOLD = 0.01)
DEFINITIONS
  diffusion = 1   growth = 1   span = 60
INITIAL VALUES
  u = 1/(1 + exp(2*(x - 5)))
EQUATIONS
  u: dt(u) = dx(diffusion*dx(u)) + growth*u*(1 - u)
BOUNDARIES
  REGION 1 START(0) LINE TO (span)
TIME 0 TO 20
MONITORS                                 ! shown during the run, but not kept
  FOR CYCLE = 10
    ELEVATION(u) FROM (0) TO (span)
PLOTS
  FOR t = 0 BY 5 TO 20
    ELEVATION(u) FROM (0) TO (span) AS 'Population'
HISTORIES
  HISTORY(integral(u)) AS 'Position of the front'
  HISTORY(integral(growth*u*(1 - u))) PNG AS 'Speed of the front'
END
