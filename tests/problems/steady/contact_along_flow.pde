! A contact of resistance 1 along the flow: u = 0 on the floor and 1 on the lid of two unit
! squares, with the contact on the wall between them. Nothing crosses the contact, so u = y on
! both sides, which the cells hold exactly, also where the contact meets the floor and the lid.
! expect flux = 1 within 1e-6
! expect corner_left = 0.999999 within 1e-6
! expect corner_right = 0.999999 within 1e-6
! expect middle = 0.5 within 1e-6
TITLE 'Contact along the flow'
VARIABLES u
EQUATIONS u: div(grad(u)) = 0
BOUNDARIES
  REGION 1
    START(0,0) VALUE(u) = 0 LINE TO (2,0)
    NATURAL(u) = 0 LINE TO (2,1)
    VALUE(u) = 1 LINE TO (0,1)
    NATURAL(u) = 0 LINE TO CLOSE
  REGION 2
    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1)
    CONTACT(u) = JUMP(u)/1 LINE TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT integral(dy(u))/2 AS 'flux'
    REPORT val(u,1-1e-6,1-1e-6) AS 'corner_left'
    REPORT val(u,1+1e-6,1-1e-6) AS 'corner_right'
    REPORT val(u,1+1e-6,0.5) AS 'middle'
END
