#pragma once
// The parameters of a run: the 24 values of Interaction.csv and the fixed
// constants the parameter reader sets.

#include <vector>

namespace depletion {

struct ModelParameters {
    double shutoffpercent = 0.0;
    int timedelay = 0;
    double initdemand = 0.0;
    double kDD = 0.0;
    double maxdemand = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
    double k3 = 0.0;
    double k4 = 0.0;
    double whendisc = 0.0;
    double k5 = 0.0;
    double shortfallfloor = 0.0;
    double warmupyears = 0.0;
    // The fuel factors and the coal and gas share curves below are set by the
    // parameter reader, but no model reads them: demand is one total for
    // every resource, and no resource has a fuel of its own.
    double oilfactor = 1.0;
    double coalfactor = 1.0;
    double gasfactor = 1.0;
    double demandupper = 0.0;
    double demandlower = 0.0;
    double demandrate = 0.0;
    double demandmidyear = 0.0;
    double demandq = 0.0;
    double demandnu = 0.0;
    double coalupper = 100.0;
    double coallower = 29.5;
    double coalrate = 0.03;
    double coalmidyear = 1966.0;
    double coalq = 10.0;
    double coalnu = 25.0;
    double gashigh = 27.0;
    double gaslow = 0.0;
    double gasrate = 0.03;
    double gasmidyear = 1960.0;
    // element 0 unused; then recyclelag, recyclelow, recyclehigh, recyclerate, recyclemidyear
    std::vector<double> recycling{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

}  // namespace depletion
