#pragma once
// Choosing mines to close: first the youngest still ramping up, then the most
// depleted.

#include <ostream>
#include <vector>

namespace depletion {

struct Mine {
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

struct ClosurePlan {
    double unshut = 0.0;
    std::vector<Mine> shut;
    double keptreserves = 0.0;
    std::vector<Mine> kept;
};

bool splitteronline(const Mine& a, const Mine& b);
bool splitterremain(const Mine& a, const Mine& b);
ClosurePlan choose_mines_to_close(const std::vector<Mine>& mines, double rampup, double year,
                                  double howmany, const std::vector<double>& plateau,
                                  std::ostream& messages);
double mines_to_close(const std::vector<Mine>& mines, double rampup, double year, double excess,
                      const std::vector<double>& plateau);

// Production of mine m in step y (upgraded or not).
double mine_output(const Mine& m, double rampup, double y, const std::vector<double>& plateau,
                   std::ostream& messages);

}  // namespace depletion
