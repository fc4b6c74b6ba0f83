// The cheapest earlier state when the step to position p costs
// floor((p - i - threshold) / 255) on top of the state's own value: the count
// of extra length bytes an lz4 run of p - i bytes needs. States are grouped by
// i mod 255, since within a group the extra cost grows for all of them at the
// same step; each group keeps a queue of its cheapest states, so a query reads
// 255 heads instead of every state.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tessor {

class StepCostWindow {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    explicit StepCostWindow(std::int64_t threshold) : threshold_(threshold) {}

    // Indices arrive in increasing order; `end` is the last position the
    // state may reach, and must not decrease from one index to the next.
    void add(std::uint32_t index, std::int64_t value, std::uint32_t end);

    struct Best {
        std::int64_t cost = INT64_MAX;
        std::uint32_t index = none;
    };
    // Forgets the states whose end is before p, then the cheapest of the rest.
    Best cheapest(std::uint32_t p);

private:
    struct State {
        std::uint32_t index;
        std::uint32_t end;
        std::int64_t key;  // value less index / 255
    };
    struct Group {
        std::vector<State> states;
        std::size_t head = 0;
    };
    std::int64_t threshold_;
    std::array<Group, 255> groups_{};
};

}  // namespace tessor
