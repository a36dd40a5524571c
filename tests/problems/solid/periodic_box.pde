! A box periodic in x, with fluxes on the faces y = 0 and y = 1 and the lids held at 0:
! u = sin(2 pi x + 0.5) sin(pi z)(1 + y).
! expect misfit = 0 within 3e-3
! expect near_side = 0.87845308 within 0.3%
TITLE 'Periodic box'
COORDINATES cartesian3
SELECT errlim = 1e-3
VARIABLES u
DEFINITIONS exact = sin(2*pi*x + 0.5)*sin(pi*z)*(1 + y)
EQUATIONS u: div(grad(u)) + 5*pi^2*exact = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 0
  REGION 1
    START(0,0) NATURAL(u) = -sin(2*pi*x + 0.5)*sin(pi*z) LINE TO (1,0)
    PERIODIC(x-1,y) LINE TO (1,1)
    NATURAL(u) = sin(2*pi*x + 0.5)*sin(pi*z) LINE TO (0,1)
    NOBC(u) LINE TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT sqrt(integral((u - exact)^2)/integral(exact^2)) AS 'misfit'
    REPORT val(u,0.02,0.5,0.5) AS 'near_side'
END
