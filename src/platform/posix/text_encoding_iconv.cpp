#include "platform/text_encoding.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstddef>

namespace platform {

namespace {

// QString holds UTF-16 in the machine's byte order.
constexpr const char* kUtf16Native =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// iconv_open's documented failure value.
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

// One handle per call: iconv handles carry conversion state and must not be shared.
class Converter {
  public:
    Converter() {
        // glibc has the Windows table as CP936 (euro sign included, as 0x80); a trimmed
        // install may only carry GBK.
        handle_ = iconv_open("CP936", kUtf16Native);
        if (handle_ == kNoHandle) handle_ = iconv_open("GBK", kUtf16Native);
    }
    ~Converter() {
        if (ok()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return handle_ != kNoHandle; }
    iconv_t handle() const { return handle_; }

  private:
    iconv_t handle_;
};

// The character that starts at code unit `unit` of `text`, and where it stands.
Unencodable characterAt(const QString& text, qsizetype unit) {
    const std::size_t position = shownPosition(text, unit);
    const QChar first = text[unit];
    if (first.isHighSurrogate() && unit + 1 < text.size() && text[unit + 1].isLowSurrogate()) {
        return {QChar::surrogateToUcs4(first, text[unit + 1]), position};
    }
    return {first.unicode(), position};
}

// Without any GBK table, ASCII still goes through and nothing else can.
Result<std::string, Unencodable> asciiOnly(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= 0x80) return characterAt(text, i);
        out.push_back(static_cast<char>(unit));
    }
    return out;
}

}  // namespace

Result<std::string, Unencodable> toGbk(const QString& text) {
    Converter converter;
    if (!converter.ok()) return asciiOnly(text);

    const char* const start = reinterpret_cast<const char*>(text.utf16());
    char* in = const_cast<char*>(start);
    std::size_t inLeft = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
    // A BMP character is at most two bytes in GBK and nothing else is encodable, so this size
    // is enough; E2BIG below is only a guard.
    std::string out(static_cast<std::size_t>(text.size()) * 2, '\0');
    std::size_t written = 0;

    while (inLeft > 0) {
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t rc = iconv(converter.handle(), &in, &inLeft, &outPtr, &outLeft);
        written = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // EILSEQ: no GBK form, or a lone surrogate; EINVAL: a high surrogate at the very end.
        // iconv stops at the character it cannot convert.
        return characterAt(text, static_cast<qsizetype>(in - start) / 2);
    }
    out.resize(written);
    return out;
}

}  // namespace platform
