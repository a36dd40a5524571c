! The lower layer has no thickness left of x = 0.5, but no outline runs there.
! refuse Has No Thickness
TITLE 'Layer shut inside a region'
COORDINATES cartesian3
VARIABLES u
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  LAYER 'lower'
  SURFACE z = MAX(0, x-0.5)
  LAYER 'upper'
  SURFACE 'top' z = 1
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 1
  REGION 1
    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
