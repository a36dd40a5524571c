! Two layers joined through a contact of resistance 2 on the surface between them: u = 0 below,
! 1 on top, k = 1: flux 1/4, u = 0.25 below the joint and 0.75 above.
! expect below = 0.25 within 1e-4
! expect above = 0.75 within 1e-4
! expect flux = 0.25 within 1e-3
TITLE 'Surface contact'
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
    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5,0.5,1-1e-6) AS 'below'
    REPORT val(u,0.5,0.5,1+1e-6) AS 'above'
    REPORT surf_integral(dz(u),'top') AS 'flux'
END
