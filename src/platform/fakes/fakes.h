// Small test doubles of the platform layer.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/desktop_services.h"
#include "platform/manual_reset_event.h"
#include "platform/notification_post.h"
#include "platform/pauser.h"
#include "platform/threads.h"

namespace platform::fakes {

// Records the addresses asked for; answers `accept`.
class FakeDesktopServices : public DesktopServices {
  public:
    Status openUrl(const QString& url) override {
        opened << url;
        if (accept) return Status::success();
        return Error::of(ErrorKind::OsFailure, "the desktop refused");
    }
    QStringList opened;
    bool accept = true;
};

// Records pauses instead of sleeping.
class RecordingPauser : public Pauser {
  public:
    void pause(std::chrono::milliseconds duration) override;
    std::vector<std::chrono::milliseconds> pauses() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> pauses_;
};

// Creates real events, but fails the creations that were asked to fail.
class FailingEventFactory : public EventFactory {
  public:
    Result<std::shared_ptr<ManualResetEvent>> create(bool initiallySignalled) override;
    // Fails the creation number `index` from now (0 = the next one).
    void failCreation(int index);
    // Every event created so far, in order (to check how often each was released).
    std::vector<std::shared_ptr<ManualResetEvent>> created() const;

  private:
    mutable std::mutex mutex_;
    std::vector<int> failAt_;
    int next_ = 0;
    std::vector<std::shared_ptr<ManualResetEvent>> created_;
};

// Starts real threads, or fails on cue; joins them when destroyed.
class FakeThreadStarter : public ThreadStarter {
  public:
    ~FakeThreadStarter() override;
    Status start(std::function<void()> body) override;
    void failNext(int times = 1) { failures_ = times; }
    int started() const { return started_; }
    // Joins every thread started so far; false when one is still running after `bound`.
    bool joinAll(std::chrono::milliseconds bound = std::chrono::seconds(10));

  private:
    struct Runner;
    int failures_ = 0;
    int started_ = 0;
    std::vector<std::shared_ptr<Runner>> runners_;
};

// Queues posted notifications instead of sending them anywhere. A test (or a delivering
// adapter) takes them off with takeAll().
class QueueingPost : public NotificationPost {
  public:
    Status post(std::uintptr_t source) override;
    std::deque<std::uintptr_t> takeAll();
    std::size_t pending() const;
    // Waits until at least `count` notifications are queued.
    bool waitForPending(std::size_t count, std::chrono::milliseconds bound);
    void failPosts(bool fail);
    int postCount() const { return posts_.load(); }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uintptr_t> queue_;
    bool fail_ = false;
    std::atomic<int> posts_{0};
};

}  // namespace platform::fakes
