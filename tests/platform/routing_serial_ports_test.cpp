// Which backend a name reaches: opens and device paths go to the first backend that owns the
// name, the system's last.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fakes/fake_serial_device.h"
#include "platform/routing_serial_ports.h"

namespace {

using platform::ErrorKind;
using platform::RoutingSerialPorts;
using platform::fakes::FakeSerialPorts;

// Two backends beside the system's, as the network ones will stand, and one that overlaps the
// first to show that the order decides.
struct Backends {
    FakeSerialPorts* rfc2217 = nullptr;
    FakeSerialPorts* overlapping = nullptr;
    FakeSerialPorts* tcp = nullptr;
    FakeSerialPorts* system = nullptr;
    std::unique_ptr<RoutingSerialPorts> routing;
};

Backends makeBackends() {
    Backends b;
    std::vector<std::unique_ptr<platform::SerialPorts>> list;
    auto add = [&](const std::string& prefix, const std::string& answer) {
        auto ports = std::make_unique<FakeSerialPorts>();
        ports->ownOnly(prefix);
        ports->answerDevicePathsWith(answer);
        FakeSerialPorts* raw = ports.get();
        list.push_back(std::move(ports));
        return raw;
    };
    b.rfc2217 = add("rfc2217://", "rfc2217 ");
    b.overlapping = add("rfc2217://host", "overlapping ");
    b.tcp = add("tcp://", "tcp ");
    b.system = add("", "system ");
    b.routing = std::make_unique<RoutingSerialPorts>(std::move(list));
    return b;
}

TEST(RoutingSerialPorts, HandsEachNameToTheFirstBackendThatOwnsIt) {
    const struct {
        const char* name;
        const char* answeredBy;  // the prefix of systemDevicePath's answer
    } cases[] = {
        {"rfc2217://host:2217", "rfc2217 "},  // the first of two owners
        {"tcp://10.0.0.5:4001", "tcp "},
        {"COM3", "system "},
        {"/dev/ttyUSB0", "system "},
        {"tcp:/half", "system "},       // not quite an address: a device name
        {"TCP://10.0.0.5", "system "},  // the scheme as the network backend spells it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = makeBackends();
        EXPECT_TRUE(b.routing->owns(c.name));
        EXPECT_EQ(b.routing->systemDevicePath(c.name), std::string(c.answeredBy) + c.name);
        auto opened = b.routing->open(c.name);
        ASSERT_TRUE(opened) << opened.error().message;
        // Exactly one backend was asked to open it: the one that answered.
        int opens = 0;
        for (FakeSerialPorts* ports : {b.rfc2217, b.overlapping, b.tcp, b.system}) {
            const auto names = ports->openedNames();
            opens += static_cast<int>(names.size());
            if (!names.empty()) {
                EXPECT_EQ(names, std::vector<std::string>{c.name});
                EXPECT_EQ(ports->systemDevicePath(c.name), std::string(c.answeredBy) + c.name);
                EXPECT_EQ(opened.value(), ports->lastDevice());
            }
        }
        EXPECT_EQ(opens, 1);
    }
}

TEST(RoutingSerialPorts, PassesTheOwnersFailureOn) {
    auto b = makeBackends();
    b.tcp->failOpen(1, platform::Error::of(ErrorKind::OsFailure, "tcp://x: connection refused"));
    auto opened = b.routing->open("tcp://x");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "tcp://x: connection refused");
    EXPECT_TRUE(b.system->openedNames().empty()) << "a failed open is not tried elsewhere";
}

TEST(RoutingSerialPorts, ANameNoBackendOwnsOpensNothing) {
    std::vector<std::unique_ptr<platform::SerialPorts>> list;
    auto only = std::make_unique<FakeSerialPorts>();
    only->ownOnly("tcp://");
    FakeSerialPorts* tcp = only.get();
    list.push_back(std::move(only));
    RoutingSerialPorts routing(std::move(list));

    EXPECT_FALSE(routing.owns("COM3"));
    EXPECT_EQ(routing.systemDevicePath("COM3"), "");
    auto opened = routing.open("COM3");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ErrorKind::BadArgument);
    EXPECT_NE(opened.error().message.find("COM3"), std::string::npos) << opened.error().message;
    EXPECT_TRUE(tcp->openedNames().empty());
}

}  // namespace
