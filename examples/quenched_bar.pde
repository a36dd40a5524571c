{ A hot steel bar of square section is dropped into oil. A quarter of the section is solved.
  Shows: time dependence, cooling by convection, plot times, histories at points. }
TITLE 'Quenched bar'
SELECT errlim = 1e-3
VARIABLES temp(THRESHOLD = 10)           ! degrees C
DEFINITIONS
  half = 0.025                           ! m
  k = 30                                 ! W/(m K)
  capacity = 7800*600                    ! J/(m^3 K)
  film = 1500                            ! W/(m^2 K)
  oil = 60
INITIAL VALUES
  temp = 850
EQUATIONS
  temp: div(k*grad(temp)) = capacity*dt(temp)
BOUNDARIES
  REGION 1
    START(0,0) LINE TO (half,0)
    NATURAL(temp) = film*(oil - temp)    ! the heat that flows in through unit area
    LINE TO (half,half) TO (0,half)
    NATURAL(temp) = 0 LINE TO CLOSE
TIME 0 TO 120
PLOTS
  FOR t = 5, 30 BY 30 TO 120
    CONTOUR(temp) PAINTED AS 'Temperature'
    ELEVATION(temp) FROM (0,0) TO (half,half) AS 'From the centre to a corner'
HISTORIES
  HISTORY(temp) AT (0,0) (half,0) (half,half) PNG AS 'Centre, face and corner'
END
