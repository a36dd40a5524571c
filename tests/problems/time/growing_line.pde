! A line that stretches from [0,1] to [0,2], its end carried by a moving node:
! u = x^2 + 2t solves dt(u) = dxx(u) at points fixed in space.
! expect length = 2 within 1e-6
! expect probe = 4.25 within 0.01%
! expect near_end = 5.61 within 0.01%
TITLE 'Growing line'
COORDINATES cartesian1
SELECT errlim = 1e-4
VARIABLES
  u(threshold = 0.1)
  xm = MOVE(x)
INITIAL VALUES u = x^2
EQUATIONS
  u: dxx(u) = dt(u)
  xm: dxx(xm) = 0
BOUNDARIES
  REGION 1
    START(0) POINT VALUE(xm) = 0 POINT VALUE(u) = 2*t
    LINE TO (1) POINT VALUE(xm) = 1 + t POINT VALUE(u) = x^2 + 2*t
TIME 0 TO 1
PLOTS
  FOR t = 1
    SUMMARY('Results') EXPORT FILE = 'results.txt'
      REPORT integral(1) AS 'length'
      REPORT val(u,1.5) AS 'probe'
      REPORT val(u,1.9) AS 'near_end'
END
