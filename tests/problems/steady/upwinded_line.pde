! Convection with a little diffusion on a line, upwinded as by default:
! u = (exp(x/eps) - 1)/(exp(1/eps) - 1). The upwinding must leave the exact solution alone on
! quadratic cells, or its extra diffusion shifts u(0.75) by a percent, far beyond ERRLIM, unseen
! by the error estimate. Both tolerances are about ERRLIM times the range of u.
! expect u75 = 6.73794500e-3 within 0.02%
! expect u90 = 0.135335281 within 0.001%
TITLE 'Upwinded line'
COORDINATES cartesian1
SELECT errlim = 1e-6
DEFINITIONS eps = 0.05
VARIABLES u
EQUATIONS u: -eps*dxx(u) + dx(u) = 0
BOUNDARIES
  REGION 1
    START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 1
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.75) AS 'u75'
    REPORT val(u,0.9) AS 'u90'
END
