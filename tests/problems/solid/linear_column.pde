! A heated round column on linear cells: u = (1 - r^2)/4. The first mesh is a prism inside the
! wall, and the vertices that refinement adds on the wall must go onto the cylinder, or the
! volume and the centre value stay those of that prism.
! expect centre = 0.25 within 1e-3
! expect volume = 3.14159265 within 0.2%
TITLE 'Column on linear cells'
COORDINATES cartesian3
SELECT order = 1  errlim = 1e-3
VARIABLES u
EQUATIONS u: del2(u) + 1 = 0
EXTRUSION SURFACE 'bottom' z = 0 SURFACE 'top' z = 1
BOUNDARIES
  REGION 1 START(1,0) VALUE(u) = 0 ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0,0,0.5) AS 'centre'
    REPORT integral(1) AS 'volume'
END
