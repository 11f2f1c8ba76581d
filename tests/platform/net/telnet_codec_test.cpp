#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/rfc2217.h"
#include "platform/net/telnet_codec.h"

namespace {

using namespace platform::telnet;
using Bytes = std::vector<std::uint8_t>;

// What a whole stream decodes to, written compactly: data bytes as they are, events as
// "<WILL 44>" or "{SB 44: 65 0 0 37 128}" ("!" after the payload when truncated).
std::string render(const Bytes& data, const std::vector<Event>& events) {
    (void)data;
    std::string out;
    for (const Event& e : events) {
        if (e.kind == Event::Kind::Negotiation) {
            const char* verb = e.verb == kWill   ? "WILL"
                               : e.verb == kWont ? "WONT"
                               : e.verb == kDo   ? "DO"
                                                 : "DONT";
            out += '<';
            out += verb;
            out += ' ';
            out += std::to_string(e.option);
            out += '>';
        } else {
            out += "{SB ";
            out += std::to_string(e.option);
            out += ':';
            for (const auto b : e.payload) {
                out += ' ';
                out += std::to_string(b);
            }
            if (e.truncated) out += "!";
            out += "}";
        }
    }
    return out;
}

struct DecodeCase {
    const char* what;
    Bytes stream;
    Bytes data;
    std::string events;
};

std::vector<DecodeCase> decodeCases() {
    return {
        {"plain data", {1, 2, 3}, {1, 2, 3}, ""},
        {"IAC IAC is one 0xFF", {0xFF, 0xFF, 0x41, 0xFF, 0xFF}, {0xFF, 0x41, 0xFF}, ""},
        {"negotiation between data", {7, kIac, kWill, 44, 8}, {7, 8}, "<WILL 44>"},
        {"all four verbs",
         {kIac, kWill, 0, kIac, kWont, 1, kIac, kDo, 3, kIac, kDont, 5},
         {},
         "<WILL 0><WONT 1><DO 3><DONT 5>"},
        {"NOP and GA vanish", {1, kIac, kNop, 2, kIac, 249, 3}, {1, 2, 3}, ""},
        {"a subnegotiation",
         {kIac, kSb, 44, 101, 0, 0, 0x25, 0x80, kIac, kSe, 9},
         {9},
         "{SB 44: 101 0 0 37 128}"},
        {"IAC IAC inside a subnegotiation",
         {kIac, kSb, 44, 103, kIac, kIac, kIac, kSe},
         {},
         "{SB 44: 103 255}"},
        {"a command inside a block ends it",
         {kIac, kSb, 44, 101, 1, kIac, kDo, 3, 4},
         {4},
         "<DO 3>"},
        {"a 0xFF of data between blocks",
         {kIac, kSb, 1, kIac, kSe, kIac, kIac, kIac, kSb, 2, kIac, kSe},
         {0xFF},
         "{SB 1:}{SB 2:}"},
    };
}

class TelnetDecode : public testing::TestWithParam<DecodeCase> {};

// Every case decodes the same whole and split at every single point: a command or an escape
// torn in two by the network gives what it gives in one piece.
TEST_P(TelnetDecode, SameWholeOrSplitAnywhere) {
    const auto& c = GetParam();
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
        Decoder decoder;
        Bytes data;
        std::vector<Event> events;
        decoder.feed(c.stream.data(), cut, data, events);
        decoder.feed(c.stream.data() + cut, c.stream.size() - cut, data, events);
        EXPECT_EQ(data, c.data) << c.what << ", cut at " << cut;
        EXPECT_EQ(render(data, events), c.events) << c.what << ", cut at " << cut;
    }
    // And byte by byte.
    Decoder decoder;
    Bytes data;
    std::vector<Event> events;
    for (const auto b : c.stream) decoder.feed(&b, 1, data, events);
    EXPECT_EQ(data, c.data) << c.what << ", byte by byte";
    EXPECT_EQ(render(data, events), c.events) << c.what << ", byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Table, TelnetDecode, testing::ValuesIn(decodeCases()));

TEST(TelnetDecoder, EndlessSubnegotiationStaysBounded) {
    Decoder decoder;
    Bytes data;
    std::vector<Event> events;
    const Bytes open{kIac, kSb, 44};
    decoder.feed(open.data(), open.size(), data, events);
    const Bytes junk(1 << 16, 0x41);
    for (int i = 0; i < 64; ++i) decoder.feed(junk.data(), junk.size(), data, events);
    const Bytes close{kIac, kSe, 0x42};
    decoder.feed(close.data(), close.size(), data, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].truncated);
    EXPECT_EQ(events[0].payload.size(), Decoder::kMaxSubnegotiation);
    EXPECT_EQ(data, Bytes{0x42}) << "the data after the block comes through";
}

