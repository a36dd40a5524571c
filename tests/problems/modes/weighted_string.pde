! A string fixed at both ends whose second half is four times as heavy. With k^2 = lambda,
! sin(k) = B sin(2k) and cos(k) = -2 B cos(2k) at the joint: 2 sin k cos 2k + cos k sin 2k = 0.
! expect lambda[1] = 0.912629841 within 0.01%
! expect lambda[2] = 4.7798029 within 0.01%
! expect lambda[3] = 9.8696044 within 0.01%
TITLE 'Weighted string'
COORDINATES cartesian1
SELECT modes = 3  errlim = 1e-5
VARIABLES u
DEFINITIONS rho = 1
EQUATIONS u: dxx(u) + lambda*rho*u = 0
BOUNDARIES
  REGION 1 START(0) POINT VALUE(u) = 0 LINE TO (2) POINT VALUE(u) = 0
  REGION 2 rho = 4 START(1) LINE TO (2)
PLOTS
  ELEVATION(u) FROM (0) TO (2)
END
