{ Torsion of a square shaft whose corners are rounded more and more. Prandtl's stress function
  is zero on the rim, and twice its integral is the torsion constant: 2.249 for the sharp
  square of side 2, and pi/2 for the circle inside it.
  Shows: stages that change the shape, FILLET, a history over the stages. }
TITLE 'Torsion of a shaft'
SELECT stages = 4  errlim = 1e-4
VARIABLES phi
DEFINITIONS
  rounding = STAGED(0.1, 0.35, 0.6, 0.9)
  torsion_constant = 2*integral(phi)
EQUATIONS
  phi: div(grad(phi)) + 2 = 0
BOUNDARIES
  REGION 1
    START(0,-1) VALUE(phi) = 0
    LINE TO (1,-1) FILLET(rounding) TO (1,1) FILLET(rounding)
         TO (-1,1) FILLET(rounding) TO (-1,-1) FILLET(rounding) TO CLOSE
PLOTS
  CONTOUR(magnitude(grad(phi))) PAINTED AS 'Shear stress'
    REPORT rounding  REPORT torsion_constant
HISTORIES
  HISTORY(torsion_constant) VERSUS rounding PNG AS 'Torsion constant'
END
