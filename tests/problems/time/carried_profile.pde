! The whole line moves with unit speed, and after LAGRANGIAN EQUATIONS dt(u) = 0 carries each
! node's value along: u(x, t) = (x - t)^2.
! expect probe = 0.25 within 1e-5
! expect total = 0.333333333 within 1e-5
! expect length = 1 within 1e-9
TITLE 'Carried profile'
COORDINATES cartesian1
SELECT errlim = 1e-4
VARIABLES u(threshold = 0.1)  xm = MOVE(x)
INITIAL VALUES u = x^2
LAGRANGIAN EQUATIONS
  u: dt(u) = 0
  xm: dt(xm) = 1
BOUNDARIES
  REGION 1 START(0) LINE TO (1)
TIME 0 TO 1
PLOTS
  FOR t = 1
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,1.5) AS 'probe'
    REPORT integral(u) AS 'total'
    REPORT integral(1) AS 'length'
END
