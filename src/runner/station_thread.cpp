#include "runner/station_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/boxes.h"
#include "platform/manual_reset_event.h"
#include "platform/notification_post.h"
#include "platform/std_threads.h"

namespace runner {

namespace {

using std::chrono::microseconds;

// The watcher's "bytes are waiting", as an event to the station's worker.
class NotifyEvent : public QEvent {
  public:
    static QEvent::Type type() {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    explicit NotifyEvent(std::uintptr_t source) : QEvent(type()), source(source) {}
    std::uintptr_t source;
};

// Posts to the worker for as long as it lives; the watcher may outlive it.
class WorkerPost : public platform::NotificationPost {
  public:
    explicit WorkerPost(QObject* target) : target_(target) {}
    platform::Status post(std::uintptr_t source) override {
        const std::lock_guard lock(mutex_);
        if (!target_) return platform::Error::released("the station");
        QCoreApplication::postEvent(target_, new NotifyEvent(source));
        return {};
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

  private:
    std::mutex mutex_;
    QObject* target_;
};

// The link's boxes: nothing to show and nobody to wait for. What a box would say the link has
// told the station already (linkFailed comes before every box).
class SilentBoxes : public platform::Boxes {
  public:
    void notice(const QString&, const QString&) override {}
    void simple(const QString&, const QString&) override {}
    void owned(const QString&) override {}
    void error(const QString&) override {}
};

// The link's gap after each byte: the script's `pace` instead of the window's 1 ms.
class PacePauser : public platform::Pauser {
  public:
    void pause(std::chrono::milliseconds) override {
        if (pace.count() > 0) std::this_thread::sleep_for(pace);
    }
    microseconds pace{1000};
};

}  // namespace

class StationWorker : public QObject, public kxlink::LinkView, public StationHost {
  public:
    StationWorker(const StationConfig& config, std::unique_ptr<platform::SerialPorts> ports,
                  Reports& reports)
        : config_(config),
          reports_(reports),
          ports_(std::move(ports)),
          post_(std::make_shared<WorkerPost>(this)),
          link_(kxlink::LinkPlatform{*ports_, events_, threads_, post_, boxes_, pauser_,
                                     platform::systemClock(), false},
                *this),
          run_(config_.plan, config_.who, *this, config_.failFast) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { run_.wake(); });
    }
    ~StationWorker() override {
        post_->clear();
        link_.shutDown();
    }

    void start() {
        link_.open(config_.request);
        if (opened_) {
            run_.start();
        } else {
            run_.couldNotStart(
                failure_.notice.isEmpty() ? QStringLiteral("Open Failed!") : failure_.notice,
                failure_.reason);
        }
    }
    void interrupt() { run_.interrupt(); }
    StationResult result() const { return result_; }
    bool finished() const { return finished_; }

    // --- LinkView ---
    void setStatus(const QString&) override {}
    void setStatus(const QString&, const QString&) override {}
    void appendSent(std::uint8_t) override { lastByteAt_ = platform::systemClock().now(); }
    void appendReceived(const std::uint8_t* data, std::size_t n,
                        const platform::Timestamp& arrivedAt) override {
        // Judged once the link's handler has returned (event() below): a frame sent from
        // inside it would hold the watcher back, and with it the times of the next reply.
        handedOver_.push_back({{data, data + n}, arrivedAt});
    }
    void clearReceiveLog() override {}
    void setOpenButtonEnabled(bool) override {}
    void linkOpened(const QString&, const platform::LineSettings& settings) override {
        opened_ = true;
        RunEvent e;
        e.kind = RunEvent::Kind::Opened;
        e.station = config_.who.station;
        e.port = config_.who.port;
        e.wallUs = wallUs(platform::systemClock().now());
        e.detail = QString::fromStdString(platform::describe(settings));
        pendingOpened_ = e;
    }
    void linkClosed() override {}
    void linkFailed(const kxlink::LinkFailure& failure) override {
        failure_ = failure;
        if (!opened_ || !failure.endedLink) return;
        linkDown_ = true;
        QMetaObject::invokeMethod(
            this, [this, failure] { run_.linkFailed(failure.notice, failure.reason); },
            Qt::QueuedConnection);
    }

