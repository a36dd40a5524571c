{ The magnetic field of a coil round an iron rod. The problem has an axis of symmetry, so the
  vector potential has one component, which points round the axis.
  Shows: cylindrical coordinates, a source and a material confined to regions. }
TITLE 'Solenoid with an iron core'
COORDINATES ycylinder('r','z')
SELECT errlim = 1e-4
VARIABLES a                              ! vector potential, T m
DEFINITIONS
  mu0 = 4e-7*pi
  mu = 1                                 ! relative permeability
  current = 0                            ! A/m^2
  far = 0.15                             ! m
  b = vector(-dz(a), dr(r*a)/r)
EQUATIONS
  a: dr(dr(r*a)/(r*mu)) + dz(dz(a)/mu) + mu0*current = 0
BOUNDARIES
  REGION 1 'air'
    START(0,-far) VALUE(a) = 0 ARC(CENTER = 0,0) ANGLE = 180 LINE TO CLOSE
  REGION 2 'core' mu = 500
    START(0,-0.04) LINE TO (0.01,-0.04) TO (0.01,0.04) TO (0,0.04) TO CLOSE
  REGION 3 'coil' current = 2e6
    START(0.015,-0.03) LINE TO (0.025,-0.03) TO (0.025,0.03) TO (0.015,0.03) TO CLOSE
PLOTS
  CONTOUR(r*a) ZOOM(0,-0.06,0.12,0.12) PNG AS 'Field lines'
  VECTOR(b) NORM ZOOM(0,-0.06,0.12,0.12) AS 'Flux density'
  ELEVATION(ycomp(b)) FROM (0.005,-0.1) TO (0.005,0.1) AS 'Axial flux density, T'
  SUMMARY
    REPORT vol_integral(a*current,'coil')/2 AS 'Stored energy, J'
END
