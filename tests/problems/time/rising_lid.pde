! A moving mesh in a solid: the top face of a unit cube rises at speed 1, so at t = 0.5 the solid
! is 1.5 tall. u = z^2 + 2t solves dt(u) = div(grad(u)) in the growing solid when the top carries
! the flux du/dn = 2z and the other faces none. The mesh heights zm solve Laplace's equation
! between the fixed floor and the rising top.
! expect volume = 1.5 within 1e-6
! expect middle = 1.5625 within 1e-4
! expect lid = 3.25 within 1e-4
TITLE 'Rising lid'
COORDINATES cartesian3
SELECT errlim = 1e-4  regrid = off  ngrid = 8  smoothinit = off
VARIABLES
  u(threshold = 1)
  zm = MOVE(z)
INITIAL VALUES u = z^2
EQUATIONS
  u: div(grad(u)) = dt(u)
  zm: div(grad(zm)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1
BOUNDARIES
  SURFACE 'bottom' FREEZE(zm) NATURAL(u) = 0
  SURFACE 'top' VELOCITY(zm) = 1 NATURAL(u) = 2*z
  REGION 1
    START(0,0) NOBC(zm) NATURAL(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 0.5
PLOTS
  FOR t = 0.5
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT integral(1) AS 'volume'
    REPORT val(u, 0.5, 0.5, 0.75) AS 'middle'
    REPORT val(u, 0.5, 0.5, 1.5) AS 'lid'
END
