! Convection on a line with a diffusivity that grows along it, upwinded as by default:
! k u'' - u' = 0 with k = eps (1 + x), so u' is a power of 1 + x and
! u = ((1+x)^(m+1) - 1)/(2^(m+1) - 1) with m = 1/eps. Integrated by parts, k u'' leaves -k' u' in
! the volume, which the upwinding weighs like the convection; the balance of the diffusion must
! count it, or u(0.9) moves by 1.6e-5, far beyond ERRLIM, unseen by the error estimate. Both
! tolerances are about twice ERRLIM times the range of u.
! expect u75 = 0.060557216 within 2e-6
! expect u90 = 0.34056131 within 2e-6
TITLE 'Upwinded line, varying diffusivity'
COORDINATES cartesian1
SELECT errlim = 1e-6
DEFINITIONS eps = 0.05  m = 1/eps  k = eps*(1+x)
VARIABLES u
EQUATIONS u: k*dxx(u) - dx(u) = 0
BOUNDARIES
  REGION 1
    START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 1
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.75) AS 'u75'
    REPORT val(u,0.9) AS 'u90'
END
