! A lid with slopes of 6, bent more sharply than its cells at first can follow.
! expect volume = 1.02701898 within 0.05%
! expect misfit = 0 within 2e-3
TITLE 'Steep lid'
COORDINATES cartesian3
SELECT ngrid = 4 errlim = 1e-3
VARIABLES u
DEFINITIONS exact = exp(x)*sin(y) + x*z
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1 + 0.6*sin(3*pi*x)*sin(3*pi*y)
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
