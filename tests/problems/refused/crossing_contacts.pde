! The contact between two layers crosses a contact on the wall between two regions: four sides
! meet along the crossing, and a node there can give only two of them their own values.
! refuse 4-way CONTACT boundaries are not supported.
TITLE 'Crossing contacts'
COORDINATES cartesian3
VARIABLES u
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0  LAYER 'a'  SURFACE 'joint' z = 1  LAYER 'b'  SURFACE 'top' z = 2
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 1
  SURFACE 'joint' CONTACT(u) = JUMP(u)/2
  REGION 1
    START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE
  REGION 2 'right'
    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1)
    CONTACT(u) = JUMP(u)/1 LINE TO CLOSE
END
