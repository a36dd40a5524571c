{ A pin fin, solved in one dimension and compared with the textbook formula.
  Shows: one-dimensional domains, point conditions, two curves in one plot. }
TITLE 'Cooling fin'
COORDINATES cartesian1
SELECT errlim = 1e-5
VARIABLES rise                           ! temperature above the air, K
DEFINITIONS
  span = 0.1   diameter = 0.005          ! m
  k = 200                                ! conductivity of aluminium, W/(m K)
  film = 50                              ! heat transfer to the air, W/(m^2 K)
  root_rise = 80
  m = sqrt(4*film/(k*diameter))
  exact = root_rise*cosh(m*(span - x))/cosh(m*span)
EQUATIONS
  rise: dx(k*dx(rise)) = 4*film/diameter*rise
BOUNDARIES
  REGION 1
    START(0) POINT VALUE(rise) = root_rise
    LINE TO (span)                       ! no condition: the tip is insulated
PLOTS
  ELEVATION(rise, exact) FROM (0) TO (span) PNG AS 'Temperature rise'
  ELEVATION(rise - exact) FROM (0) TO (span) AS 'Error'
  SUMMARY
    REPORT integral(rise)/(root_rise*span) AS 'Fin efficiency'
    REPORT tanh(m*span)/(m*span) AS 'By formula'
END