TEST(TelnetEncode, EscapesEveryIac) {
    Bytes out;
    for (const std::uint8_t b : {0x00, 0xFF, 0x41, 0xFF}) appendData(out, b);
    EXPECT_EQ(out, (Bytes{0x00, 0xFF, 0xFF, 0x41, 0xFF, 0xFF}));
    out.clear();
    appendSubnegotiation(out, 44, {1, 0, 0, 0xFF, 0});
    EXPECT_EQ(out, (Bytes{kIac, kSb, 44, 1, 0, 0, 0xFF, 0xFF, 0, kIac, kSe}));
}

// What a server says, what this end answers, and what each side has enabled after.
struct NegotiationCase {
    const char* what;
    Bytes received;  // (verb, option) pairs
    Bytes reply;     // the answer, IAC included
};

std::vector<NegotiationCase> negotiationCases() {
    return {
        {"agrees to what it asked for: no second answer", {kDo, 44, kWill, 0}, {}},
        {"refuses an unwanted option once",
         {kDo, 24, kDo, 24, kWill, 1, kWill, 1},
         {kIac, kWont, 24, kIac, kDont, 1}},
        {"a DONT for an option it never had needs no answer", {kDont, 24, kWont, 1}, {}},
        {"an enabled option switched off is acknowledged", {kDo, 44, kDont, 44}, {kIac, kWont, 44}},
        {"a server that toggles gets one answer per change",
         {kWill, 3, kWont, 3, kWill, 3},
         {kIac, kDont, 3, kIac, kDo, 3}},
    };
}

class TelnetNegotiation : public testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiation, AnswersAsRfc1143Says) {
    const auto& c = GetParam();
    Negotiation n({kComPortOption, kBinary}, {kBinary, kSuppressGoAhead});
    EXPECT_EQ(n.start(), (Bytes{kIac, kWill, 0, kIac, kDo, 0, kIac, kDo, 3, kIac, kWill, 44}));
    Bytes reply;
    for (std::size_t i = 0; i + 1 < c.received.size(); i += 2)
        n.receive(c.received[i], c.received[i + 1], reply);
    EXPECT_EQ(reply, c.reply) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, TelnetNegotiation, testing::ValuesIn(negotiationCases()));

TEST(TelnetNegotiation, SettledOnceEveryRequestIsAnswered) {
    Negotiation n({kComPortOption}, {kBinary});
    (void)n.start();
    EXPECT_FALSE(n.settled());
    Bytes reply;
    n.receive(kDo, kComPortOption, reply);
    EXPECT_FALSE(n.settled());
    n.receive(kWont, kBinary, reply);  // refused: settled, not enabled
    EXPECT_TRUE(n.settled());
    EXPECT_TRUE(n.localEnabled(kComPortOption));
    EXPECT_FALSE(n.remoteEnabled(kBinary));
    EXPECT_TRUE(reply.empty());
}

TEST(TelnetNegotiation, HostileFloodGetsBoundedAnswers) {
    Negotiation n({kComPortOption}, {kBinary});
    (void)n.start();
    Bytes reply;
    for (int round = 0; round < 100; ++round) {
        for (int option = 0; option < 256; ++option) {
            for (const std::uint8_t verb : {kWill, kDo})
                n.receive(verb, static_cast<std::uint8_t>(option), reply);
        }
    }
    // One refusal per unwanted option and side, nothing for the wanted ones after the first.
    EXPECT_LE(reply.size(), 3u * 2 * 256);
}

