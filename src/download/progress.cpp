#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "app/controls.h"
#include "app/state.h"
#include "download/download.h"
#include "download/download_run.h"
#include "download/messages.h"

namespace dl {
namespace {

constexpr int kFullBar = 238;  // the bar's width in the window's layout
constexpr std::size_t kFailedListed = 5;

// Clamped before it is written, so the window never shows the bar a pixel past its end.
void WidenBar(int by) {
    ui::SetWidth(ui::下载_图片框, std::min(ui::GetWidth(ui::下载_图片框) + by, kFullBar));
}

// Tip text naming the chapters that could not be fetched, first ones in reading order.
Text FailureReport(std::vector<FailedChapter> failed) {
    const Texts& m = Msg();
    std::sort(failed.begin(), failed.end(),
              [](const FailedChapter& a, const FailedChapter& b) { return a.order < b.order; });
    Text tip = m.failedHead + rt::NumToText(static_cast<int>(failed.size())) + m.failedTail;
    tip += m.lineBreak;
    for (std::size_t i = 0; i < failed.size() && i < kFailedListed; ++i) {
        if (i > 0) tip += m.lineBreak;
        tip += failed[i].title;
    }
    return tip;
}

// Steps wait here for the one thread that applies them in turn. That thread starts when a step
// arrives and none is running, and ends once the queue has stayed empty for a moment, so nothing
// lingers after a download. Never destroyed: a step may still be queued while the process exits.
struct StepQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::shared_ptr<const Job>> steps;  // under lock
    bool draining = false;                          // under lock: a thread will take the next step
};

// Chapters of a running download arrive well within this of each other, so one thread serves a
// whole download instead of one starting for every other chapter.
constexpr auto kStepLinger = std::chrono::milliseconds(50);

StepQueue& Steps() {
    static StepQueue* const queue = new StepQueue;
    return *queue;
}

// Applies the queued steps; the step thread (`linger`) also waits a moment for more.
void ApplySteps(bool linger) {
    StepQueue& q = Steps();
    std::unique_lock lock(q.lock);
    for (;;) {
        if (q.steps.empty() && linger && !rt::StopRequested())
            q.arrived.wait_for(lock, kStepLinger, [&q] { return !q.steps.empty(); });
        if (q.steps.empty()) {
            q.draining = false;
            return;
        }
        std::shared_ptr<const Job> job = std::move(q.steps.front());
        q.steps.pop_front();
        lock.unlock();
        ProgressStepFor(*job);
        job.reset();
        lock.lock();
    }
}

void DrainSteps() { ApplySteps(true); }

}  // namespace

void QueueProgressStep(std::shared_ptr<const Job> job) {
    StepQueue& q = Steps();
    {
        std::unique_lock lock(q.lock);
        // With no step waiting and the display free, the worker applies its step itself: waking
        // the step thread for every chapter would cost more than the step.
        if (q.steps.empty()) {
            std::unique_lock display(ProgressLock(), std::try_to_lock);
            if (display.owns_lock()) {
                lock.unlock();
                ApplyStepLocked(*job);
                return;
            }
        }
        q.steps.push_back(std::move(job));
        if (q.draining) {
            q.arrived.notify_one();
            return;
        }
        q.draining = true;
    }
    // Without a thread to be had, the caller applies the waiting steps itself rather than lose them.
    if (!rt::StartThread(DrainSteps)) ApplySteps(false);
}

void ProgressStepFor(const Job& job) {
    std::lock_guard lock(ProgressLock());
    ApplyStepLocked(job);
}

void ApplyStepLocked(const Job& job) {
    const Texts& m = Msg();
    // A step of a stopped or superseded download must not count, or it could announce
    // completion after the user pressed stop.
    if (!IsCurrent(job) || ui::GetText(ui::搜索_超级按钮) != m.stopCaption) return;

    const int done = ++State().ChaptersDone;
    const int total = job.total;
    ui::SetText(ui::下载_标签,
                rt::NumToText(done) + m.labelSeparator + rt::NumToText(total) + m.labelUnit);

    if (total < kFullBar) {
        WidenBar(rt::Truncate(static_cast<double>(kFullBar) / total));
    } else {
        const int every = rt::Truncate(static_cast<double>(total) / kFullBar);
        const double ratio = static_cast<double>(done) / every;
        if (std::fabs(rt::Truncate(ratio) - ratio) <= 1e-7) WidenBar(1);
    }

    if (done >= total) {
        ui::SetText(ui::下载_标签, m.doneLabel);
        if (!FailedChapters().empty()) {
            ui::SetText(ui::提示_标签, FailureReport(FailedChapters()));
            ui::SetVisible(ui::提示_标签, true);
        } else if (ui::GetText(ui::提示_标签).starts_with(m.throttleHead)) {
            // The pause it announced is over and every chapter came in.
            ui::SetVisible(ui::提示_标签, false);
        }
        ui::SetText(ui::搜索_超级按钮, m.saveCaption);
    }
}

}  // namespace dl

void DownloadProgressStep() {
    if (auto job = dl::CurrentJob()) dl::ProgressStepFor(*job);
}
