! Antiperiodic in x with period 1, u(x + 1) = -u(x): the map factor is -1, so the sides
! carry opposite values and no periodic condition could hold the solution.
! expect misfit = 0 within 2e-4
! expect near_edge = -0.234950991 within 0.1%
TITLE 'Antiperiodic strip'
SELECT errlim = 1e-5
VARIABLES u
DEFINITIONS exact = sin(pi*x + 0.3)*sin(pi*y)
EQUATIONS u: div(grad(u)) + 2*pi^2*exact = 0
BOUNDARIES
  REGION 1
    START(0,0) VALUE(u) = 0 LINE TO (1,0)
    ANTIPERIODIC(x-1,y) LINE TO (1,1)
    VALUE(u) = 0 LINE TO (0,1)
    NOBC(u) LINE TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT sqrt(integral((u-exact)^2)) AS 'misfit'
    REPORT val(u,0.98,0.5) AS 'near_edge'
END
