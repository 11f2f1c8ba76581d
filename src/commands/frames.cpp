#include "commands/frames.h"

#include "commands/command_table.h"
#include "platform/int_conversion.h"
#include "platform/text_encoding.h"

#include <string>

namespace commands {

namespace {

constexpr std::uint8_t kStartByte = 0x3A;
constexpr std::size_t kMaxPathBytes = 255;
// The data's own count byte takes one place of the frame's 255.
constexpr std::size_t kMaxDataBytes = 254;
// The count byte of a read: what one byte can carry.
constexpr std::int32_t kMaxReadCount = 255;

std::vector<std::uint8_t> header(std::uint8_t code, std::size_t length) {
    return {kStartByte, code, static_cast<std::uint8_t>(length)};
}

void append(std::vector<std::uint8_t>& frame, const std::string& bytes) {
    frame.insert(frame.end(), bytes.begin(), bytes.end());
}

FrameOutcome tooLong(std::size_t n, std::size_t max) {
    return {{}, QStringLiteral("Too long: %1 bytes (max %2)").arg(n).arg(max)};
}

FrameOutcome invalidNumber(const QString& text) {
    return {{}, QStringLiteral("Invalid number: ") + text};
}

// A character as the status line can show it alone: a combining mark on a dotted circle, as
// type specimens show one, so that it does not sit on the blank before it.
QString shownAlone(char32_t codePoint) {
    const QString character = QString::fromUcs4(&codePoint, 1);
    const bool mark = QChar::isMark(codePoint);
    return mark ? QStringLiteral("\u25CC") + character : character;
}

// "Not sent: 😀 (U+1F600, character 2) has no GBK code". The code point tells apart what looks
// alike; a character that shows as nothing (a lone surrogate, a zero-width space) is named by
// its code point alone.
FrameOutcome notEncodable(const platform::Unencodable& first) {
    const QString code = QStringLiteral("U+%1")
                             .arg(static_cast<uint>(first.codePoint), 4, 16, QLatin1Char('0'))
                             .toUpper();
    const QString where = QStringLiteral("character %1").arg(first.position);
    const QString named = QChar::isPrint(first.codePoint)
                              ? shownAlone(first.codePoint) + QStringLiteral(" (") + code +
                                    QStringLiteral(", ") + where + QLatin1Char(')')
                              : code + QStringLiteral(" (") + where + QLatin1Char(')');
    return {{}, QStringLiteral("Not sent: ") + named + QStringLiteral(" has no GBK code")};
}

}  // namespace

FrameOutcome bareFrame(std::uint8_t code, const QString& /*ignored*/) {
    return {header(code, 0), {}};
}

FrameOutcome pathFrame(std::uint8_t code, const QString& text) {
    // The module ends a name at its first 00 byte: a path holding one would name another file.
    if (text.contains(QChar(u'\0'))) return {{}, QStringLiteral("Invalid path: contains NUL")};
    const auto encoded = platform::toGbk(text);
    if (!encoded) return notEncodable(encoded.error());
    const std::string& bytes = encoded.value();
    if (bytes.size() > kMaxPathBytes) return tooLong(bytes.size(), kMaxPathBytes);
    FrameOutcome out{header(code, bytes.size()), {}};
    append(out.bytes, bytes);
    return out;
}

FrameOutcome writeDataFrame(std::uint8_t code, const QString& text) {
    const auto encoded = platform::toGbk(text);
    if (!encoded) return notEncodable(encoded.error());
    const std::string& bytes = encoded.value();
    if (bytes.size() > kMaxDataBytes) return tooLong(bytes.size(), kMaxDataBytes);
    FrameOutcome out{header(code, bytes.size() + 1), {}};
    out.bytes.push_back(static_cast<std::uint8_t>(bytes.size()));
    append(out.bytes, bytes);
    return out;
}

FrameOutcome readDataFrame(std::uint8_t code, const QString& text) {
    const auto count = platform::parseInt32(text);
    if (!count) return invalidNumber(text);
    // Only the low byte would go out: 300 would ask for 44 bytes, -1 for 255.
    if (*count < 0 || *count > kMaxReadCount) {
        return {{}, QStringLiteral("Out of range: %1 (0 to %2)").arg(text).arg(kMaxReadCount)};
    }
    FrameOutcome out{header(code, 1), {}};
    out.bytes.push_back(static_cast<std::uint8_t>(*count));
    return out;
}

FrameOutcome setPositionFrame(std::uint8_t code, const QString& text) {
    const auto position = platform::parsePosition(text);
    if (!position) return invalidNumber(text);
    FrameOutcome out{header(code, 4), {}};
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.bytes.push_back(static_cast<std::uint8_t>(*position >> shift));
    }
    return out;
}

FrameOutcome buildFrame(Command command, const QString& boxText) {
    const CommandSpec& spec = commandSpec(command);
    return spec.build(spec.code, boxText);
}

}  // namespace commands
