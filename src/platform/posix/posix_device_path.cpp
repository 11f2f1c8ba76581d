#include "platform/posix/posix_device_path.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

namespace {

// n of a name that is exactly "COM" and decimal digits with a value of at least 1.
std::optional<std::uint32_t> comNumber(const std::string& name) {
    constexpr std::string_view prefix = "COM";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return {};
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    for (const char* p = first; p != last; ++p) {
        if (*p < '0' || *p > '9') return {};
    }
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last || n == 0) return {};
    return n;
}

}  // namespace

std::string posixDevicePath(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return name;
    if (auto n = comNumber(name)) return "/dev/ttyS" + std::to_string(*n - 1);
    return "/dev/" + name;
}

}  // namespace platform
