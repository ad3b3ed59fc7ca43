/*
 * Holds the sizing of a new mine and the count of mines needed to pass the resource against
 * references written out here, a formula for the first and a plain counting loop for the second.
 */
#include "mines/new_mine_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace depletion {
namespace {

TEST(NewMineSize, FollowsTheCalendar) {
    MineResource m;
    m.earlypeak = 8;
    m.latepeak = 14;
    m.earlylife = 25;
    m.latelife = 9;
    m.peakmidyear = 1990;
    m.peaksteepness = 0.07;
    for (double rampup : {1.5, 3.0, 7.0}) {
        m.rampup = rampup;
        for (double D : {1950.0, 1990.0, 2031.0}) {
            const double peak = std::tanh((D - 1990) * 0.07) * (14.0 - 8) / 2 + (8.0 + 14) / 2;
            const double life = std::log10(peak / 14) / std::log10(8.0 / 14) * (25.0 - 9) + 9;
            // At D = 2031 the life is about 9.04, so a ramp of 7 (2 x 7 = 14) takes the second
            // branch; the other eight combinations take the first.
            const double size =
                life > 2 * rampup ? (life - rampup) * peak : peak * life / (2 * rampup);
            const NewMineSize nm = size_new_mine(m, D);
            EXPECT_EQ(nm.peak_rate, peak);
            EXPECT_EQ(nm.life, life);
            EXPECT_EQ(nm.size, size) << rampup << " " << D;
        }
    }
    // With equal peaks the life formula would be 0 / 0, so the midpoint (25 + 9) / 2 = 17 is
    // expected instead.
    m.latepeak = 8;
    m.rampup = 2;
    EXPECT_EQ(size_new_mine(m, 2000).life, 17.0);
    EXPECT_EQ(size_new_mine(m, 2000).size, 15.0 * 8);
}

TEST(NewMineSize, FirstOvershootMatchesCounting) {
    struct row {
        double new_mine_size, assigned_to_mines, resourceURR, bound;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const row& r : {row{100, 750, 1000, inf}, row{100, 800, 1000, inf}, row{100, 800, 1000, 2},
                         row{0.1, 0.2, 1000, inf}, row{1e-3, 999.9, 1000, inf}, row{3, 0, 1e5, 50},
                         row{7, 1e10, 1e10 + 2e-6, inf}, row{1e-7, 1e10, 1e10 + 4e-6, inf},
                         row{500, 0, 100, inf}}) {
        double n = 1;
        // The test is strict: 800 + 2 x 100 only equals 1000, so the count goes on to 3 unless the
        // bound of 2 stops it.
        while (!(r.new_mine_size * n + r.assigned_to_mines > r.resourceURR) && n < r.bound)
            n += 1;
        EXPECT_EQ(first_overshoot(r.new_mine_size, r.assigned_to_mines, r.resourceURR, r.bound), n)
            << r.new_mine_size << " " << r.assigned_to_mines;
    }
}

}  // namespace
}  // namespace depletion
