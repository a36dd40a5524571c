! Radial conduction through two cylinders 1 < r < 2 < r < 3 with a contact resistance of 2 at
! r = 2, axisymmetric: u = 1 + B ln r inside, B ln(r/3) outside, B = -1/(ln 3 + 1). The
! contact flux is weighted by 2 pi r like every other boundary term.
! expect inner = 0.806793703 within 1e-5
! expect outer = 0.0868771987 within 1e-5
! expect flux = 2.99397146 within 0.2%
TITLE 'Radial contact'
COORDINATES ycylinder
SELECT errlim = 1e-6
VARIABLES u
EQUATIONS u: div(grad(u)) = 0
BOUNDARIES
  REGION 1
    START(1,0) NATURAL(u) = 0 LINE TO (3,0)
    VALUE(u) = 0 LINE TO (3,1)
    NATURAL(u) = 0 LINE TO (1,1)
    VALUE(u) = 1 LINE TO CLOSE
  REGION 2
    START(2,0) LINE TO (3,0) TO (3,1) TO (2,1)
    CONTACT(u) = JUMP(u)/2 LINE TO CLOSE
  FEATURE START 'ring' (1.5,0) LINE TO (1.5,1)
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,1.5,0.5) AS 'inner'
    REPORT val(u,2.5,0.5) AS 'outer'
    REPORT surf_integral(-dr(u),'ring') AS 'flux'
END
