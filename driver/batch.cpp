#include "driver/batch.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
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
// fails alone, as the command line would with its message and status 2
// (where not even that fits, for_each_sample runs it again alone).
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

// A batch's threads start in three stages. All are made first, while a
// reserve of address space is held back. Then, with the reserve given back
// and no sample running, each makes the C++ runtime's thread-local state:
// the C library allocates it on a thread's first use and, where that
// allocation finds no memory, ends the process rather than fail. Only when
// every thread has done so do the samples begin.
enum class Stage { made, ready, run };

struct StartGate {
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::made;
    std::size_t ready = 0;

    void open(Stage next) {
        {
            const std::lock_guard lock(mutex);
            stage = next;
        }
        changed.notify_all();
    }
    void wait_for(Stage wanted) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stage >= wanted; });
    }
    void arrive() {
        {
            const std::lock_guard lock(mutex);
            ++ready;
        }
        changed.notify_all();
    }
    void wait_ready(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ready >= count; });
    }
};

// The address space held back while the threads are made, for their
// thread-local state and the allocator's first blocks (about a kilobyte a
// thread).
constexpr std::size_t kStartReserve = std::size_t{4} << 20;

// Why the system gave no further thread, held without allocating: the
// memory may be what ran out.
struct Refusal {
    std::array<char, 160> text{};
    bool refused() const { return text[0] != '\0'; }
    void note(const char* why) {
        if (!refused())
            std::snprintf(text.data(), text.size(), "%s", why);
    }
};

}  // namespace

void for_each_sample(std::size_t count, unsigned threads,
                     const std::function<void(std::size_t)>& work) {
    const unsigned workers = batch_threads(threads, count);
    std::atomic<std::size_t> next{0};
    // A sample whose work found no memory even to record its own failure
    // (the threads beside it held it all) is run again once the others are
    // done, alone: it then runs, or fails alone as a sample does.
    std::vector<unsigned char> again(count, 0);
    // The first other exception out of a sample's work: no further sample is
    // begun, and the caller gets it once every worker has stopped (a worker
    // never lets one out, which would end the process).
    std::exception_ptr failure;
    std::atomic_flag failed;
    const auto take = [&]() {
        try {
            for (std::size_t i = next++; i < count; i = next++) {
                try {
                    work(i);
                } catch (const std::bad_alloc&) {
                    again[i] = 1;
                }
            }
        } catch (...) {
            if (!failed.test_and_set())
                failure = std::current_exception();
            next = count;
        }
    };
    const auto run_again = [&]() {
        for (std::size_t i = 0; i < count; ++i)
            if (again[i] != 0)
                work(i);
    };
    if (workers <= 1) {
        take();
        if (failure)
            std::rethrow_exception(failure);
        run_again();
        return;
    }
    StartGate gate;
    const auto worker = [&]() {
        gate.wait_for(Stage::ready);
        // (The function is declared pure: the volatile keeps the call.)
        [[maybe_unused]] const volatile int in_flight = std::uncaught_exceptions();
        gate.arrive();
        gate.wait_for(Stage::run);
        take();
    };
    std::vector<std::thread> pool;
    pool.reserve(workers);
    Refusal refusal;
    void* reserve = mmap(nullptr, kStartReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserve == MAP_FAILED)
        refusal.note("no address space for the threads' start");
    for (unsigned t = 0; t < workers && !refusal.refused(); ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error& error) {
            refusal.note(error.what());
        } catch (const std::bad_alloc&) {
            refusal.note("no memory for another thread");
        }
    }
    if (reserve != MAP_FAILED)
        munmap(reserve, kStartReserve);
    gate.open(Stage::ready);
    gate.wait_ready(pool.size());
    if (refusal.refused())
        next = count;  // no sample is begun
    gate.open(Stage::run);
    for (std::thread& thread : pool)
        thread.join();
    if (refusal.refused())
        throw std::runtime_error("depletion: the system started " + std::to_string(pool.size()) +
                                 " of " + std::to_string(workers) + " threads (" +
                                 refusal.text.data() + "); ask for fewer threads");
    if (failure)
        std::rethrow_exception(failure);
    run_again();
}

void run_batch(const RunInputs& base, const std::vector<std::vector<Edit>>& edits, unsigned threads,
               const std::function<void(std::size_t, MemoryRun&&)>& finish) {
    for_each_sample(edits.size(), threads,
                    [&](std::size_t i) { finish(i, run_sample(base, edits[i])); });
}

}  // namespace depletion