    // --- StationHost ---
    std::optional<platform::Timestamp> sendFrame(const PlanStep& command) override {
        pauser_.pace = command.pace;
        for (std::size_t i = 0; i < command.frame.size(); ++i) {
            link_.sendByte(command.frame[i]);
            if (linkDown_ || !link_.state().PortOpen) return std::nullopt;
            if (i < command.pausesAfter.size() && command.pausesAfter[i].count() > 0)
                std::this_thread::sleep_for(command.pausesAfter[i]);
        }
        return lastByteAt_;
    }
    platform::Timestamp now() const override { return platform::systemClock().now(); }
    void wakeAt(std::chrono::steady_clock::time_point at) override {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
        timer_.start(static_cast<int>(std::max<std::int64_t>(0, left.count())));
    }
    void report(const RunEvent& e) override {
        if (e.kind == RunEvent::Kind::Started && pendingOpened_) {
            reports_.post(e);
            reports_.post(*pendingOpened_);
            pendingOpened_.reset();
            return;
        }
        reports_.post(e);
    }
    void finished(StationResult result) override {
        result_ = result;
        finished_ = true;
        timer_.stop();
        // The port given back now, lock file and all, not when the run ends.
        link_.close();
        QThread::currentThread()->quit();
    }

  private:
    static std::int64_t wallUs(const platform::Timestamp& t) {
        return std::chrono::duration_cast<microseconds>(t.wall.time_since_epoch()).count();
    }

    const StationConfig& config_;
    Reports& reports_;
    std::unique_ptr<platform::SerialPorts> ports_;
    platform::RealEventFactory events_;
    platform::StdThreadStarter threads_;
    std::shared_ptr<WorkerPost> post_;
    SilentBoxes boxes_;
    PacePauser pauser_;
    kxlink::SerialLink link_;
    StationRun run_;
    QTimer timer_;
    bool opened_ = false;
    bool linkDown_ = false;
    kxlink::LinkFailure failure_;
    std::optional<RunEvent> pendingOpened_;
    struct HandOver {
        std::vector<std::uint8_t> bytes;
        platform::Timestamp at;
    };
    std::vector<HandOver> handedOver_;
    platform::Timestamp lastByteAt_;
    StationResult result_ = StationResult::Errored;
    bool finished_ = false;

  public:
    bool event(QEvent* e) override {
        if (e->type() == NotifyEvent::type()) {
            link_.onNotification(static_cast<NotifyEvent*>(e)->source);
            std::vector<HandOver> handed;
            handed.swap(handedOver_);
            for (const HandOver& h : handed) run_.received(h.bytes, h.at);
            return true;
        }
        return QObject::event(e);
    }
};

StationThread::StationThread(StationConfig config, PortsFactory ports, Reports& reports,
                             std::function<void(StationResult)> done)
    : config_(std::move(config)),
      ports_(std::move(ports)),
      reports_(reports),
      done_(std::move(done)) {}

StationThread::~StationThread() {
    interrupt();
    wait();
}

void StationThread::interrupt() {
    interrupted_.store(true);
    const std::lock_guard lock(mutex_);
    if (worker_) {
        StationWorker* worker = worker_;
        QMetaObject::invokeMethod(
            worker, [worker] { worker->interrupt(); }, Qt::QueuedConnection);
    }
}

void StationThread::run() {
    StationResult result = StationResult::Interrupted;
    {
        StationWorker worker(config_, ports_(), reports_);
        {
            const std::lock_guard lock(mutex_);
            worker_ = &worker;
        }
        if (interrupted_.load()) {
            worker.interrupt();
        } else {
            worker.start();
            if (interrupted_.load()) worker.interrupt();
            if (!worker.finished()) exec();
        }
        {
            const std::lock_guard lock(mutex_);
            worker_ = nullptr;
        }
        result = worker.result();
        if (!worker.finished()) result = StationResult::Interrupted;
    }
    if (done_) done_(result);
}

}  // namespace runner
