// The link wired to doubles: a fake device, events that fail on cue, boxes that record,
// notifications that queue until the test delivers them.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <thread>

#include "link/serial_link.h"
#include "platform/fakes/fake_boxes.h"
#include "platform/fakes/fake_clock.h"
#include "platform/fakes/fake_serial_device.h"
#include "platform/fakes/fakes.h"
#include "trace/trace_format.h"

// Failures show texts as text, not as their UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kxlink::testing {

class RecordingView : public LinkEvents {
  public:
    void setStatus(const QString& text) override { setStatus(text, QString()); }
    void setStatus(const QString& text, const QString& reason) override {
        statuses << text;
        reasons << reason;
    }
    void appendSent(std::uint8_t value) override { sendLog += trace::hexTrace(value); }
    void appendReceived(const std::uint8_t* data, std::size_t n,
                        const platform::Timestamp& arrivedAt) override {
        receiveLog += trace::decimalTrace(data, n);
        ++receiveAppends;
        arrivals.push_back(arrivedAt);
    }
    // The window's receive log and open button, as it derives them from the events.
    void receivingStarted() override {
        receiveLog.clear();
        ++receiveClears;
    }
    void linkEnded() override { openButtonEnabled = true; }
    void linkOpened(const QString& portName, const platform::LineSettings& settings) override {
        openButtonEnabled = false;
        linkEvents << QStringLiteral("opened %1 %2")
                          .arg(portName, QString::fromStdString(platform::describe(settings)));
    }
    void linkClosed() override { linkEvents << QStringLiteral("closed"); }
    void linkFailed(const LinkFailure& failure) override {
        linkEvents << QStringLiteral("failed %1 (%2)%3")
                          .arg(failure.notice, failure.reason,
                               failure.endedLink ? QStringLiteral(", link ended") : QString());
        failures.push_back(failure);
    }
    void outputGivenUp(const GivenUpOutput& output) override {
        givenUp.push_back(output);
        failuresBeforeGivenUp.push_back(failures.size());
    }

    QString status() const { return statuses.isEmpty() ? QString() : statuses.last(); }
    QString reason() const { return reasons.isEmpty() ? QString() : reasons.last(); }

    QStringList statuses;
    QStringList reasons;  // the reason given with each status, empty for none
    QString sendLog;
    QString receiveLog;
    int receiveAppends = 0;
    std::vector<platform::Timestamp> arrivals;
    // The link's events in order, as "opened COM3 9600 baud, ...", "closed", "failed ...".
    QStringList linkEvents;
    std::vector<LinkFailure> failures;
    std::vector<GivenUpOutput> givenUp;
    std::vector<std::size_t> failuresBeforeGivenUp;  // for each of givenUp
    int receiveClears = 0;
    bool openButtonEnabled = true;
};

// Everything a link test needs; a test that wants several independent links makes several.
struct LinkHarness {
    using DeviceCall = platform::fakes::DeviceCall;
    using BoxKind = platform::fakes::BoxKind;

    static PortRequest defaultRequest() {
        PortRequest request;
        request.portName = QStringLiteral("COM3");
        request.baudRate = QStringLiteral("9600");
        request.byteSize = QStringLiteral("8");
        request.parity = platform::Parity::None;
        request.stopBits = platform::StopBits::One;
        return request;
    }

    void openPort(const PortRequest& request = defaultRequest()) { link.open(request); }
    std::shared_ptr<platform::fakes::FakeSerialDevice> device() { return ports.lastDevice(); }

    // Waits for `count` queued notifications, then hands them to the link as the window's
    // loop would.
    bool deliverNotifications(std::size_t count = 1) {
        if (!post->waitForPending(count, std::chrono::seconds(5))) return false;
        for (auto source : post->takeAll()) link.onNotification(source);
        return true;
    }

    // Each event the link and its watchers created was released exactly once, once the
    // watchers have ended.
    void expectEveryEventReleasedOnce() {
        EXPECT_TRUE(watchersEnd());
        for (const auto& event : events.created()) EXPECT_EQ(event->releaseCount(), 1);
    }

    // The watcher ends by itself once told to stop.
    bool watchersEnd() { return threads.joinAll(std::chrono::seconds(5)); }

    platform::fakes::FakeSerialPorts ports;
    platform::fakes::FailingEventFactory events;
    platform::fakes::FakeThreadStarter threads;
    std::shared_ptr<platform::fakes::QueueingPost> post =
        std::make_shared<platform::fakes::QueueingPost>();
    platform::fakes::FakeBoxes boxes;
    platform::fakes::RecordingPauser pauser;
    platform::fakes::FakeClock clock;
    RecordingView view;
    SerialLink link{{ports, events, threads, post, boxes, pauser, clock}, view};
};

class LinkFixture : public ::testing::Test, public LinkHarness {};

}  // namespace kxlink::testing
