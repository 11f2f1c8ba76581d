#include <gtest/gtest.h>

#include <string>

#include "platform/net/net_port_name.h"

namespace {

using platform::NetScheme;

struct NameCase {
    const char* name;
    bool parses;
    // parsed: the URL it stands for; refused: a piece of the reason
    const char* urlOrReason;
};

class NetPortName : public testing::TestWithParam<NameCase> {};

TEST_P(NetPortName, ParsesStrictly) {
    const auto& c = GetParam();
    EXPECT_TRUE(platform::isNetPortName(c.name)) << c.name;
    const auto parsed = platform::parseNetPortName(c.name);
    ASSERT_EQ(parsed.ok(), c.parses)
        << c.name << ": " << (parsed ? parsed.value().url() : parsed.error().message);
    if (parsed) {
        EXPECT_EQ(parsed.value().url(), c.urlOrReason);
    } else {
        EXPECT_EQ(parsed.error().kind, platform::ErrorKind::BadArgument);
        EXPECT_NE(parsed.error().message.find(c.urlOrReason), std::string::npos)
            << parsed.error().message;
        EXPECT_EQ(parsed.error().message.rfind(c.name, 0), 0u) << "names what was typed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetPortName,
    testing::Values(
        NameCase{"rfc2217://rack1:7001", true, "rfc2217://rack1:7001"},
        NameCase{"RFC2217://Rack1.lab.example:7001", true, "rfc2217://Rack1.lab.example:7001"},
        NameCase{"tcp://127.0.0.1:1", true, "tcp://127.0.0.1:1"},
        NameCase{"tcp://10.0.0.255:65535", true, "tcp://10.0.0.255:65535"},
        NameCase{"rfc2217://[::1]:7000", true, "rfc2217://[::1]:7000"},
        NameCase{"rfc2217://[fe80::1:2]:7000", true, "rfc2217://[fe80::1:2]:7000"},
        NameCase{"rfc2217://[::ffff:10.0.0.1]:7000", true, "rfc2217://[::ffff:10.0.0.1]:7000"},
        NameCase{"rfc2217://[1:2:3:4:5:6:7:8]:7000", true, "rfc2217://[1:2:3:4:5:6:7:8]:7000"},
        NameCase{"rfc2217://rack1:007001", false, "1 to 65535"},
        NameCase{"rfc2217://rack1:0", false, "1 to 65535"},
        NameCase{"rfc2217://rack1:65536", false, "1 to 65535"},
        NameCase{"rfc2217://rack1:-1", false, "1 to 65535"},
        NameCase{"rfc2217://rack1:+80", false, "1 to 65535"},
        NameCase{"rfc2217://rack1:", false, "no port"},
        NameCase{"rfc2217://rack1", false, "no port"}, NameCase{"rfc2217://", false, "no host"},
        NameCase{"rfc2217://:7000", false, "no host"},
        NameCase{"rfc2217://rack1:7001/", false, "'/'"},
        NameCase{"rfc2217://rack1:7001?x", false, "'?'"},
        NameCase{"rfc2217://user@rack1:7001", false, "'@'"},
        NameCase{"rfc2217://rack 1:7001", false, "a space"},
        NameCase{"rfc2217://rack1:7001\n", false, "line break"},
        NameCase{"rfc2217://::1:7000", false, "brackets"},
        NameCase{"rfc2217://[::1:7000", false, "']'"},
        NameCase{"rfc2217://[::1]7000", false, "no port"},
        NameCase{"rfc2217://[1::2::3]:7000", false, "no IPv6"},
        NameCase{"rfc2217://[1:2:3:4:5:6:7:8:9]:7000", false, "no IPv6"},
        NameCase{"rfc2217://[fe80::1%eth0]:7000", false, "no IPv6"},
        NameCase{"rfc2217://[rack1]:7000", false, "no IPv6"},
        NameCase{"tcp://1.2.3:7000", false, "neither"},
        NameCase{"tcp://1.2.3.256:7000", false, "neither"},
        NameCase{"tcp://01.2.3.4:7000", false, "neither"},
        NameCase{"tcp://-rack:7000", false, "neither"},
        NameCase{"tcp://rack..lab:7000", false, "neither"},
        NameCase{"tcp://rack_1:7000", false, "neither"},
        NameCase{"tcp://r\xC3\xA4"
                 "ck:7000",
                 false, "neither"}));

TEST(NetPortName, OnlyTheTwoSchemesAreNetworkNames) {
    for (const char* name : {"/dev/ttyUSB0", "COM3", "rfc2217:/rack:1", "tcp:rack:1",
                             "telnet://rack:23", "", "./tcp://x:1"}) {
        EXPECT_FALSE(platform::isNetPortName(name)) << name;
    }
}

TEST(NetPortName, FileNameStemHasNoCharacterWindowsRefuses) {
    const auto v4 = platform::parseNetPortName("rfc2217://rack1:7001");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4.value().fileNameStem(), "rack1_7001");
    EXPECT_EQ(v4.value().scheme, NetScheme::Rfc2217);
    const auto v6 = platform::parseNetPortName("tcp://[fe80::1]:7001");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6.value().fileNameStem(), "fe80--1_7001");
    EXPECT_EQ(v6.value().hostAndPort(), "[fe80::1]:7001");
    EXPECT_EQ(v6.value().scheme, NetScheme::RawTcp);
}

}  // namespace
