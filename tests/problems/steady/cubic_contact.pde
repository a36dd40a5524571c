! A contact whose flux is the cube of the jump, between two unit blocks held at 0 and 1:
! the flux q solves q = (1 - 2q)^3.
! expect left = 0.205122744 within 1e-4
! expect right = 0.794877256 within 1e-4
TITLE 'Cubic contact'
SELECT errlim = 1e-6
VARIABLES u
INITIAL VALUES u = x/2
EQUATIONS u: div(grad(u)) = 0
BOUNDARIES
  REGION 1
    START(0,0) NATURAL(u) = 0 LINE TO (2,0)
    VALUE(u) = 1 LINE TO (2,1)
    NATURAL(u) = 0 LINE TO (0,1)
    VALUE(u) = 0 LINE TO CLOSE
  REGION 2
    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1)
    CONTACT(u) = JUMP(u)^3 LINE TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,1-1e-6,0.5) AS 'left'
    REPORT val(u,1+1e-6,0.5) AS 'right'
END
