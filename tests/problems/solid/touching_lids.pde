! The lower layer's lid dips to touch the floor along x = 0.5, across the region and down both
! sidewalls that it meets, where each wall pinches to a point between two pieces. Both layers
! conduct alike, so the potential rises with height alone, which linear cells hold exactly, and
! the cells of the two layers fill the unit box whatever the lid's shape.
! expect volume = 1 within 1e-9
! expect misfit = 0 within 1e-9
TITLE 'Lids touching along a line'
COORDINATES cartesian3
SELECT ngrid = 2  order = 1
VARIABLES u
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  LAYER 'lower'
  SURFACE 'dip' z = (x-0.5)^2
  LAYER 'upper'
  SURFACE 'top' z = 1
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 1
  REGION 1
    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  SUMMARY EXPORT FILE = 'results.txt'
    REPORT vol_integral(1,'lower') + vol_integral(1,'upper') AS 'volume'
    REPORT sqrt(integral((u-z)^2)) AS 'misfit'
END
