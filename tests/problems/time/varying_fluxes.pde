! u = exp(-t) cos(pi x)(1 + y^2) + x sin(t): a source, a value and two fluxes that all vary in
! time. With dt(u) on the left of div(grad(u)), NATURAL(u) is the outward flux -du/dn.
! expect probe = 0.503272862 within 0.05%
! expect misfit = 0 within 2e-4
TITLE 'Varying fluxes'
SELECT errlim = 1e-5
VARIABLES u(threshold = 0.1)
DEFINITIONS
  ue = exp(-t)*cos(pi*x)*(1 + y^2) + sin(t)*x
  src = -exp(-t)*cos(pi*x)*(1 + y^2) + cos(t)*x
        - exp(-t)*(-pi^2*cos(pi*x)*(1 + y^2) + 2*cos(pi*x))
INITIAL VALUES u = cos(pi*x)*(1 + y^2)
EQUATIONS u: dt(u) = div(grad(u)) + src
BOUNDARIES
  REGION 1
    START(0,0) NATURAL(u) = 0 LINE TO (1,0)
    VALUE(u) = ue LINE TO (1,1)
    NATURAL(u) = -2*exp(-t)*cos(pi*x) LINE TO (0,1)
    NATURAL(u) = sin(t) LINE TO CLOSE
TIME 0 TO 1
PLOTS
  FOR t = 1
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,0.3,0.4) AS 'probe'
    REPORT sqrt(integral((u - ue)^2)) AS 'misfit'
END
