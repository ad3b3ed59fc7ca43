#pragma once
// One mine of a mine resource: its curve (see mine_profile.h) and what it
// still holds.

namespace depletion {

// Steps count the simulated years of the resource, 1 in its first step.
struct Mine {
    double start_step = 0.0;  // step in which the mine (re)opened
    double peak_rate = 0.0;   // rate of its plateau (of each unit once upgraded)
    double size = 0.0;        // what its present curve produces in all
    // The calendar year in which its life ends, and the same end as a step;
    // life_end_year is kept for a reader of the record, the model reads end_step.
    double life_end_year = 0.0;
    double held_at_upgrade = 0.0;  // what it held when upgraded (0: not upgraded)
    double upgrade_age = 0.0;      // its age in steps at the upgrade; 0: from its start
    // The size it was first opened with; carried along for a reader of the
    // record (the tests tell mines apart by it), never read by the model.
    double initial_size = 0.0;
    double end_step = 0.0;
    double remaining = 0.0;    // what it still holds after the booked steps
    int upgraded_at_age = -1;  // -1: never upgraded; else its whole age at the upgrade
};

}  // namespace depletion
