! A long thick cylinder, r from 1 to 2, under an inner pressure of 1 (E = 1, nu = 0.3), in
! axisymmetric coordinates with its ends held from moving axially, so in plane strain:
! u = (1 + nu) p a^2 / (E (b^2 - a^2)) ((1 - 2 nu) r + b^2/r). The axial displacement is 0.
! expect inner = 1.90666667 within 0.05%
! expect outer = 1.21333333 within 0.05%
TITLE 'Thick cylinder, axisymmetric'
COORDINATES ycylinder('r','z')
SELECT errlim = 1e-5
VARIABLES u w(threshold = 0.1)
DEFINITIONS E = 1  nu = 0.3
  G = E/(2*(1+nu))  lam = E*nu/((1+nu)*(1-2*nu))
  er = dr(u)  et = u/r  ez = dz(w)  grz = dz(u) + dr(w)
  tr = er + et + ez
  sr = lam*tr + 2*G*er  st = lam*tr + 2*G*et  sz = lam*tr + 2*G*ez  srz = G*grz
EQUATIONS
  u: dr(r*sr)/r - st/r + dz(srz) = 0
  w: dr(r*srz)/r + dz(sz) = 0
BOUNDARIES
  REGION 1
    START(1,0) VALUE(w) = 0 NATURAL(u) = 0 LINE TO (2,0)
    NATURAL(u) = 0 NATURAL(w) = 0 LINE TO (2,1)
    VALUE(w) = 0 NATURAL(u) = 0 LINE TO (1,1)
    NATURAL(u) = 1 NATURAL(w) = 0 LINE TO CLOSE
PLOTS
  SUMMARY('Results') EXPORT FILE = 'results.txt'
    REPORT val(u,1,0.5) AS 'inner'
    REPORT val(u,2,0.5) AS 'outer'
END
