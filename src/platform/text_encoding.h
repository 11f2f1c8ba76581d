// Edit-box text as the bytes the module expects: code page 936 (GBK).
#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "platform/result.h"

namespace platform {

// The first character of a text that GBK has no code for.
struct Unencodable {
    // The character: a Unicode code point, or a lone surrogate's own code unit (0xD800 to
    // 0xDFFF), which is no character anywhere.
    char32_t codePoint = 0;
    // Where it stands, from 1, counted in characters as the operator sees them in the box
    // (grapheme clusters): a surrogate pair (an emoji, say) is one character, as a lone
    // surrogate is; a letter with its combining marks is one, and so is an emoji with its
    // modifier or a sequence joined by U+200D. A mark that GBK cannot hold is placed at the
    // character it shows on.
    std::size_t position = 0;
    bool operator==(const Unencodable&) const = default;
};

// The GBK bytes of `text`, or the first character that GBK cannot hold (nothing is replaced:
// a byte the module is sent must be the character the operator typed). Without any GBK table
// on the system, ASCII alone is encodable. Thread-safe.
Result<std::string, Unencodable> toGbk(const QString& text);

// The position, counted as Unencodable::position is, of the character that code unit `unit`
// of `text` belongs to. Every backend's toGbk counts with this one. Thread-safe.
std::size_t shownPosition(const QString& text, qsizetype unit);

}  // namespace platform
