{ A steel plate with a round hole, pulled along x (plane stress). By symmetry a quarter is
  enough. In a very wide plate the stress beside the hole is three times the applied one.
  Shows: coupled equations, loads as natural conditions, a deformed mesh, ZOOM. }
TITLE 'Plate with a hole'
SELECT errlim = 1e-5
VARIABLES u v                            ! displacements along x and y, mm
DEFINITIONS
  half = 100   hole = 10                 ! mm
  young = 210e3   poisson = 0.3          ! MPa
  pull = 100                             ! MPa
  stiff = young/(1 - poisson^2)
  sx = stiff*(dx(u) + poisson*dy(v))
  sy = stiff*(dy(v) + poisson*dx(u))
  sxy = stiff*(1 - poisson)/2*(dy(u) + dx(v))
  mises = sqrt(sx^2 - sx*sy + sy^2 + 3*sxy^2)
EQUATIONS
  ! Written as divergences of stress, so that NATURAL is the force on unit area.
  u: dx(sx) + dy(sxy) = 0
  v: dx(sxy) + dy(sy) = 0
BOUNDARIES
  REGION 1
    START(hole,0)
    NATURAL(u) = 0  VALUE(v) = 0       LINE TO (half,0)       ! plane of symmetry
    NATURAL(u) = pull  NATURAL(v) = 0  LINE TO (half,half)    ! loaded edge
    NATURAL(u) = 0                     LINE TO (0,half)       ! free edge
    VALUE(u) = 0                       LINE TO (0,hole)       ! plane of symmetry
    NATURAL(u) = 0                     ARC(CENTER = 0,0) TO CLOSE
PLOTS
  GRID(x + 300*u, y + 300*v) AS 'Deformation, 300 times enlarged'
  CONTOUR(mises) PAINTED ZOOM(0,0,3*hole,3*hole) PNG AS 'Von Mises stress'
  ELEVATION(sx) FROM (0,hole) TO (0,half) AS 'Stress across the narrowest section'
  SUMMARY
    REPORT val(sx,0,hole)/pull AS 'Stress concentration'
END
