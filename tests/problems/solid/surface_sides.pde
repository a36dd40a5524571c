! Two layers in series, k = 1 below and 3 above, so dz(u) is 0.75 below the middle surface and
! 0.25 above it: each selector of a surface integral must take its values from the side it
! names. The upper side is the default; a region halves the area.
! expect default = 0.5 within 1e-6
! expect lower = 1.5 within 1e-6
! expect layer_a = 1.5 within 1e-6
! expect right_lower = 0.75 within 1e-6
! expect wall_b = 18 within 1e-6
! expect skin_left = 10 within 1e-6
! expect skin_left_b = 18 within 1e-6
! expect volume_right_b = 1 within 1e-6
TITLE 'Sides of a surface'
COORDINATES cartesian3
SELECT errlim = 1e-4
VARIABLES u
DEFINITIONS k = 1
EQUATIONS u: div(k*grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0  LAYER 'A'  SURFACE 'middle' z = 1  LAYER 'B'  SURFACE 'top' z = 2
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 1
  REGION 1 'left'
    LAYER 'B' k = 3
    START 'outer' (0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE
  REGION 2 'right'
    LAYER 'B' k = 3
    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT surf_integral(dz(u),'middle') AS 'default'
    REPORT surf_integral(dz(u),'middle','lower') AS 'lower'
    REPORT surf_integral(dz(u),'middle','A') AS 'layer_a'
    REPORT surf_integral(dz(u),'middle','right','lower') AS 'right_lower'
    REPORT surf_integral(k,'outer','B') AS 'wall_b'
    REPORT surf_integral(1,'left') AS 'skin_left'
    REPORT surf_integral(k,'left','B') AS 'skin_left_b'
    REPORT integral(1,'right','B') AS 'volume_right_b'
END
