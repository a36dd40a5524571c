! A Gaussian spot carried along a channel by a uniform flow while it spreads slowly, at a Peclet
! number of 100 on its width: u = w/s exp(-((x - 0.5 - t)^2 + (y - 0.5)^2)/s), s = w + 4 d t,
! w = 0.01. The first steps are short; the mesh must keep the spot resolved through them.
! expect peak = 0.714285714 within 1%
! expect misfit = 0 within 0.02
TITLE 'Carried spot'
SELECT errlim = 1e-4
VARIABLES u(threshold = 0.1)
DEFINITIONS
  d = 1e-3
  s = 0.01 + 4*d*t
  exact = 0.01/s*exp(-((x - 0.5 - t)^2 + (y - 0.5)^2)/s)
INITIAL VALUES u = exp(-((x - 0.5)^2 + (y - 0.5)^2)/0.01)
EQUATIONS u: dt(u) + dx(u) = d*div(grad(u))
BOUNDARIES
  REGION 1
    START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE
TIME 0 TO 1
PLOTS
  FOR t = 1
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,1.5,0.5) AS 'peak'
    REPORT sqrt(integral((u - exact)^2)/integral(exact^2)) AS 'misfit'
END
