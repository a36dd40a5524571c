! Two strings that exchange their loads: u'' + m v = 0, v'' + m u = 0 with m = lambda + 1.
! u + v gives m = (n pi)^2 and u - v their negatives; the shift sets the pairs apart, so the
! modes nearest 0 are 9.87 - 1, -9.87 - 1, 39.48 - 1 and -39.48 - 1.
! expect lambda[1] = 8.8696044 within 0.01%
! expect lambda[2] = -10.8696044 within 0.01%
! expect lambda[3] = 38.4784176 within 0.01%
! expect lambda[4] = -40.4784176 within 0.01%
TITLE 'Coupled strings'
COORDINATES cartesian1
SELECT modes = 4  errlim = 1e-4
VARIABLES u v
EQUATIONS
  u: dxx(u) + (lambda + 1)*v = 0
  v: dxx(v) + (lambda + 1)*u = 0
BOUNDARIES
  REGION 1
    START(0) POINT VALUE(u) = 0 POINT VALUE(v) = 0
    LINE TO (1) POINT VALUE(u) = 0 POINT VALUE(v) = 0
PLOTS
  ELEVATION(u, v) FROM (0) TO (1)
END
