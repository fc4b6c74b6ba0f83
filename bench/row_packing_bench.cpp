// Packing the colours of generated level screens into palette rows: the time
// and the steps of the exact packing (the median, the 90th percentile and the
// worst over the screens), how often it proves the minimum, and how often the
// plain heuristics (first fit decreasing, overload-and-remove) miss the
// minimum. Then noise pictures that no artist draws, for the time a whole
// step budget takes; then screens drawn from hidden rows, which all fit;
// last, pictures of many distinct tiles, up to those of a 4096x4096 picture.
//
//     build/release/bench/row_packing_bench [screens] [first seed]
#include "packing_screens.hpp"
#include "palette/row_packing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Figures {
    std::vector<double> milliseconds;
    std::vector<std::int64_t> steps;
    std::int32_t screens = 0;
    std::int32_t proven = 0;
    std::int32_t fits = 0;
    std::int32_t first_fit_misses = 0;
    std::int32_t overload_misses = 0;
};

template <typename T>
T percentile(std::vector<T> values, std::size_t percent) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) * percent / 100];
}

void run(std::int32_t row_colors, std::int32_t screens, std::uint64_t first_seed) {
    Figures figures;
    for (std::int32_t i = 0; i < screens; ++i) {
        const std::uint64_t seed = first_seed + static_cast<std::uint64_t>(i);
        tessor::RowPackingRequest request;
        request.units = tessor::testing::level_screen(seed, row_colors);
        request.row_colors = row_colors;
        // The minimum is wanted even above eight rows, for the message.
        const auto start = std::chrono::steady_clock::now();
        const tessor::RowPacking packing = tessor::pack_rows(request);
        const auto stop = std::chrono::steady_clock::now();
        figures.milliseconds.push_back(
            std::chrono::duration<double, std::milli>(stop - start).count());
        figures.steps.push_back(packing.steps);
        ++figures.screens;
        std::int32_t minimum = 0;
        if (packing.outcome == tessor::RowPacking::Outcome::fits) {
            ++figures.fits;
            if (packing.minimum_proven) minimum = static_cast<std::int32_t>(packing.rows.size());
        } else if (packing.outcome == tessor::RowPacking::Outcome::too_few_proven) {
            minimum = packing.rows_needed;
        }
        if (minimum == 0) continue;
        ++figures.proven;
        const std::int32_t first_fit =
            tessor::testing::first_fit_decreasing_rows(request.units, row_colors);
        const std::int32_t overload =
            tessor::testing::overload_and_remove_rows(request.units, row_colors, 64);
        figures.first_fit_misses += first_fit > minimum ? 1 : 0;
        figures.overload_misses += overload == 0 || overload > minimum ? 1 : 0;
    }
    std::printf(
        "| %2d | %7d | %6d | %5d | %9.3f | %6.3f | %8.3f | %12lld | %11lld | %4d (%4.1f%%) | %4d "
        "(%4.1f%%) |\n",
        row_colors, figures.screens, figures.proven, figures.fits,
        percentile(figures.milliseconds, 50), percentile(figures.milliseconds, 90),
        percentile(figures.milliseconds, 100),
        static_cast<long long>(percentile(figures.steps, 50)),
        static_cast<long long>(percentile(figures.steps, 100)), figures.first_fit_misses,
        100.0 * figures.first_fit_misses / std::max(1, figures.proven), figures.overload_misses,
        100.0 * figures.overload_misses / std::max(1, figures.proven));
}

}  // namespace

// Tiles of six colours drawn at random from a pool of 40: the search rarely
// proves anything and spends its whole budget.
void run_noise(std::int32_t pictures) {
    std::vector<double> milliseconds;
    std::int32_t spent = 0;
    for (std::int32_t picture = 0; picture < pictures; ++picture) {
        tessor::testing::SplitMix random(static_cast<std::uint64_t>(picture) + 1000);
        tessor::RowPackingRequest request;
        for (std::int32_t tile = 0; tile < 896; ++tile) {
            tessor::ColorSet colours;
            for (std::int32_t i = 0; i < 6; ++i) {
                colours.push_back(static_cast<std::uint16_t>(random.below(40)));
            }
            std::sort(colours.begin(), colours.end());
            colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
            request.units.push_back(colours);
        }
        const auto start = std::chrono::steady_clock::now();
        const tessor::RowPacking packing = tessor::pack_rows(request);
        const auto stop = std::chrono::steady_clock::now();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        // The last fallback's share (a sixty-fourth) stays unspent where it
        // gives up at once, as it does on noise.
        spent += packing.steps >= request.step_budget - request.step_budget / 64 ? 1 : 0;
    }
    std::printf(
        "\nnoise, %d pictures: median %.1f ms, worst %.1f ms; %d spent the budget of %lld "
        "steps\n",
        pictures, percentile(milliseconds, 50), percentile(milliseconds, 100), spent,
        static_cast<long long>(tessor::default_packing_steps));
}

