! A drum of radius 1 in one cylindrical coordinate: the squares of the zeros of J0.
! expect lambda[1] = 5.78318596 within 0.01%
! expect lambda[2] = 30.4712623 within 0.01%
TITLE 'Drum on a radius'
COORDINATES cylinder1
SELECT modes = 2  errlim = 1e-4
VARIABLES u
EQUATIONS u: div(grad(u)) + lambda*u = 0
BOUNDARIES
  REGION 1 START(0) LINE TO (1) POINT VALUE(u) = 0
PLOTS
  ELEVATION(u) FROM (0) TO (1)
END
