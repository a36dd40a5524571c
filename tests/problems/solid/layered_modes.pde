! A unit square column z in (0,2), u = 0 on every face, k = 1 below z = 1 and 4 above:
! the modes are sin(pi x) sin(pi y) Z(z), with -(k Z')' + 2 pi^2 k Z = lambda Z.
! expect lambda[1] = 28.3723477 within 0.3%
! expect lambda[2] = 53.0612114 within 0.3%
TITLE 'Layered modes'
COORDINATES cartesian3
SELECT modes = 2  errlim = 1e-4
VARIABLES u
DEFINITIONS k = 1
EQUATIONS u: div(k*grad(u)) + lambda*u = 0
EXTRUSION
  SURFACE 'bottom' z = 0  LAYER 'a'  SURFACE z = 1  LAYER 'b'  SURFACE 'top' z = 2
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 0
  REGION 1
    LAYER 'b' k = 4
    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  CONTOUR(u) ON x = 0.5
END
