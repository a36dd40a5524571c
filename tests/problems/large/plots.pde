! The large plane problem with the final plots of each kind, for the time they take.
! expect centre = 0.0736713533 within 0.001%
TITLE 'Large plane plots'
SELECT ngrid = 250  regrid = off  errlim = 1e-5
VARIABLES u
EQUATIONS u: div(grad(u)) + 1 = 0
BOUNDARIES
  REGION 1
    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  CONTOUR(u)
  SURFACE(u)
  VECTOR(grad(u))
  ELEVATION(u) FROM (0,0) TO (1,1)
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5,0.5) AS 'centre'
END
