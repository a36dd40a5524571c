! Heated tube wall in one cylindrical coordinate, 1 < r < 2, held at 0 outside, with heat drawn
! out at the bore: u = (4 - r^2)/4 + ln(r/2). At r = 1 the point load is the flux itself.
! The integral in one cylindrical coordinate weighs by r alone: total = integral of r*u dr.
! expect middle = 0.149817932 within 1e-5
! expect slope = -0.0833333333 within 0.05%
! expect total = 0.15907359 within 1e-5
TITLE 'Tube wall'
COORDINATES cylinder1
SELECT errlim = 1e-5
VARIABLES u
EQUATIONS u: div(grad(u)) + 1 = 0
BOUNDARIES
  REGION 1
    START(1) POINT LOAD(u) = -0.5 LINE TO (2) POINT VALUE(u) = 0
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,1.5) AS 'middle'
    REPORT val(dr(u),1.5) AS 'slope'
    REPORT integral(u) AS 'total'
END
