{ The capacitance of a coaxial cable whose core, in a plastic sleeve, lies off centre.
  Shows: materials as regions, EXCLUDE, one result found in two ways. }
TITLE 'Coaxial cable'
SELECT errlim = 1e-5
VARIABLES volts
DEFINITIONS
  eps0 = 8.854                           ! pF/m
  eps = 1                                ! relative permittivity; the sleeve redefines it
  shift = 1                              ! mm
  field = -grad(volts)
EQUATIONS
  volts: div(eps*grad(volts)) = 0
BOUNDARIES
  REGION 1 'air'
    START 'shield' (4,0) VALUE(volts) = 0 ARC(CENTER = 0,0) ANGLE = 360
  REGION 2 'sleeve' eps = 2.3            ! a later region covers an earlier one
    START(shift + 2,0) ARC(CENTER = shift,0) ANGLE = 360
  EXCLUDE
    START(shift + 0.8,0) VALUE(volts) = 1 ARC(CENTER = shift,0) ANGLE = 360
PLOTS
  GRID(x,y)
  CONTOUR(volts) AS 'Potential'
  CONTOUR(magnitude(field)) PAINTED PNG AS 'Field strength, V/mm'
  SUMMARY
    REPORT eps0*integral(eps*dot(field,field)) AS 'pF/m, from the energy'
    REPORT eps0*line_integral(eps*normal(field),'shield') AS 'pF/m, from the charge'
END
