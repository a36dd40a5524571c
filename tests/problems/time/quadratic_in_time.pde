! u = t^2 + x^2 with boundary values that follow it. Second-order backward differences are
! exact for a quadratic in time, and quadratic cells for one in space.
! expect middle[1] = 0.5 within 1e-6
! expect middle[2] = 1.25 within 1e-6
TITLE 'Quadratic in time'
COORDINATES cartesian1
SELECT errlim = 1e-4
VARIABLES u(threshold = 1)
INITIAL VALUES u = x^2
EQUATIONS u: dt(u) = dxx(u) + 2*t - 2
BOUNDARIES
  REGION 1 START(0) POINT VALUE(u) = t^2 LINE TO (1) POINT VALUE(u) = t^2 + 1
TIME 0 TO 1
PLOTS
  FOR t = 0.5, 1
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5) AS 'middle'
END
