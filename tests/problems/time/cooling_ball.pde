! A ball cooling from u = sin(pi r)/r in one spherical coordinate: u = exp(-pi^2 t) sin(pi r)/r.
! The time error is controlled step by step and adds up over the run: about 0.04 % here.
! expect middle = 0.745415678 within 0.1%
! expect centre = 1.17089621 within 0.1%
TITLE 'Cooling ball'
COORDINATES sphere1
SELECT errlim = 1e-5
VARIABLES u(threshold = 0.1)
INITIAL VALUES u = IF r > 0 THEN sin(pi*r)/r ELSE pi
EQUATIONS u: div(grad(u)) = dt(u)
BOUNDARIES
  REGION 1 START(0) LINE TO (1) POINT VALUE(u) = 0
TIME 0 TO 0.1
PLOTS
  FOR t = 0.1
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.5) AS 'middle'
    REPORT val(u,0) AS 'centre'
END
