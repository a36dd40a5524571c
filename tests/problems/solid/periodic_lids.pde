! Periodic in z, the lids at z = 0 and z = 1 being tied: u = sin(2 pi z) sin(pi x) on the unit cube
! with u = 0 on x = 0, 1 and insulated y faces: -del2 u = 5 pi^2 u given as a source.
! expect probe = 0.951056516 within 0.5%
! expect misfit = 0 within 5e-3
TITLE 'Periodic extrusion'
COORDINATES cartesian3
SELECT errlim = 1e-4
VARIABLES u
DEFINITIONS exact = sin(2*pi*z)*sin(pi*x)
EQUATIONS u: div(grad(u)) + 5*pi^2*exact = 0
PERIODIC EXTRUSION
  SURFACE 'bottom' z = 0  SURFACE 'top' z = 1
BOUNDARIES
  REGION 1
    START(0,0) NATURAL(u) = 0 LINE TO (1,0)
    VALUE(u) = 0 LINE TO (1,1)
    NATURAL(u) = 0 LINE TO (0,1)
    VALUE(u) = 0 LINE TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5,0.5,0.2) AS 'probe'
    REPORT sqrt(integral((u-exact)^2)/integral(exact^2)) AS 'misfit'
END
