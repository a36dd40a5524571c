// Real roots of quadratics and cubics within the parameter range of one curve segment.
#pragma once

#include "baselib/containers/vector1.h"

/// Collects the roots t with −lo < t < 1 + hi, in the order found.
struct crossing {
    dvector roots;
    double lo = 0;
    double hi = 0;

    /// Appends the roots of a·t³ + b·t² + c·t + d.
    void bcross3(double a, double b, double c, double d);
    /// Appends the roots of a·t² + b·t + c; a double root twice.
    void bcross2(double a, double b, double c);

private:
    void offer(double t);
};
