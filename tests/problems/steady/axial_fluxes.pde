! Axisymmetric about a horizontal axis: u = r^2 z with a source and three kinds of side.
! The lid flux includes 2 pi r; its plain line integral does not. Fluxes are derivatives,
! which quadratic cells give to about 0.05 %.
! expect probe = 0.125 within 1e-4
! expect lid = 1.57079633 within 0.1%
! expect lid_line = 0.333333333 within 0.1%
! expect total = 0.785398163 within 1e-4
TITLE 'Axial fluxes'
COORDINATES xcylinder
SELECT errlim = 1e-5
VARIABLES u
EQUATIONS u: div(grad(u)) - 4*z = 0
BOUNDARIES
  REGION 1
    START(0,0) NATURAL(u) = 0 LINE TO (1,0)
    NATURAL(u) = r^2 LINE TO (1,1)
    NATURAL(u) = 2*z LINE TO (0,1)
    VALUE(u) = 0 LINE TO CLOSE
  FEATURE START 'lid' (1,0) LINE TO (1,1)
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5,0.5) AS 'probe'
    REPORT surf_integral(dz(u),'lid') AS 'lid'
    REPORT line_integral(dz(u),'lid') AS 'lid_line'
    REPORT integral(u) AS 'total'
END
