{ Ideal flow past a cylinder in a channel, by its stream function. In an open stream the
  fastest flow is twice the oncoming speed; the walls raise it a little.
  Shows: a hole in a domain, named paths, vector plots, a plot along a boundary. }
TITLE 'Flow past a cylinder'
SELECT errlim = 1e-4
VARIABLES psi
DEFINITIONS
  speed = 1
  flow = vector(dy(psi), -dx(psi))
  pressure = 1 - (magnitude(flow)/speed)^2       ! coefficient, by Bernoulli's law
EQUATIONS
  psi: div(grad(psi)) = 0
BOUNDARIES
  REGION 1
    START(-6,-4) VALUE(psi) = speed*y            ! uniform flow at the ends and walls
    LINE TO (6,-4) TO (6,4) TO (-6,4) TO CLOSE
    START 'cylinder' (1,0) VALUE(psi) = 0        ! a second loop cuts a hole
    MESH_SPACING = 0.08                          ! speeds are derivatives: they need fine cells
    ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  CONTOUR(psi) PNG AS 'Streamlines'
  VECTOR(flow) ZOOM(-2,-2,4,4) AS 'Velocity'
  CONTOUR(pressure) PAINTED AS 'Pressure coefficient'
  ELEVATION(pressure) ON 'cylinder' AS 'Pressure round the cylinder'
  SUMMARY
    REPORT val(magnitude(flow),0,1) AS 'Speed at the shoulder'
END
