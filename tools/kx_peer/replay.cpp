#include "kx_peer/replay.h"

#include <cstdlib>

namespace kxpeer {

namespace {

constexpr std::string_view kCommand = "\xE2\x86\x92";   // →
constexpr std::string_view kReceived = "\xE2\x86\x90";  // ←

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isTime(std::string_view s, std::size_t at) {
    if (s.size() < at + 12) return false;
    const char* shape = "dd:dd:dd.ddd";
    for (std::size_t i = 0; i < 12; ++i) {
        const char c = s[at + i];
        if (shape[i] == 'd' ? !isDigit(c) : c != shape[i]) return false;
    }
    return true;
}

std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> bytesOf(const std::vector<std::string_view>& words,
                                                 int base) {
    std::vector<std::uint8_t> out;
    for (std::string_view w : words) {
        const std::string text(w);
        char* end = nullptr;
        const unsigned long v = std::strtoul(text.c_str(), &end, base);
        if (text.empty() || *end != '\0' || v > 255) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

enum class Radix { Decimal, Hex, Either };

Radix radixOf(const std::vector<std::string_view>& words) {
    bool hex = false;
    bool decimal = false;
    for (std::string_view w : words) {
        for (char c : w) hex = hex || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        decimal = decimal || w.size() != 2;
    }
    return hex ? Radix::Hex : decimal ? Radix::Decimal : Radix::Either;
}

}  // namespace

namespace {

struct Pending {
    std::size_t exchange;
    std::vector<std::string_view> words;
    Radix radix;
    int afterMs;
    int line;
};

// A command line's frame ("→ label  3A 64 …"); false when it is not hex bytes.
bool readCommand(std::string_view rest, Recording& out) {
    rest.remove_prefix(kCommand.size() + 1);
    const std::size_t split = rest.find("  ");
    RecordedExchange x;
    if (split != std::string_view::npos) {
        const auto frame = bytesOf(tokens(rest.substr(split + 2)), 16);
        if (!frame) return false;
        x.frame = *frame;
    }
    // A command the window refused sent nothing: nothing to answer.
    if (!x.frame.empty()) out.exchanges.push_back(std::move(x));
    return true;
}

// A hand-off's line ("←  100 13   +12 ms"), read once the file's radix is known.
void readReceived(std::string_view rest, int number, const Recording& out,
                  std::vector<Pending>& pending) {
    rest.remove_prefix(kReceived.size());
    int afterMs = 0;
    const std::size_t plus = rest.rfind("   +");
    if (plus != std::string_view::npos && rest.size() > 3 &&
        rest.substr(rest.size() - 3) == " ms") {
        afterMs = std::atoi(std::string(rest.substr(plus + 4)).c_str());
        rest = rest.substr(0, plus);
    }
    if (out.exchanges.empty()) return;  // bytes before any command answer nothing
    const auto words = tokens(rest);
    pending.push_back({out.exchanges.size() - 1, words, radixOf(words), afterMs, number});
}

void resolveReceived(const std::vector<Pending>& pending, Recording& out) {
    bool anyHex = false;
    bool anyDecimal = false;
    for (const Pending& p : pending) {
        anyHex = anyHex || p.radix == Radix::Hex;
        anyDecimal = anyDecimal || p.radix == Radix::Decimal;
    }
    for (const Pending& p : pending) {
        const bool hex =
            p.radix == Radix::Hex || (p.radix == Radix::Either && anyHex && !anyDecimal);
        const auto bytes = bytesOf(p.words, hex ? 16 : 10);
        if (!bytes) {
            out.problems.push_back("line " + std::to_string(p.line) +
                                   ": the received bytes do not read");
            continue;
        }
        out.exchanges[p.exchange].reply.push_back({*bytes, p.afterMs});
    }
}

}  // namespace

Recording readRecording(std::string_view text) {
    Recording out;
    std::vector<Pending> pending;
    int number = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t at =
            line.size() > 11 && line[4] == '-' && line[7] == '-' && line[10] == ' ' ? 11 : 0;
        if (!isTime(line, at) || line.substr(at + 12, 2) != "  ") continue;
        const std::string_view rest = line.substr(at + 14);
        if (rest.substr(0, kCommand.size()) == kCommand) {
            if (!readCommand(rest, out))
                out.problems.push_back("line " + std::to_string(number) +
                                       ": the frame is not hex bytes");
        } else if (rest.substr(0, kReceived.size()) == kReceived) {
            readReceived(rest, number, out, pending);
        }
    }
    resolveReceived(pending, out);
    return out;
}

const RecordedExchange* Replayer::answer(const std::vector<std::uint8_t>& frame) {
    const std::size_t n = recording_.exchanges.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (next_ + k) % n;
        if (recording_.exchanges[i].frame == frame) {
            next_ = i + 1;
            return &recording_.exchanges[i];
        }
    }
    return nullptr;
}

}  // namespace kxpeer
