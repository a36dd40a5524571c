! A drum of radius 1 with du/dn = -2 u on its rim: lambda = k^2 with k J0'(k) + 2 J0(k) = 0.
! expect lambda[1] = 2.55823776 within 0.1%
TITLE 'Robin drum'
SELECT modes = 1  errlim = 1e-5
VARIABLES u
EQUATIONS u: del2(u) + lambda*u = 0
BOUNDARIES
  REGION 1 START(1,0) NATURAL(u) = -2*u ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  CONTOUR(u)
END