// --- COM-PORT-OPTION -------------------------------------------------------------------------

using platform::LineSettings;
using platform::Parity;
using platform::StopBits;
namespace rfc = platform::rfc2217;

TEST(Rfc2217, SettingsGoOutInOneGo) {
    Bytes out;
    rfc::appendSettings(out, LineSettings{115200, 7, Parity::Even, StopBits::Two});
    const Bytes expected{kIac, kSb, 44, 1, 0x00, 0x01, 0xC2, 0x00, kIac, kSe,  //
                         kIac, kSb, 44, 2, 7,    kIac, kSe,                    //
                         kIac, kSb, 44, 3, 3,    kIac, kSe,                    //
                         kIac, kSb, 44, 4, 2,    kIac, kSe};
    EXPECT_EQ(out, expected);
    out.clear();
    // A rate whose bytes hold 0xFF is escaped.
    rfc::appendRequest(out, rfc::Command::SetBaudRate, 0x0000FFFF);
    EXPECT_EQ(out, (Bytes{kIac, kSb, 44, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe}));
}

struct AnswerCase {
    Bytes payload;
    bool truncated;
    bool parses;
    rfc::Command command;
    std::uint32_t value;
};

class Rfc2217Answer : public testing::TestWithParam<AnswerCase> {};

TEST_P(Rfc2217Answer, ParsesServerAnswersOnly) {
    const auto& c = GetParam();
    const auto answer = rfc::parseAnswer(c.payload, c.truncated);
    ASSERT_EQ(answer.has_value(), c.parses);
    if (!answer) return;
    EXPECT_EQ(answer->command, c.command);
    EXPECT_EQ(answer->value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rfc2217Answer,
    testing::Values(
        AnswerCase{{101, 0, 1, 0xC2, 0}, false, true, rfc::Command::SetBaudRate, 115200},
        AnswerCase{{102, 8}, false, true, rfc::Command::SetDataSize, 8},
        AnswerCase{{103, 3}, false, true, rfc::Command::SetParity, 3},
        AnswerCase{{105, 8}, false, true, rfc::Command::SetControl, 8},
        AnswerCase{{112, 3}, false, true, rfc::Command::PurgeData, 3},
        AnswerCase{{108}, false, true, rfc::Command::FlowControlSuspend, 0},
        // a client's request, not an answer
        AnswerCase{{1, 0, 0, 0x25, 0x80}, false, false, {}, 0},
        AnswerCase{{101, 0, 0x25, 0x80}, false, false, {}, 0},  // short rate
        AnswerCase{{102, 8, 0}, false, false, {}, 0}, AnswerCase{{102}, false, false, {}, 0},
        AnswerCase{{113, 1}, false, false, {}, 0},  // no such command
        AnswerCase{{102, 8}, true, false, {}, 0}, AnswerCase{{}, false, false, {}, 0}));

TEST(Rfc2217, SettingsOfAnswersRefusesWhatNoLineHas) {
    std::string why;
    EXPECT_EQ(rfc::settingsOf(9600, 8, 1, 1, why),
              (LineSettings{9600, 8, Parity::None, StopBits::One}));
    EXPECT_EQ(rfc::settingsOf(300, 5, 5, 3, why),
              (LineSettings{300, 5, Parity::Space, StopBits::OnePointFive}));
    EXPECT_FALSE(rfc::settingsOf(9600, 9, 1, 1, why));
    EXPECT_NE(why.find("data bits 9"), std::string::npos) << why;
    EXPECT_FALSE(rfc::settingsOf(9600, 8, 6, 1, why));
    EXPECT_FALSE(rfc::settingsOf(0, 8, 1, 1, why));
    EXPECT_EQ(rfc::describeValue(rfc::Command::SetParity, 3), "even");
    EXPECT_EQ(rfc::describeValue(rfc::Command::SetStopSize, 3), "1.5");
}

}  // namespace
