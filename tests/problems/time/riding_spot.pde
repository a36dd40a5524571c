! The carried spot of carried_spot on a mesh that rides with the flow: both ends of a unit square
! move at the speed of the flow, the nodes between follow by a weighted Laplacian, and the spot
! stays where the mesh is fine. u = w/s exp(-((x - 0.3 - t)^2 + (y - 0.5)^2)/s), s = w + 4 d t,
! w = 0.01; the square keeps its area.
! expect area = 1 within 1e-9
! expect peak = 0.833333333 within 1%
! expect misfit = 0 within 0.02
TITLE 'Riding spot'
SELECT errlim = 1e-4
VARIABLES
  u(threshold = 0.1)
  xm = MOVE(x)
DEFINITIONS
  d = 1e-3
  s = 0.01 + 4*d*t
  exact = 0.01/s*exp(-((x - 0.3 - t)^2 + (y - 0.5)^2)/s)
INITIAL VALUES u = exp(-((x - 0.3)^2 + (y - 0.5)^2)/0.01)
EQUATIONS
  u: dt(u) + dx(u) = d*div(grad(u))
  xm: div(2*grad(xm)) = 0
BOUNDARIES
  REGION 1
    START(0,0) NOBC(xm) VALUE(u) = 0 LINE TO (1,0)
    VELOCITY(xm) = 1 LINE TO (1,1)
    NOBC(xm) LINE TO (0,1)
    VELOCITY(xm) = 1 LINE TO CLOSE
TIME 0 TO 0.5
PLOTS
  FOR t = 0.5
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT integral(1) AS 'area'
    REPORT val(u, 0.8, 0.5) AS 'peak'
    REPORT sqrt(integral((u - exact)^2)/integral(exact^2)) AS 'misfit'
END
