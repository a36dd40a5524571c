! The upwinded line of upwinded_line.pde with FIRSTPARTS: the convection is integrated by parts
! as well, so its flux is weighed by the gradients of the weight functions and the upwinding
! shift must weigh its divergence inside the cell, as it does the diffusion's. Without that the
! answer is the same 1% off at u(0.75), unseen by the error estimate.
! expect u75 = 6.73794500e-3 within 0.02%
! expect u90 = 0.135335281 within 0.001%
TITLE 'Upwinded line, convection by parts'
COORDINATES cartesian1
SELECT errlim = 1e-6  firstparts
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
