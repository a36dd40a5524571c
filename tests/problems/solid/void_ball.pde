! A ball-shaped void in a box, made of two surfaces that meet on its equator, with u = z imposed
! on every face. Beside the equator the layers above and below the ball are horn-shaped.
! expect void = 4.1887902 within 0.5%
! expect misfit = 0 within 1e-4
TITLE 'Void ball'
COORDINATES cartesian3
SELECT errlim = 1e-4
VARIABLES u
DEFINITIONS height = sqrt(max(1 - x^2 - y^2, 0))
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = -2
  SURFACE 'low' z = -height
  SURFACE 'high' z = height
  SURFACE 'top' z = 2
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = z
  SURFACE 'low' VALUE(u) = z
  SURFACE 'high' VALUE(u) = z
  SURFACE 'top' VALUE(u) = z
  REGION 1
    START(-2,-2) VALUE(u) = z LINE TO (2,-2) TO (2,2) TO (-2,2) TO CLOSE
  REGION 2
    LAYER 2 VOID
    START(1,0) ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT 64 - integral(1) AS 'void'
    REPORT sqrt(integral((u-z)^2)) AS 'misfit'
END
