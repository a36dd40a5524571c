! A contact of resistance 1 on the wall between two unit blocks, with u = 0 on the floor and 1 on
! the lid: nothing crosses the contact, so u = z in both, which the cells hold exactly, also on
! the edges where the wall meets the floor and the lid.
! expect flux = 1 within 1e-6
! expect edge = 0.999999 within 1e-6
! expect middle = 0.5 within 1e-6
TITLE 'Wall contact along the flow'
COORDINATES cartesian3
VARIABLES u
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 1
  REGION 1
    START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE
  REGION 2 'right'
    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1)
    CONTACT(u) = JUMP(u)/1 LINE TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT surf_integral(dz(u),'top')/2 AS 'flux'
    REPORT val(u,1-1e-6,0.5,1-1e-6) AS 'edge'
    REPORT val(u,1+1e-6,0.5,0.5) AS 'middle'
END
