! A contact of resistance 2 on the surface between two layers over two regions of the outline,
! which meet along the contact without one of their own: u = 0 below, 1 on top, k = 1, so the
! flux is 1/4 and u jumps from 0.25 to 0.75 across the contact on both sides of the wall.
! expect below = 0.25 within 1e-4
! expect above = 0.75 within 1e-4
! expect beyond = 0.75 within 1e-4
! expect flux = 0.25 within 1e-3
TITLE 'Contact between layers over two regions'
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
    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5,0.5,1-1e-6) AS 'below'
    REPORT val(u,0.5,0.5,1+1e-6) AS 'above'
    REPORT val(u,1.5,0.5,1+1e-6) AS 'beyond'
    REPORT surf_integral(dz(u),'top')/2 AS 'flux'
END
