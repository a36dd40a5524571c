! The lids of touching_lids, with quadratic cells on a coarse grid. Under the dip the lower layer
! is a wedge thinner than its cells, and the cells there give back some of their bend to stay
! turned the right way; but every bent side is drawn bent by all the cells that hold it, so the
! two layers still fill the box, and a potential that rises with height alone is held exactly.
! The solve is asked for far less error than the default, so that the misfit is the cells' own.
! expect volume = 1 within 1e-9
! expect misfit = 0 within 1e-9
TITLE 'Quadratic cells under lids touching along a line'
COORDINATES cartesian3
SELECT ngrid = 2  order = 2  overshoot = 1e-6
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
