! A front carried obliquely across a square while it spreads slowly, at a Peclet number of 100 on
! its width: u = erfc(a/sqrt(w + 4 d t))/2, a = 0.8x + 0.6y - 0.35 - t, w = 0.0009, with these
! values held on the sides. The nodes that refinement adds on the sides must take them too.
! expect probe = 0.345164165 within 1%
! expect misfit = 0 within 0.02
TITLE 'Carried front'
SELECT errlim = 1e-4
VARIABLES u(threshold = 0.1)
DEFINITIONS
  d = 3e-4
  across = 0.8*x + 0.6*y - 0.35 - t
  exact = 0.5*erfc(across/sqrt(0.0009 + 4*d*t))
INITIAL VALUES u = 0.5*erfc((0.8*x + 0.6*y - 0.35)/0.03)
EQUATIONS u: dt(u) + 0.8*dx(u) + 0.6*dy(u) = d*div(grad(u))
BOUNDARIES
  REGION 1
    START(0,0) VALUE(u) = exact LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 0.3
PLOTS
  FOR t = 0.3
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.3,0.7) AS 'probe'
    REPORT sqrt(integral((u - exact)^2)/integral(exact^2)) AS 'misfit'
END
