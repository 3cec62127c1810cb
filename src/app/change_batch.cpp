/*
 * Queue collects changes from any thread under lock_. woken_ lets only the first change after each
 * Apply ask for a wake-up, and Apply clears woken_ while it swaps the queue out, so later changes
 * ask for one again.
 */
#include "app/change_batch.h"

#include <algorithm>
#include <cmath>

namespace ui {

void ChangeBatch::SetRefreshRate(double hz) {
    // 60 Hz gives ceil(16.67) = 17 ms, and 500 Hz gives 2, raised to 4; a zero or negative rate
    // counts as 60.
    frameMs_ = std::clamp(static_cast<int>(std::ceil(1000 / (hz > 0 ? hz : 60))), 4, 50);
}

bool ChangeBatch::Queue(const Change& change) {
    std::lock_guard lock(lock_);
    pending_.push_back(change);
    if (woken_) return false;
    woken_ = true;
    return true;
}

void ChangeBatch::WakeFailed() {
    std::lock_guard lock(lock_);
    woken_ = false;
}

int ChangeBatch::MsUntilFrame() const {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - lastApplied_)
                           .count();
    return since >= frameMs_ ? 0 : static_cast<int>(frameMs_ - since);
}

void ChangeBatch::Apply(const std::function<void(const Change&)>& apply) {
    if (applying_) return;
    applying_ = true;
    std::deque<Change> batch;
    {
        std::lock_guard lock(lock_);
        batch.swap(pending_);
        woken_ = false;
    }
    for (const Change& c : batch) apply(c);
    if (!batch.empty()) lastApplied_ = std::chrono::steady_clock::now();
    applying_ = false;
}

}  // namespace ui
