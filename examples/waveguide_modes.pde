{ The lowest transverse magnetic modes of a rectangular waveguide. Each eigenvalue is the
  square of a cut-off wave number: (m pi/width)^2 + (n pi/height)^2.
  Shows: SELECT MODES, LAMBDA, plots that are repeated for each mode. }
TITLE 'Waveguide modes'
SELECT modes = 4  errlim = 1e-4
VARIABLES ez                             ! electric field along the guide
DEFINITIONS
  width = 22.86   height = 10.16         ! mm
  light = 299.79                         ! mm/ns
  cutoff = light*sqrt(lambda)/(2*pi)     ! GHz; 16.15 for the first mode
EQUATIONS
  ez: div(grad(ez)) + lambda*ez = 0
BOUNDARIES
  REGION 1
    START(0,0) VALUE(ez) = 0 LINE TO (width,0) TO (width,height) TO (0,height) TO CLOSE
PLOTS
  CONTOUR(ez) PAINTED PNG AS 'Axial field'
    REPORT cutoff AS 'Cut-off, GHz'
  SURFACE(ez) AS 'Axial field'
END
