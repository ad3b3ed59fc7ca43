#include "fields/field_projection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace depletion {

namespace {

// The rates a block holds: a field's first block holds one life, each next
// one twice the last, up to a few lives (a longer life gets a block of its
// own size), each rounded up to a power of two. A field of a few wells keeps
// a few lives' worth, a large one frees its memory a block of a few lives at
// a time. The resource keeps the freed blocks of each size for its fields'
// next ones.
constexpr std::size_t kLargestWellRatesBlock = 256;
// the blocks of one size a resource keeps
constexpr std::size_t kFreeRateBlocks = 32;

// The class of a block of capacity rates: the c with 2^c <= capacity <
// 2^(c + 1).
std::size_t rate_block_class(std::size_t capacity) {
    return static_cast<std::size_t>(std::bit_width(capacity)) - 1;
}

}  // namespace

void yearly_production(const WellCurve& c, long long first, std::size_t count, double* out) {
    if (count == 0)
        return;
    // curve_rate(c, y) is the cumulative production at y + 0.5 less that at
    // y - 0.5; the end of one year is the start of the next (the same
    // half-integer, exactly), so each cumulative value is worked out once
    // and every rate has the bits of curve_rate.
    double before = curve_cumulative(c, static_cast<double>(first) - 0.5);
    const auto time = [first](std::size_t k) {
        return static_cast<double>(first + static_cast<long long>(k)) + 0.5;
    };
    // The years before the decline, then those of the decline, where
    // curve_cumulative takes its decline branch (t past the start, the
    // ramp-up and the plateau, not past the end: a curve with a time that is
    // not a number has no such years here), then the rest.
    const bool numbers =
        !(std::isnan(c.start_time) || std::isnan(c.ramp_end) || std::isnan(c.plateau_end));
    const double decline_after = std::max(std::max(c.start_time, c.ramp_end), c.plateau_end);
    std::size_t k = 0;
    for (; k < count && !(numbers && time(k) > decline_after); ++k) {
        const double after = curve_cumulative(c, time(k));
        out[k] = after - before;
        before = after;
    }
    for (; k < count && time(k) <= c.end_time; ++k) {
        const double after = curve_decline(c, time(k));
        out[k] = after - before;
        before = after;
    }
    for (; k < count; ++k) {
        const double after = curve_cumulative(c, time(k));
        out[k] = after - before;
        before = after;
    }
}

RatesPlace start_well_rates(WellRateBook& book, std::size_t count, FieldScratch& scratch) {
    if (book.blocks.empty() || book.blocks.back().capacity() - book.blocks.back().size() < count) {
        const std::size_t last = book.blocks.empty() ? 0 : book.blocks.back().capacity();
        const std::size_t wanted =
            std::bit_ceil(std::max(count, std::min(kLargestWellRatesBlock, 2 * last)));
        RateBlock block;
        // a block another field gave back, of the same size
        const std::size_t size_class = rate_block_class(wanted);
        if (size_class < kRateBlockClasses && !scratch.free_rate_blocks[size_class].empty()) {
            std::vector<RateBlock>& free = scratch.free_rate_blocks[size_class];
            block = std::move(free.back());
            free.pop_back();
            block.clear();
        } else {
            block.reserve(wanted);
        }
        book.blocks.push_back(std::move(block));
        book.grown = true;
    }
    // within the block's capacity: its values never move
    RateBlock& last = book.blocks.back();
    RatesPlace place;
    place.block = book.first_block + static_cast<std::uint32_t>(book.blocks.size() - 1);
    place.at = last.size();
    last.resize(place.at + count);
    place.out = last.data() + place.at;
    return place;
}

namespace {

// A block no run reads goes to the resource's free blocks (a few of each
// size), or gives its memory back.
void free_rate_block(RateBlock& block, FieldScratch& scratch) {
    if (block.capacity() == 0)
        return;
    const std::size_t size_class = rate_block_class(block.capacity());
    if (size_class < kRateBlockClasses &&
        scratch.free_rate_blocks[size_class].size() < kFreeRateBlocks)
        scratch.free_rate_blocks[size_class].push_back(std::move(block));
    block = RateBlock();
}

}  // namespace

