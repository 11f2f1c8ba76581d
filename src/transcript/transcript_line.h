// The parts of a transcript line: what its text (shown, copied, saved, captured) and its
// painting in the view are both made of, so that the two cannot drift apart.
//
// A line is its time, a mark, a label, its bytes and a trail, in that order, with the blanks
// below between them; a part left empty takes its blanks with it:
//
//   12:00:01.234  → 打开文件  3A 64 0D        (a command: label, then its frame in hex)
//   12:00:01.262  ←  100 13   +12 ms          (received bytes, then the time since the command)
//   12:00:02.458  ✕ Open Failed!  reason      (no bytes: all is label)
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

namespace transcript {

// The blanks between the parts.
inline constexpr QStringView kAfterTime = u"  ";
inline constexpr QStringView kBeforeLabel = u" ";
inline constexpr QStringView kBeforeBytes = u"  ";
inline constexpr QStringView kBetweenBytes = u" ";
inline constexpr QStringView kBeforeTrail = u"   ";

// The marks.
inline constexpr QStringView kCommandMark = u"→";
inline constexpr QStringView kReceivedMark = u"←";
inline constexpr QStringView kEventMark = u"●";
inline constexpr QStringView kFailureMark = u"✕";

// One byte as a line writes it: "3A" in hex, "58" in decimal (no leading zeros).
struct ByteToken {
    char16_t chars[3] = {};
    qsizetype size = 0;
    QStringView view() const { return {chars, size}; }
};
ByteToken byteToken(std::uint8_t b, bool hex);
// The most characters a token takes (a column of them is this wide).
constexpr qsizetype widestToken(bool hex) {
    return hex ? 2 : 3;
}

// An event's bytes in the transcript's storage, and how they are written.
struct ByteRun {
    std::uint64_t first = 0;  // offset of the first in the storage
    std::uint32_t count = 0;
    bool hex = false;
};

struct LineParts {
    QString time;      // "12:00:01.234" or with the date; empty when the format left it out
    QStringView mark;  // one of the marks above
    QString label;     // the command's label, "opened …", the notice and its reason; or empty
    ByteRun bytes;
    std::int32_t sinceCommandMs = -1;  // the trail's value; -1: no trail

    // "+12 ms": the time since the last command ended; empty when there is none.
    QString trail() const;
    // Everything before the bytes, with the blanks before them when there are any.
    QString lead() const;
    // Where rows after the first start: the lead without its label (time, mark, blanks).
    QString hangingLead() const;
    // What follows the bytes: the blanks and the trail, or nothing; and its length, without
    // making it (a layout asks for every line's).
    QString tail() const;
    qsizetype tailSize() const;
};

}  // namespace transcript
