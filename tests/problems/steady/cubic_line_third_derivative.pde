! A cubic on cubic line cells: the third derivative of the solution is that of the cubic.
! expect third = 6 within 1e-6
TITLE 'Third derivative on cubic cells'
COORDINATES cartesian1
SELECT order = 3  errlim = 1e-6
VARIABLES u
EQUATIONS u: dxx(u) - 6*x = 0
BOUNDARIES
  REGION 1
    START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 1
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(dx(dxx(u)), 0.37) AS 'third'
END