// Screens drawn from 8 hidden rows of 15 colours: each fits 8 rows; how
// many the search finds a packing for, and its steps. A thousand at least.
void run_hidden_rows(std::int32_t screens, std::uint64_t first_seed) {
    std::vector<std::int64_t> steps;
    std::vector<double> milliseconds;
    std::int32_t found = 0;
    std::string missed;
    for (std::int32_t i = 0; i < screens; ++i) {
        tessor::RowPackingRequest request;
        request.units =
            tessor::testing::hidden_rows_screen(first_seed + static_cast<std::uint64_t>(i));
        const auto start = std::chrono::steady_clock::now();
        const tessor::RowPacking packing = tessor::pack_rows(request);
        const auto stop = std::chrono::steady_clock::now();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        steps.push_back(packing.steps);
        const bool fits = packing.outcome == tessor::RowPacking::Outcome::fits;
        found += fits ? 1 : 0;
        if (!fits) {
            missed += ' ';
            missed += std::to_string(first_seed + static_cast<std::uint64_t>(i));
        }
    }
    std::printf(
        "\nhidden rows, %d screens: %d found to fit 8 rows (missed:%s); median %.1f ms, worst "
        "%.1f ms; median %lld steps, worst %lld\n",
        screens, found, missed.empty() ? " none" : missed.c_str(), percentile(milliseconds, 50),
        percentile(milliseconds, 100), static_cast<long long>(percentile(steps, 50)),
        static_cast<long long>(percentile(steps, 100)));
}

// Pictures of many distinct tiles (a 4096x4096 picture has 262144), each
// `per_tile` colours of a pool: the work before the search and the search
// are both bounded, so the time stays flat past a fixed size.
void run_many_sets(std::int32_t per_tile, std::int32_t pool, std::int32_t tiles) {
    tessor::testing::SplitMix random(static_cast<std::uint64_t>(per_tile * 1000 + pool));
    tessor::RowPackingRequest request;
    for (std::int32_t tile = 0; tile < tiles; ++tile) {
        tessor::ColorSet colours;
        while (colours.size() < static_cast<std::size_t>(per_tile)) {
            const auto word = static_cast<std::uint16_t>(random.below(pool));
            if (std::find(colours.begin(), colours.end(), word) == colours.end())
                colours.push_back(word);
        }
        std::sort(colours.begin(), colours.end());
        request.units.push_back(colours);
    }
    const auto start = std::chrono::steady_clock::now();
    const tessor::RowPacking packing = tessor::pack_rows(request);
    const auto stop = std::chrono::steady_clock::now();
    static const char* const outcomes[] = {"fits", "too few (proven)", "too few (more than)",
                                           "not found"};
    std::printf("| %d of %d | %d | %s | %.0f | %lld | %lld |\n", per_tile, pool, tiles,
                outcomes[static_cast<int>(packing.outcome)],
                std::chrono::duration<double, std::milli>(stop - start).count(),
                static_cast<long long>(packing.preparation_steps),
                static_cast<long long>(packing.steps));
}

int main(int argc, char** argv) {
    const std::int32_t screens = argc > 1 ? std::atoi(argv[1]) : 500;
    const std::uint64_t first_seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    std::printf(
        "| k | screens | proven | fit 8 rows | median ms | 90%% ms | worst ms |"
        " median steps | worst steps | FFD misses | O&R misses |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    run(15, screens, first_seed);
    run(3, screens, first_seed);
    run_noise(10);
    run_hidden_rows(std::max(screens, 1000), first_seed);
    std::printf(
        "\n| tiles' colours | tiles | outcome | ms | steps before the search | search steps |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const std::int32_t tiles : {16384, 65536, 262144}) {
        run_many_sets(8, 110, tiles);
        run_many_sets(6, 40, tiles);
        run_many_sets(4, 24, tiles);
        run_many_sets(15, 20000, tiles);
    }
    return 0;
}
