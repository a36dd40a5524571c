{ Viscous flow through a channel with a bump, driven by a difference of pressure.
  The pressure equation is a penalty: the larger its factor, the closer div(flow) is to zero.
  Shows: a nonlinear system of three equations, line integrals as a check. }
TITLE 'Viscous flow over a bump'
SELECT errlim = 2e-3
VARIABLES u(0.1) v(0.1) p(1)             ! with the smallest values that matter
DEFINITIONS
  density = 10   viscosity = 1   drive = 100
  flow = vector(u, v)
  penalty = 1000*viscosity
INITIAL VALUES
  p = drive*(4 - x)/4
EQUATIONS
  u: viscosity*div(grad(u)) - dx(p) = density*(u*dx(u) + v*dy(u))
  v: viscosity*div(grad(v)) - dy(p) = density*(u*dx(v) + v*dy(v))
  p: div(grad(p)) = penalty*div(flow)
BOUNDARIES
  REGION 1
    START(0,0)
    VALUE(u) = 0  VALUE(v) = 0  NATURAL(p) = 0           ! the fluid sticks to the floor
    LINE TO (1,0) ARC TO (1.5,0.3) TO (2,0) LINE TO (4,0)
    NATURAL(u) = 0  VALUE(p) = 0      LINE TO (4,1)      ! outlet
    VALUE(u) = 0  NATURAL(p) = 0      LINE TO (0,1)      ! roof
    NATURAL(u) = 0  VALUE(p) = drive  LINE TO CLOSE      ! inlet
  FEATURE START 'inlet' (0,0) LINE TO (0,1)
  FEATURE START 'outlet' (4,0) LINE TO (4,1)
PLOTS
  CONTOUR(magnitude(flow)) PAINTED PNG AS 'Speed'
  VECTOR(flow) AS 'Velocity'
  CONTOUR(p) AS 'Pressure'
  SUMMARY
    REPORT line_integral(u,'inlet') AS 'Flow in'
    REPORT line_integral(u,'outlet') AS 'Flow out'   ! less than 1% more: the penalty's leak
END
