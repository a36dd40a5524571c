! Two fields coupled both ways through terms that make the matrix unsymmetric, with a
! manufactured solution u = sin(pi x) sin(pi y), v = x^2 - y^2 + x y.
! expect misfit_u = 0 within 1e-4
! expect misfit_v = 0 within 1e-5
! expect probe = 0.769420884 within 1e-4
TITLE 'Coupled pair'
SELECT errlim = 1e-5
VARIABLES u v
DEFINITIONS ue = sin(pi*x)*sin(pi*y)  ve = x^2 - y^2 + x*y
EQUATIONS
  u: del2(u) + v + 3*dy(v) = -2*pi^2*ue + ve + 3*(x - 2*y)
  v: del2(v) - u + 2*dx(u) = -ue + 2*pi*cos(pi*x)*sin(pi*y)
BOUNDARIES
  REGION 1
    START(0,0) VALUE(u) = 0 VALUE(v) = ve LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT sqrt(integral((u - ue)^2)) AS 'misfit_u'
    REPORT sqrt(integral((v - ve)^2)) AS 'misfit_v'
    REPORT val(u,0.3,0.4) AS 'probe'
END
