// A Session with no window: doubles for what it opens through, the detected ports and the
// clock, and (for the feed through a real link) the link wired straight to the session.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "link/serial_link.h"
#include "platform/fakes/fake_boxes.h"
#include "platform/fakes/fake_clock.h"
#include "platform/fakes/fake_port_enumerator.h"
#include "platform/fakes/fake_serial_device.h"
#include "platform/fakes/fakes.h"
#include "session/session.h"

namespace session::testing {

// Opens like the fake ports do; what a name opens is what the test says (the backend's rule).
class NamingPorts : public platform::fakes::FakeSerialPorts {
  public:
    std::function<std::string(const std::string&)> devicePath = [](const std::string& name) {
        return name;
    };
    std::string systemDevicePath(const std::string& name) const override {
        return devicePath(name);
    }
    // As the network backend answers: a raw TCP port carries no line settings, and a URL's
    // server is asked whether it is there (what `serverAnswers` says; read on the reopen's
    // own thread).
    bool carriesLineSettings(const std::string& name) const override {
        return name.rfind("tcp://", 0) != 0;
    }
    bool answersWhenAsked(const std::string& name) const override {
        return name.find("://") != std::string::npos;
    }
    bool answers(const std::string& name, std::chrono::milliseconds bound) const override {
        (void)bound;
        return answersWhenAsked(name) && serverAnswers.load();
    }
    std::atomic<bool> serverAnswers{false};
};

struct SessionHarness {
    // The transcript's lines without their time stamps ("HH:mm:ss.zzz  ").
    QStringList lines() const {
        QStringList out;
        const auto& t = session.transcript();
        for (std::size_t i = 0; i < t.size(); ++i) out << t.line(i).mid(14);
        return out;
    }

    NamingPorts ports;
    platform::fakes::FakePortEnumerator detected;
    std::set<QString> nodes;  // the device nodes that exist
    platform::fakes::FakeClock clock;
    Session session{
        {clock, ports, detected, [this](const QString& path) { return nodes.count(path) > 0; }}};
};

// The session as a program without a window holds it: the link reports to it directly.
struct LinkedSessionHarness : SessionHarness {
    LinkedSessionHarness() {
        detected.subscribe([this] { session.portsChanged(); });
        QObject::connect(&session, &Session::reopenRequested,
                         [this](const kxlink::PortRequest& request) { link.open(request); });
    }
    ~LinkedSessionHarness() { detected.subscribe({}); }

    static kxlink::PortRequest request(const QString& port) {
        kxlink::PortRequest r;
        r.portName = port;
        r.baudRate = QStringLiteral("9600");
        r.byteSize = QStringLiteral("8");
        return r;
    }
    void open(const QString& port) {
        session.operatorOpening(request(port));
        link.open(request(port));
    }
    // Waits for the watcher's notification and hands it to the link, as a loop would.
    bool deliverNotification() {
        if (!post->waitForPending(1, std::chrono::seconds(5))) return false;
        for (auto source : post->takeAll()) link.onNotification(source);
        return true;
    }

    platform::fakes::FailingEventFactory events;
    platform::fakes::FakeThreadStarter threads;
    std::shared_ptr<platform::fakes::QueueingPost> post =
        std::make_shared<platform::fakes::QueueingPost>();
    platform::fakes::FakeBoxes boxes;
    platform::fakes::RecordingPauser pauser;
    kxlink::SerialLink link{{ports, events, threads, post, boxes, pauser, clock}, session};
};

}  // namespace session::testing
