! A quarter annulus whose straight edges are tied by a quarter turn: the side x = 0 maps onto
! the side y = 0 by (x, y) -> (y, -x). u = ln r is unchanged by the turn.
! expect probe = 0.405465108 within 1e-4
! expect misfit = 0 within 1e-4
TITLE 'Turned periodic'
SELECT errlim = 1e-5
VARIABLES u
DEFINITIONS exact = ln(sqrt(x^2 + y^2))
EQUATIONS u: del2(u) = 0
BOUNDARIES
  REGION 1
    START(1,0) NOBC(u) LINE TO (2,0)
    VALUE(u) = ln(2) ARC(CENTER = 0,0) ANGLE = 90
    PERIODIC(y, -x) LINE TO (0,1)
    VALUE(u) = 0 ARC(CENTER = 0,0) ANGLE = -90
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,1.5*cos(0.3),1.5*sin(0.3)) AS 'probe'
    REPORT sqrt(integral((u - exact)^2)) AS 'misfit'
END
