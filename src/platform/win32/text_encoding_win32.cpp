// GBK through Windows' own code page 936, the table the module's makers used.
#include <windows.h>

#include <optional>

#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr UINT kGbk = 936;

// The GBK bytes of one character (`count` UTF-16 units: 1, or 2 for a surrogate pair), or
// nullopt when GBK has no such character. Code page 936 holds nothing outside the BMP, so a
// surrogate, paired or not, never converts; otherwise Windows says exactly whether it had to
// put in its default character, and WC_NO_BEST_FIT_CHARS keeps it from passing off a look-alike
// as the character.
std::optional<std::string> gbkOf(const wchar_t* units, int count) {
    if (IS_HIGH_SURROGATE(units[0]) || IS_LOW_SURROGATE(units[0])) return std::nullopt;
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, units, count, bytes, sizeof bytes,
                                      nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(n));
}

}  // namespace

Result<std::string, Unencodable> toGbk(const QString& text) {
    const std::wstring units = text.toStdWString();
    std::string out;
    out.reserve(units.size() * 2);
    for (std::size_t i = 0; i < units.size();) {
        const bool pair = i + 1 < units.size() && IS_SURROGATE_PAIR(units[i], units[i + 1]);
        const int count = pair ? 2 : 1;
        auto bytes = gbkOf(units.data() + i, count);
        // Nothing stands in for a character GBK cannot hold: a '?' would name another file.
        if (!bytes) {
            const char32_t codePoint =
                pair ? QChar::surrogateToUcs4(static_cast<char16_t>(units[i]),
                                              static_cast<char16_t>(units[i + 1]))
                     : static_cast<char32_t>(units[i]);
            return Unencodable{codePoint, shownPosition(text, static_cast<qsizetype>(i))};
        }
        out += *bytes;
        i += static_cast<std::size_t>(count);
    }
    return out;
}

}  // namespace platform
