! A circle region crossed by a side of a heptagon region at about 20 degrees, under layers whose
! lids slope in both x and y. The wall of the circle's short arc between the two crossings was
! once meshed with a link straight across it, which lies in the wall of the heptagon's side
! and crosses that wall's triangles there: the brick between them could not be closed. The
! layers are parallel, so the volume is the plan's area times their height.
! expect volume = 6.0055689 within 1e-6
! expect misfit = 0 within 1e-6
TITLE 'Lens under sloped layers'
COORDINATES cartesian3
SELECT ngrid = 2 errlim = 1e-6
VARIABLES u
DEFINITIONS exact = 1 + 2*x - 3*y + z  shape = 0.155*(2*x - y)
EQUATIONS u: div(grad(u)) = 0
EXTRUSION z = shape, shape + 0.6438118, shape + 1.1609855
BOUNDARIES
  SURFACE 1 VALUE(u) = exact
  SURFACE 3 VALUE(u) = exact
  REGION 1
    START(-1.408016,-0.918459) VALUE(u) = exact
      LINE TO (1.408016,-0.918459) TO (1.408016,0.918459) TO (-1.408016,0.918459) TO CLOSE
  REGION 2
    START(0.0499475,0.1786091) LINE TO (-0.0422996,0.2405009) TO (-0.2143039,0.2572795)
      TO (-0.3543148,0.2297734) TO (-0.3215507,0.0465175) TO (-0.2524756,-0.0732146)
      TO (-0.0806306,0.0024518) TO CLOSE
  REGION 3
    START(0.2015924,0.0250602) ARC(CENTER = 0.0791137,0.0250602) ANGLE = 360
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT integral(1) AS 'volume'
    REPORT sqrt(integral((u-exact)^2)) AS 'misfit'
END
