! Pure bending of a plane-stress beam: u = x y, v = -(x^2 + nu y^2)/2, sx = E y. The end
! moment enters as a traction, NATURAL(u) = sx nx; quadratic cells hold the field exactly.
! expect tip = -2 within 1e-5
! expect corner = 1 within 1e-5
! expect moment = 0.166666667 within 1e-5
TITLE 'Bent beam'
SELECT errlim = 1e-5
VARIABLES u v
DEFINITIONS E = 1  nu = 0.3
  c = E/(1 - nu^2)
  sx = c*(dx(u) + nu*dy(v))  sy = c*(dy(v) + nu*dx(u))  sxy = c*(1 - nu)/2*(dy(u) + dx(v))
EQUATIONS
  u: dx(sx) + dy(sxy) = 0
  v: dx(sxy) + dy(sy) = 0
BOUNDARIES
  REGION 1
    START(0,-0.5) NATURAL(u) = 0 NATURAL(v) = 0 LINE TO (2,-0.5)
    NATURAL(u) = E*y NATURAL(v) = 0 LINE TO (2,0.5)
    NATURAL(u) = 0 NATURAL(v) = 0 LINE TO (0,0.5)
    VALUE(u) = 0 VALUE(v) = -nu*y^2/2 LINE TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(v,2,0) AS 'tip'
    REPORT val(u,2,0.5) AS 'corner'
    REPORT integral(sx*y) AS 'moment'
END
