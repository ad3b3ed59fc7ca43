#pragma once
// The standard normal quantile (the inverse of the normal distribution
// function) by Cephes' ndtri (S. L. Moshier, Cephes Math Library, 1984-2000),
// operation for operation as scipy.special.ndtri evaluates it, so that a
// design's normal and lognormal draws keep their bits without scipy.special
// (a tenth of a second of every ensemble's start). The tests hold it to
// scipy's values.

#include <cmath>
#include <limits>

namespace depletion {

namespace normal_quantile_detail {

// for 0 <= |y - 0.5| <= 3/8
constexpr double P0[5] = {-5.99633501014107895267E1, 9.80010754185999661536E1,
                          -5.66762857469070293439E1, 1.39312609387279679503E1,
                          -1.23916583867381258016E0};
constexpr double Q0[8] = {1.95448858338141759834E0, 4.67627912898881538453E0,
                          8.63602421390890590575E1, -2.25462687854119370527E2,
                          2.00260212380060660359E2, -8.20372256168333339912E1,
                          1.59056225126211695515E1, -1.18331621121330003142E0};
// for z = sqrt(-2 log y) from 2 to 8: y from exp(-2) to exp(-32)
constexpr double P1[9] = {
    4.05544892305962419923E0,   3.15251094599893866154E1,   5.71628192246421288162E1,
    4.40805073893200834700E1,   1.46849561928858024014E1,   2.18663306850790267539E0,
    -1.40256079171354495875E-1, -3.50424626827848203418E-2, -8.57456785154685413611E-4};
constexpr double Q1[8] = {1.57799883256466749731E1,   4.53907635128879210584E1,
                          4.13172038254672030440E1,   1.50425385692907503408E1,
                          2.50464946208309415979E0,   -1.42182922854787788574E-1,
                          -3.80806407691578277194E-2, -9.33259480895457427372E-4};
// for z from 8 to 64: y from exp(-32) to exp(-2048)
constexpr double P2[9] = {
    3.23774891776946035970E0,  6.91522889068984211695E0,  3.93881025292474443415E0,
    1.33303460815807542389E0,  2.01485389549179081538E-1, 1.23716634817820021358E-2,
    3.01581553508235416007E-4, 2.65806974686737550832E-6, 6.23974539184983293730E-9};
constexpr double Q2[8] = {6.02427039364742014255E0,  3.67983563856160859403E0,
                          1.37702099489081330271E0,  2.16236993594496635890E-1,
                          1.34204006088543189037E-2, 3.28014464682127739104E-4,
                          2.89247864745380683936E-6, 6.79019408009981274425E-9};
constexpr double kSqrtTwoPi = 2.50662827463100050242E0;
constexpr double kExpMinusTwo = 0.13533528323661269189;

// c[0] x^N + ... + c[N], by Horner's rule
template <int N>
double polynomial(double x, const double (&c)[N + 1]) {
    double sum = c[0];
    for (int i = 1; i <= N; ++i)
        sum = sum * x + c[i];
    return sum;
}

// x^N + c[0] x^(N-1) + ... + c[N-1]
template <int N>
double monic_polynomial(double x, const double (&c)[N]) {
    double sum = x + c[0];
    for (int i = 1; i < N; ++i)
        sum = sum * x + c[i];
    return sum;
}

}  // namespace normal_quantile_detail

// The x with Phi(x) = p: -inf at 0, +inf at 1, not a number outside [0, 1]
// and for a NaN.
inline double normal_quantile(double p) {
    namespace d = normal_quantile_detail;
    if (p == 0.0)
        return -std::numeric_limits<double>::infinity();
    if (p == 1.0)
        return std::numeric_limits<double>::infinity();
    if (p < 0.0 || p > 1.0)
        return std::numeric_limits<double>::quiet_NaN();  // a NaN goes through, as in Cephes
    bool lower = true;
    double y = p;
    if (y > 1.0 - d::kExpMinusTwo) {
        y = 1.0 - y;
        lower = false;
    }
    if (y > d::kExpMinusTwo) {
        y = y - 0.5;
        const double y2 = y * y;
        const double x =
            y + y * (y2 * d::polynomial<4>(y2, d::P0) / d::monic_polynomial<8>(y2, d::Q0));
        return x * d::kSqrtTwoPi;
    }
    const double x = std::sqrt(-2.0 * std::log(y));
    const double x0 = x - std::log(x) / x;
    const double z = 1.0 / x;
    const double x1 = x < 8.0 ? z * d::polynomial<8>(z, d::P1) / d::monic_polynomial<8>(z, d::Q1)
                              : z * d::polynomial<8>(z, d::P2) / d::monic_polynomial<8>(z, d::Q2);
    const double result = x0 - x1;
    return lower ? -result : result;
}

}  // namespace depletion
