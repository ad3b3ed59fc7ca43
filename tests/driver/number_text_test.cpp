// The printf-based shortest number text (the fallback of builds without a
// floating-point std::to_chars) against std::to_chars itself, which is the
// reference: the same text for every double tried.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver/edits.h"

namespace depletion {
namespace {

std::string reference_text(double value) {
    char buffer[64];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
}

double from_bits(std::uint64_t bits) {
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Values where the two forms meet or a rule turns: ties of length between
// plain and scientific, the exponent's third digit, integers past 2^53
// printed exactly, subnormals, the largest double.
TEST(shortestnumbertext, equalsToCharsAtTheEdges) {
    std::vector<double> values = {0.0,       -0.0,         1.0,
                                  -1.0,      0.1,          0.0001,
                                  0.001,     1e-5,         12345.0,
                                  123456.0,  1e15,         1e16,
                                  1e21,      1e22,         1e23,
                                  2e22,      1.5e22,       9007199254740993.0,
                                  1e100,     1e-100,       1e-99,
                                  5e-324,    2.225e-308,   1.7976931348623157e308,
                                  1.0 / 3.0, 2400.0 * 1.1, 123456789012345680000.0};
    for (int power = -30; power <= 30; ++power)
        for (double mantissa : {1.0, 1.5, 2.5, 9.99, 1.2345678901234567})
            values.push_back(mantissa * std::pow(10.0, power));
    for (double value : values) {
        EXPECT_EQ(shortest_number_text(value), reference_text(value)) << value;
        EXPECT_EQ(shortest_number_text(-value), reference_text(-value)) << -value;
    }
}

TEST(shortestnumbertext, equalsToCharsOnManyDoubles) {
    std::mt19937_64 random(20260102);
    std::uniform_int_distribution<int> digits(1, 17);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int k = 0; k < 200000; ++k) {
        // Any bit pattern (NaN and infinity aside: the tables never hold them).
        const double any = from_bits(random());
        if (std::isfinite(any)) {
            ASSERT_EQ(shortest_number_text(any), reference_text(any)) << any;
        }
        // A number as typed: a few digits at a power of ten, and the result
        // of scaling it as the edits do.
        const double mantissa = std::floor(std::ldexp(static_cast<double>(random() >> 11), -53) *
                                           std::pow(10.0, digits(random)));
        const double typed = mantissa * std::pow(10.0, exponent(random));
        ASSERT_EQ(shortest_number_text(typed), reference_text(typed)) << typed;
        const double scaled = typed * 1.1;
        ASSERT_EQ(shortest_number_text(scaled), reference_text(scaled)) << scaled;
    }
}

TEST(shortestnumbertext, writesInfinityAndNaNAsToCharsDoes) {
    for (double value :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(shortest_number_text(value), reference_text(value));
}

}  // namespace
}  // namespace depletion
