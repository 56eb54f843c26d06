#!/usr/bin/python3
"""Extremal-phase Daubechies low-pass tables by spectral factorisation.

For N vanishing moments the squared magnitude of the low-pass filter is
    |H(w)|^2 = 2 cos^2N(w/2) P(sin^2(w/2)),  P(y) = sum_{k<N} C(N-1+k, k) y^k.
Every root y_i of P gives the pair z + 1/z = 2 - 4 y_i; the root inside the
unit circle is kept (minimum phase), so the energy of the table lies at its
start.  The product with (1 + z^-1)^N is normalised to sum sqrt(2).  Runs at
60 digits and prints each coefficient as the nearest double (17 digits), with
the checks sum h = sqrt 2, sum h^2 = 1 and the even shifts sum h[k] h[k+2m] = 0.

Used once to produce the Daubechies rows of src/analysis/filter_tables.cpp.
"""
import sys
from mpmath import mp, mpf, binomial, polyroots, sqrt, fabs

mp.dps = 60


def poly_mul(a, b):
    out = [mpf(0)] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            out[i + j] += x * y
    return out


def daubechies(n):
    if n == 1:
        return [1 / sqrt(2), 1 / sqrt(2)]
    # P(y), highest power first for polyroots.
    p = [binomial(n - 1 + k, k) for k in range(n)]
    ys = polyroots(list(reversed(p)), maxsteps=500, extraprec=400)
    # Coefficients in powers of z^-1, lowest first.
    h = [mpf(1)]
    for y in ys:
        b = 2 - 4 * y
        # z^2 - b z + 1 = 0; the two roots are reciprocal.
        disc = sqrt(b * b - 4)
        z1 = (b + disc) / 2
        z2 = (b - disc) / 2
        z = z1 if fabs(z1) < 1 else z2
        h = poly_mul(h, [mpf(1), -z])  # factor (1 - z z^-1)
    for _ in range(n):
        h = poly_mul(h, [mpf(1), mpf(1)])
    h = [mp.re(c) for c in h]
    s = sum(h)
    return [c * sqrt(2) / s for c in h]


def main():
    lengths = [int(a) for a in sys.argv[1:]] or list(range(2, 21, 2))
    for length in lengths:
        h = daubechies(length // 2)
        sum_ok = fabs(sum(h) - sqrt(2))
        energy = fabs(sum(c * c for c in h) - 1)
        worst = mpf(0)
        for m in range(1, length // 2):
            worst = max(worst, fabs(sum(h[k] * h[k + 2 * m] for k in range(length - 2 * m))))
        print(f"// D{length}: |sum-sqrt2| {mp.nstr(sum_ok, 3)} |energy-1| {mp.nstr(energy, 3)} "
              f"shifts {mp.nstr(worst, 3)}")
        print(", ".join(repr(float(c)) for c in h))


if __name__ == "__main__":
    main()
