! The lowest mode of the unit cube decays as exp(-3 pi^2 t). Its initial values are smooth and
! resolved by the first mesh, so they are not smoothed. At the default ERRLIM the error of the
! steps, each held near TERRLIM, adds up to 1.3% at the centre; a TERRLIM of 1e-4 holds the run
! within ERRLIM's 0.2% of the range in RMS (0.11%) and 0.31% at the centre.
! expect centre = 0.2275374 within 0.5%
! expect misfit = 0 within 0.002
TITLE 'Decaying cube mode'
COORDINATES cartesian3
SELECT terrlim = 1e-4
VARIABLES u
DEFINITIONS
  exact = exp(-3*pi^2*t)*sin(pi*x)*sin(pi*y)*sin(pi*z)
INITIAL VALUES u = sin(pi*x)*sin(pi*y)*sin(pi*z)
EQUATIONS u: dt(u) = div(grad(u))
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 0
  REGION 1
    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 0.05
PLOTS
  FOR t = 0.05
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5,0.5,0.5) AS 'centre'
    REPORT sqrt(integral((u - exact)^2)/integral(1))/exp(-3*pi^2*t) AS 'misfit'
END
