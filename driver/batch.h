#pragma once
// Many runs of one base input, each with its own edits, on a pool of
// threads. Each sample is a run of its own (its own copy of the inputs, its
// own console text, nothing shared), so it gives bit for bit what the same
// inputs give alone; a sample that has to be stopped fails with its
// message while the others go on.

#include <functional>
#include <vector>

#include "driver/edits.h"
#include "driver/inputs.h"
#include "driver/run.h"

namespace depletion {

// The inputs of sample i: base with edits[i] applied in order.
RunInputs sample_inputs(const RunInputs& base, const std::vector<Edit>& edits);

// Runs every sample, threads at a time (0: one per core), and calls
// finish(i, run) in the worker that ran sample i. The samples are taken in
// order; finish must only touch what belongs to sample i. The threads are
// all started before any sample begins; when the system refuses one (no
// thread, no memory for its start), no sample is begun, the threads that did
// start are joined, and std::runtime_error is thrown saying how many threads
// started: the caller gets an error, never a terminate. A sample that found
// no memory even for its own failure (bad_alloc out of work) is run again
// alone once the others are done; any other exception out of work stops the
// batch the same way as a refused thread and reaches the caller.
void run_batch(const RunInputs& base, const std::vector<std::vector<Edit>>& edits, unsigned threads,
               const std::function<void(std::size_t, MemoryRun&&)>& finish);

// The most threads a batch starts, whatever is asked for: each thread
// reserves its stack (8 MB of address space by default), and beyond some
// thousands the system refuses to start more; no machine has as many cores.
constexpr unsigned kMaxBatchThreads = 1024;

// Calls work(i) for every i below count, threads at a time (0: one per
// core), taking the indices in order; work(i) runs in the worker that took i.
void for_each_sample(std::size_t count, unsigned threads,
                     const std::function<void(std::size_t)>& work);

// The number of threads run_batch uses for a request of threads and n
// samples: one per core for 0, never more than the samples or
// kMaxBatchThreads.
unsigned batch_threads(unsigned threads, std::size_t samples);

}  // namespace depletion