void drop_past_well_rates(Field& field, long long year, FieldScratch& scratch) {
    WellRateBook& book = field.well_rates;
    if (!book.grown)
        return;
    book.grown = false;
    // the blocks a run online still reads, and the last (new rates go there)
    std::vector<char>& read = scratch.rate_blocks_read;
    read.assign(book.blocks.size(), 0);
    read.back() = 1;
    for (WellRun& run : field.wells_online.runs) {
        if (run.rates_count == 0)
            continue;
        if (year - run.rates_year >= static_cast<long long>(run.rates_count)) {
            run.rates_count = 0;  // all read
            continue;
        }
        read[run.rates_block - book.first_block] = 1;
    }
    for (WellRun& run : field.wells_shut_in.runs)
        run.rates_count = 0;  // nothing reads them again: a reopened well gets a new curve
    // The others are freed; those at the front leave the list.
    for (std::size_t i = 0; i < book.blocks.size(); ++i) {
        if (!read[i])
            free_rate_block(book.blocks[i], scratch);
    }
    std::size_t dropped = 0;
    while (!read[dropped])
        ++dropped;
    book.blocks.erase(book.blocks.begin(),
                      book.blocks.begin() + static_cast<std::ptrdiff_t>(dropped));
    book.first_block += static_cast<std::uint32_t>(dropped);
}

void release_well_rates(Field& field, FieldScratch& scratch) {
    for (WellRun& run : field.wells_online.runs)
        run.rates_count = 0;
    for (WellRun& run : field.wells_shut_in.runs)
        run.rates_count = 0;
    for (RateBlock& block : field.well_rates.blocks)
        free_rate_block(block, scratch);
    field.well_rates = WellRateBook();
}

void extend_field_projection(Field& field, double life_end) {
    if (field.last_projected_year < life_end) {
        const double first = std::trunc(field.last_projected_year) + 1.0;
        if (first <= life_end) {
            // The cast drops the fraction: going from 2000 to 2003.5 adds 2001, 2002 and 2003. The
            // next extension starts at trunc(2003.5) + 1 = 2004, so no year is added twice.
            const auto count = static_cast<std::size_t>(life_end - first + 1.0);
            field.projection.resize(field.projection.size() + count, 0.0);
        }
        field.last_projected_year = life_end;
    }
}

void extend_resource_projection(std::vector<double>& resource_projection, double life_end,
                                int base_year) {
    const double last_index = life_end - base_year;
    // Leaves one entry beyond the last year: with base 2000, a life end of 2003 has index 3 and
    // gives size 5.
    if (static_cast<double>(resource_projection.size()) <= last_index + 1.0)
        resource_projection.resize(static_cast<std::size_t>(last_index + 2.0), 0.0);
}

bool fits_the_bounds(const FieldYear& year, const Field& field,
                     const std::vector<double>& resource_projection, double life_end,
                     std::string& stop_reason) {
    if (life_end > year.in.base_year + kMaxWellYears) {
        stop_reason = kLifeTooLong;
        return false;
    }
    const auto limit = static_cast<double>(kMaxProjection);
    if (field.last_projected_year < life_end) {
        const double first = std::trunc(field.last_projected_year) + 1.0;
        if (first <= life_end &&
            static_cast<double>(field.projection.size()) + (life_end - first + 1.0) > limit) {
            stop_reason = kProjectionTooLong;
            return false;
        }
    }
    const double last_index = life_end - year.in.base_year;
    // An end 9999 years after the base passes the life bound, but extending to it would take 9999
    // + 2 = 10001 entries, so it is stopped here.
    if (static_cast<double>(resource_projection.size()) <= last_index + 1.0 &&
        last_index + 2.0 > limit) {
        stop_reason = kProjectionTooLong;
        return false;
    }
    return true;
}

}  // namespace depletion
