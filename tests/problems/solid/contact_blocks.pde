! Two unit blocks in series with a contact resistance of 2: the flux is 1/4. Refinement is
! turned off by the contact, and an unattended run must go on after saying so.
! expect left = 0.125 within 1e-4
! expect right = 0.875 within 1e-4
! expect flux = 0.25 within 1e-4
TITLE 'Contact between two blocks'
COORDINATES cartesian3
VARIABLES u
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  SURFACE 'top' z = 1
BOUNDARIES
  REGION 1
    START(0,0) NATURAL(u) = 0 LINE TO (2,0)
    VALUE(u) = 1 LINE TO (2,1)
    NATURAL(u) = 0 LINE TO (0,1)
    VALUE(u) = 0 LINE TO CLOSE
  REGION 2 'right'
    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1)
    CONTACT(u) = JUMP(u)/2 LINE TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5,0.5,0.5) AS 'left'
    REPORT val(u,1.5,0.5,0.5) AS 'right'
    REPORT area_integral(dx(u),'right')/area_integral(1,'right') AS 'flux'
END
