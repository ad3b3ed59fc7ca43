#pragma once
// Choosing mines to close: first the youngest still ramping up, then the most
// depleted.

#include <vector>

namespace depletion {

struct cmines {
    double starttime = 0.0;
    double peakrate = 0.0;
    double mineURR = 0.0;
    double lifeend = 0.0;
    double upgradeURR = 0.0;
    double upgradeage = 0.0;
    double initialURR = 0.0;
    double endtime = 0.0;
    double remaining = 0.0;
    int upgraded = -1;
};

struct shutty {
    double unshut = 0.0;
    std::vector<cmines> shut;
    double keptreserves = 0.0;
    std::vector<cmines> kept;
};

bool splitteronline(const cmines& a, const cmines& b);
bool splitterremain(const cmines& a, const cmines& b);
shutty shuttingmines(const std::vector<cmines>& mines, double rampup, double year, double howmany,
                     const std::vector<double>& plateau);
double howmanyminestoremove(const std::vector<cmines>& mines, double rampup, double year,
                            double excess, const std::vector<double>& plateau);

// Production of mine m in step y (upgraded or not).
double mineproduction(const cmines& m, double rampup, double y, const std::vector<double>& plateau);

}  // namespace depletion
