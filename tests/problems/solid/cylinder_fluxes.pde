! u = x^2 + y^2 - 2 z^2 is harmonic. In the cylinder r < 1, 0 < z < 1 it takes its value on the
! floor, a flux of 2 through the curved wall and of -4 through the lid. The wall flux comes
! from derivatives on a faceted curved surface, good to about 0.2 %.
! expect probe = -0.53 within 1e-4
! expect wall = 12.5663706 within 0.3%
! expect lid = -12.5663706 within 0.05%
! expect total = -0.523598776 within 0.05%
TITLE 'Fluxes through a cylinder'
COORDINATES cartesian3
SELECT errlim = 1e-4
VARIABLES u
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'floor' z = 0
  SURFACE 'lid' z = 1
BOUNDARIES
  SURFACE 'floor' VALUE(u) = x^2 + y^2
  SURFACE 'lid' NATURAL(u) = -4
  REGION 1
    START 'wall' (1,0) NATURAL(u) = 2 ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.3,0.6,0.7) AS 'probe'
    REPORT surf_integral(normal(grad(u)),'wall') AS 'wall'
    REPORT surf_integral(dz(u),'lid') AS 'lid'
    REPORT integral(u) AS 'total'
END
