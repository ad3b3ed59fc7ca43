#include "driver/batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace depletion {

RunInputs sample_inputs(const RunInputs& base, const std::vector<Edit>& edits) {
    RunInputs inputs = base;
    for (const Edit& edit : edits)
        apply_edit(inputs, edit);
    return inputs;
}

unsigned batch_threads(unsigned threads, std::size_t samples) {
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    if (samples < threads)
        threads = static_cast<unsigned>(std::max<std::size_t>(samples, 1));
    return std::min(threads, kMaxBatchThreads);
}

namespace {

// One sample, whatever happens to it: a sample that runs out of memory
// fails alone, as the command line would with its message and status 2.
MemoryRun run_sample(const RunInputs& base, const std::vector<Edit>& edits) {
    try {
        return run_in_memory(sample_inputs(base, edits));
    } catch (const std::bad_alloc&) {
        MemoryRun failed;
        failed.result.status = kStatusStopped;
        failed.err = out_of_memory_message();
        return failed;
    }
}

}  // namespace

void for_each_sample(std::size_t count, unsigned threads,
                     const std::function<void(std::size_t)>& work) {
    const unsigned workers = batch_threads(threads, count);
    std::atomic<std::size_t> next{0};
    const auto take = [&]() {
        // The thread's exception state is made now, while its stack has just
        // been given: the C++ runtime keeps it in thread-local storage that
        // the C library allocates on first use and, when that allocation
        // fails, aborts the process. Made on a sample's first bad_alloc (the
        // memory exhausted), it took the interpreter down. (The function is
        // declared pure: the volatile keeps the call.)
        [[maybe_unused]] const volatile int in_flight = std::uncaught_exceptions();
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    if (workers <= 1) {
        take();
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(workers);
    std::string refused;
    for (unsigned t = 0; t < workers && refused.empty(); ++t) {
        try {
            pool.emplace_back(take);
        } catch (const std::system_error& error) {
            refused = error.what();
            next = count;  // no further sample is begun
        }
    }
    for (std::thread& thread : pool)
        thread.join();
    if (!refused.empty())
        throw std::runtime_error("depletion: the system started " + std::to_string(pool.size()) +
                                 " of " + std::to_string(workers) + " threads (" + refused +
                                 "); ask for fewer threads");
}

void run_batch(const RunInputs& base, const std::vector<std::vector<Edit>>& edits, unsigned threads,
               const std::function<void(std::size_t, MemoryRun&&)>& finish) {
    for_each_sample(edits.size(), threads,
                    [&](std::size_t i) { finish(i, run_sample(base, edits[i])); });
}

}  // namespace depletion
