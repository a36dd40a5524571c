{ Steady heat flow in a plate with a hot pipe through it and a copper insert. }
TITLE 'Heated plate'
VARIABLES temp
DEFINITIONS
  k = 1                                  { conductivity }
EQUATIONS
  div(k*grad(temp)) = 0
BOUNDARIES
  REGION 1 'plate'
    START(0,0) VALUE(temp) = 20          { the rim is cooled }
    LINE TO (4,0) TO (4,3) TO (0,3) TO CLOSE
    START(1.7,1.8) VALUE(temp) = 100     { the pipe }
    ARC(CENTER=1.2,1.8) ANGLE=360 CLOSE
  REGION 2 'insert' k = 10
    START(3.3,1.1) ARC(CENTER=2.7,1.1) ANGLE=360 CLOSE
PLOTS
  CONTOUR(temp) PAINTED AS 'Temperature' PNG
  SURFACE(temp) AS 'Temperature'
  VECTOR(-k*grad(temp)) NORM AS 'Heat flow'
  ELEVATION(temp) FROM (0,2.36) TO (4,0.5)
END
