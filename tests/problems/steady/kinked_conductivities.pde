! Conductivities with kinks, each solved through its Kirchhoff potential F, which is linear in x:
! k = max(1,u) from 0 to 3 (F(3) = 5: u = 2 at F = 2.5), the same written as floor(u,1,w), whose
! width is not used, and k = 1 + |w| from -1 to 1 (F = w + w|w|/2: w = 1 - sqrt(2.5) at x = 1/4).
! expect max_half = 2 within 1e-4
! expect max_tenth = 0.5 within 1e-4
! expect floor_half = 2 within 1e-4
! expect abs_quarter = -0.58113883 within 1e-4
! expect abs_flux = 3 within 1e-3
TITLE 'Kinked conductivities'
COORDINATES cartesian1
SELECT errlim = 1e-6
VARIABLES u v w
INITIAL VALUES u = 3*x  v = 3*x  w = 2*x - 1
EQUATIONS
  u: dx(max(1, u)*dx(u)) = 0
  v: dx(floor(v, 1, 0.5)*dx(v)) = 0
  w: dx((1 + abs(w))*dx(w)) = 0
BOUNDARIES
  REGION 1
    START(0) POINT VALUE(u) = 0 POINT VALUE(v) = 0 POINT VALUE(w) = -1
    LINE TO (1) POINT VALUE(u) = 3 POINT VALUE(v) = 3 POINT VALUE(w) = 1
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5) AS 'max_half'
    REPORT val(u,0.1) AS 'max_tenth'
    REPORT val(v,0.5) AS 'floor_half'
    REPORT val(w,0.25) AS 'abs_quarter'
    REPORT val((1 + abs(w))*dx(w),0.3) AS 'abs_flux'
END
