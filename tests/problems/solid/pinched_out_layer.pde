! The lower layer thins to nothing along x = 0.5 and is shut beyond it, over a region of its own.
! Both layers conduct alike, so the potential rises with height alone.
! expect lower = 0.125 within 1e-8
! expect upper = 0.875 within 1e-8
! expect shallow = 0.2 within 1e-6
! expect deep = 0.5 within 1e-6
TITLE 'Pinched-out layer'
COORDINATES cartesian3
VARIABLES u
EQUATIONS u: div(grad(u)) = 0
EXTRUSION
  SURFACE 'bottom' z = 0
  LAYER 'lower'
  SURFACE z = MAX(0, x-0.5)
  LAYER 'upper'
  SURFACE 'top' z = 1
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 1
  REGION 1
    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
  REGION 'shut'
    START(0,0) LINE TO (0.5,0) TO (0.5,1) TO (0,1) TO CLOSE
PLOTS
  SUMMARY EXPORT FILE = 'results.txt'
    REPORT vol_integral(1,'lower') AS 'lower'
    REPORT vol_integral(1,'upper') AS 'upper'
    REPORT val(u,0.9,0.5,0.2) AS 'shallow'
    REPORT val(u,0.25,0.5,0.5) AS 'deep'
END
