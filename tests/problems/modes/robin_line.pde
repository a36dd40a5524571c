! A line fixed at 0 with a spring at 1, u'(1) = -u(1): the eigenvalues are k^2 with
! tan k = -k. The spring is a point load that depends on the mode.
! expect lambda[1] = 4.11585837 within 0.01%
! expect lambda[2] = 24.1393420 within 0.01%
TITLE 'Line with a spring'
COORDINATES cartesian1
SELECT modes = 2  errlim = 1e-5
VARIABLES u
EQUATIONS u: dxx(u) + lambda*u = 0
BOUNDARIES
  REGION 1 START(0) POINT VALUE(u) = 0 LINE TO (1) POINT LOAD(u) = -u
PLOTS
  ELEVATION(u) FROM (0) TO (1)
END
