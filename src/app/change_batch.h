#pragma once
// What a window view does with the control model's changes, whatever its toolkit: any thread
// queues a change; the window's thread applies the queue in batches, at most one per display
// frame, so a burst of writes repaints once and the last value always shows.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

#include "app/controls.h"

namespace ui {

class ChangeBatch {
  public:
    // Frames per second of the display; the interval is kept between 4 and 50 ms.
    void SetRefreshRate(double hz);
    int FrameIntervalMs() const { return frameMs_; }

    // Any thread: queues the change. True when the window's thread must be woken for it (no
    // wake-up is on its way yet); a view whose wake-up could not be sent calls WakeFailed.
    bool Queue(const Change& change);
    void WakeFailed();

    // Window's thread: 0 when the queue may be applied now, else the milliseconds until the
    // next frame. A change after a quiet spell shows at once.
    int MsUntilFrame() const;
    // Window's thread: applies what waits, in order. A change applied here can raise an event
    // whose handler writes the model again; those writes wait for the wake-up already sent for
    // them, after the rest of this batch.
    void Apply(const std::function<void(const Change&)>& apply);

  private:
    std::mutex lock_;
    std::deque<Change> pending_;  // guarded by lock_
    bool woken_ = false;          // guarded by lock_
    // Window's thread only.
    bool applying_ = false;
    std::chrono::steady_clock::time_point lastApplied_{};
    int frameMs_ = 17;
};

}  // namespace ui
