#include "pack/step_cost_window.hpp"

namespace tessor {

void StepCostWindow::add(std::uint32_t index, std::int64_t value, std::uint32_t end) {
    Group& group = groups_[index % 255];
    const State state{index, end, value - static_cast<std::int64_t>(index / 255)};
    // A later state that is no dearer outlives the earlier ones it beats.
    while (group.states.size() > group.head && group.states.back().key >= state.key) {
        group.states.pop_back();
    }
    group.states.push_back(state);
}

StepCostWindow::Best StepCostWindow::cheapest(std::uint32_t p) {
    Best best;
    for (std::int64_t r = 0; r < 255; ++r) {
        Group& group = groups_[static_cast<std::size_t>(r)];
        while (group.head < group.states.size() && group.states[group.head].end < p)
            ++group.head;
        if (group.head == group.states.size()) continue;
        const State& state = group.states[group.head];
        // floor((p - threshold - r) / 255) with a numerator that may be negative:
        // two steps are added to it, then taken back.
        const std::int64_t steps = (p - threshold_ - r + std::int64_t{510}) / 255 - 2;
        if (state.key + steps < best.cost) best = {state.key + steps, state.index};
    }
    return best;
}

}  // namespace tessor
