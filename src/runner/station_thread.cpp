#include "runner/station_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <memory>
#include <thread>

#include <QDir>

#include "platform/manual_reset_event.h"
#include "platform/port_enumerator.h"
#include "platform/qt_notification_post.h"
#include "platform/std_threads.h"
#include "platform/stderr_boxes.h"
#include "session/session.h"

namespace runner {

namespace {

using std::chrono::microseconds;

// No port list to follow: a station opens the port it is given, and nothing reopens it.
class NoDetectedPorts : public platform::PortEnumerator {
  public:
    std::vector<platform::DetectedPort> ports() const override { return {}; }
    void subscribe(std::function<void()>) override {}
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

// The station's pieces, all on its thread: the link reports here, and everything it reports
// goes on to the station's session too (its transcript, and its capture with --transcripts).
class StationWorker : public QObject, public kxlink::LinkEvents, public StationHost {
  public:
    StationWorker(const StationConfig& config, std::unique_ptr<platform::SerialPorts> ports,
                  Reports& reports)
        : config_(config),
          reports_(reports),
          ports_(std::move(ports)),
          notifications_([this](std::uintptr_t source) { delivered(source); }),
          // What a box would say the link has told the station already (linkFailed comes
          // before every box): no line of its own.
          boxes_(QStringLiteral("kx620m-run"), {}, false),
          session_(session::SessionPlatform{platform::systemClock(), *ports_, noPorts_,
                                            [](const QString&) { return false; }}),
          link_(kxlink::LinkPlatform{*ports_, events_, threads_, notifications_.post(), boxes_,
                                     pauser_, platform::systemClock(), false},
                *this),
          run_(config_.plan, config_.who, *this, config_.failFast) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { run_.wake(); });
    }
    ~StationWorker() override {
        link_.shutDown();
        session_.ending();
    }

    void start() {
        if (!config_.transcripts.isEmpty()) {
            const QString path =
                QDir(config_.transcripts).filePath(config_.who.station + QStringLiteral(".log"));
            if (!session_.startCapture(path, false)) {
                run_.couldNotStart(QStringLiteral("Capture Failed!"), session_.captureNote());
                return;
            }
        }
        session_.operatorOpening(config_.request);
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
    // The loop finished() ends.
    void setLoop(QEventLoop* loop) { loop_ = loop; }
    StationResult result() const { return result_; }
    bool finished() const { return finished_; }

    // --- LinkEvents ---
    void setStatus(const QString&) override {}
    void setStatus(const QString&, const QString&) override {}
    void appendSent(std::uint8_t value) override {
        lastByteAt_ = platform::systemClock().now();
        session_.appendSent(value);
    }
    void appendReceived(const std::uint8_t* data, std::size_t n,
                        const platform::Timestamp& arrivedAt) override {
        session_.appendReceived(data, n, arrivedAt);
        // Judged once the link's handler has returned (delivered()): a frame sent from inside
        // it would hold the watcher back, and with it the times of the next reply.
        handedOver_.push_back({{data, data + n}, arrivedAt});
    }
    void linkOpened(const QString& portName, const platform::LineSettings& settings) override {
        session_.linkOpened(portName, settings);
        opened_ = true;
        RunEvent e;
        e.kind = RunEvent::Kind::Opened;
        e.station = config_.who.station;
        e.port = config_.who.port;
        e.wallUs = wallUs(platform::systemClock().now());
        e.detail = QString::fromStdString(platform::describe(settings));
        pendingOpened_ = e;
    }
    void receivingStarted() override { session_.receivingStarted(); }
    void linkEnded() override { session_.linkEnded(); }
    void linkClosed() override { session_.linkClosed(); }
    void linkFailed(const kxlink::LinkFailure& failure) override {
        session_.linkFailed(failure);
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
        // The transcript's command: a raw frame has no label of the window's.
        session_.commandStarted(command.name == QStringLiteral("send") ? QString() : command.label);
        for (std::size_t i = 0; i < command.frame.size(); ++i) {
            link_.sendByte(command.frame[i]);
            if (linkDown_ || !link_.state().PortOpen) {
                session_.commandEnded();
                return std::nullopt;
            }
            if (i < command.pausesAfter.size() && command.pausesAfter[i].count() > 0)
                std::this_thread::sleep_for(command.pausesAfter[i]);
        }
        session_.commandEnded();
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
        session_.operatorClosing();
        link_.close();
        session_.ending();
        if (loop_) loop_->quit();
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
    platform::NotificationReceiver notifications_;
    platform::StderrBoxes boxes_;
    PacePauser pauser_;
    NoDetectedPorts noPorts_;
    session::Session session_;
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
    QEventLoop* loop_ = nullptr;
    platform::Timestamp lastByteAt_;
    StationResult result_ = StationResult::Errored;
    bool finished_ = false;

    void delivered(std::uintptr_t source) {
        link_.onNotification(source);
        std::vector<HandOver> handed;
        handed.swap(handedOver_);
        for (const HandOver& h : handed) run_.received(h.bytes, h.at);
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

void StationThread::start() {
    thread_ = std::thread([this] { run(); });
}

void StationThread::wait() {
    if (thread_.joinable()) thread_.join();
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
        QEventLoop loop;
        StationWorker worker(config_, ports_(), reports_);
        worker.setLoop(&loop);
        {
            const std::lock_guard lock(mutex_);
            worker_ = &worker;
        }
        if (interrupted_.load()) {
            worker.interrupt();
        } else {
            worker.start();
            if (interrupted_.load()) worker.interrupt();
            if (!worker.finished()) loop.exec();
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
