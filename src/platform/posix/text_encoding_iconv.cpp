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

// Without any GBK table, ASCII still goes through and everything else is unrepresentable.
std::string asciiOnly(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        out.push_back(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
    }
    return out;
}

}  // namespace

std::string toGbk(const QString& text) {
    Converter converter;
    if (!converter.ok()) return asciiOnly(text);

    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.utf16()));
    std::size_t inLeft = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
    // A BMP character is at most two bytes in GBK and anything else becomes one '?' per code
    // unit, so this size is enough; E2BIG below is only a guard.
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
        // One code unit becomes one '?', so a pair GBK cannot hold gives "??".
        if (written == out.size()) out.resize(out.size() + 16);
        out[written++] = '?';
        in += sizeof(char16_t);
        inLeft -= sizeof(char16_t);
    }
    out.resize(written);
    return out;
}

}  // namespace platform
