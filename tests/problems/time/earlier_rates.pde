! The rate of an earlier time level is read as the present rate, so dt(u) + dt(u#1) = -2u and
! dt(g) + dt(g#1) = -2g both decay as exp(-t): a field and a global variable alike.
! expect centre = 0.367879441 within 0.1%
! expect level = 0.367879441 within 0.1%
TITLE 'Rates of an earlier level'
SELECT errlim = 1e-5
VARIABLES u(threshold = 0.1)
GLOBAL VARIABLES g(threshold = 0.1)
INITIAL VALUES u = 1  g = 1
EQUATIONS
  u: dt(u) + dt(u#1) = -2*u
  g: dt(g) + dt(g#1) = -2*g
BOUNDARIES
  REGION 1
    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 1
PLOTS
  FOR t = 1
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5,0.5) AS 'centre'
    REPORT g AS 'level'
END
