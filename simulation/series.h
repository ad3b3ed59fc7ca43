#pragma once
// What a run returns: one series of yearly values per resource, then the
// demand and recycling series, and why the run was stopped if it was.

#include <string>
#include <vector>

namespace depletion {

struct SeriesPoint {  // one point of a result series
    float year = 0.0f;
    float rate = 0.0f;  // production, demand or recycled amount of that year
};

struct Series {                       // one result series
    std::vector<SeriesPoint> points;  // one per consecutive whole year
    std::string key;                  // six names joined by "+"
};

struct SimulationOutcome {
    std::vector<Series> series;
    // The "depletion: ..." lines also written to the console's error stream;
    // empty when the run ended by itself.
    std::string stop_notice;
};

}  // namespace depletion
