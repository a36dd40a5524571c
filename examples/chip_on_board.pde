{ A chip on a ceramic board that is cooled from below.
  Shows: three dimensions by extrusion, layers, VOID, plots on cut planes, a heat balance. }
TITLE 'Chip on a board'
COORDINATES cartesian3
VARIABLES rise                           ! temperature above the coolant, K
DEFINITIONS                              ! lengths in mm
  k = 0.025                              ! conductivity of the board, W/(mm K)
  film = 0.002                           ! W/(mm^2 K)
  heating = 0                            ! W/mm^3
EQUATIONS
  rise: div(k*grad(rise)) + heating = 0
EXTRUSION                                ! from the bottom upwards
  SURFACE 'underside' z = 0
  LAYER 'board'
  SURFACE 'face' z = 2
  LAYER 'parts'
  SURFACE 'lid' z = 4
BOUNDARIES
  SURFACE 'underside' NATURAL(rise) = -film*rise
  REGION 1
    LAYER 'parts' VOID                   ! nothing stands on the board ...
    START(-10,-10) LINE TO (10,-10) TO (10,10) TO (-10,10) TO CLOSE
  REGION 2                               ! ... but the chip, which gives off 10 W
    LAYER 'parts' k = 0.15  heating = 10/(8*8*2)
    START(-4,-4) LINE TO (4,-4) TO (4,4) TO (-4,4) TO CLOSE
PLOTS
  GRID(x,y,z)
  CONTOUR(rise) PAINTED ON y = 0 PNG AS 'Section through the chip'
  CONTOUR(rise) PAINTED ON SURFACE 'underside' AS 'Underside'
  ELEVATION(rise) FROM (0,0,0) TO (0,0,4) AS 'Up through the middle'
  SUMMARY
    REPORT globalmax(rise) AS 'Greatest rise, K'
    REPORT vol_integral(heating) AS 'Heat made, W'
    REPORT surf_integral(film*rise,'underside') AS 'Heat removed, W'
END
