#pragma once
// Holds a file write after its first piece, so a test can look at (or stop) a save in the
// middle of its file and then let it go on.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/runtime.h"

class WriterGate {
  public:
    // From now on every write waits after each piece until Release().
    WriterGate() {
        rt::SetAfterChunkHookForTests([this](long long) {
            std::unique_lock lock(m_);
            writing_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return released_; });
        });
    }
    // Lets a held writer go; the test's fixture takes the hook away once every writer has ended.
    ~WriterGate() { Release(); }
    WriterGate(const WriterGate&) = delete;
    WriterGate& operator=(const WriterGate&) = delete;

    // Waits until a writer is held after a piece; false after `ms`.
    bool WaitUntilWriting(int ms = 30000) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return writing_; });
    }
    void Release() {
        {
            std::lock_guard lock(m_);
            released_ = true;
        }
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool writing_ = false;
    bool released_ = false;
};
