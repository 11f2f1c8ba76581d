#include "platform/win32/com_port_name.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

bool isComNumber(const std::string& name) {
    if (name.size() <= 3) return false;
    const auto letter = [&](std::size_t i, char upper) {
        return std::toupper(static_cast<unsigned char>(name[i])) == upper;
    };
    if (!letter(0, 'C') || !letter(1, 'O') || !letter(2, 'M')) return false;
    return std::all_of(name.begin() + 3, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::string comDevicePath(const std::string& name) {
    if (name.empty() || name.rfind(kDevicePrefix, 0) == 0) return name;
    return std::string(kDevicePrefix) + name;
}

std::string comListedName(const std::string& name) {
    std::string listed =
        name.rfind(kDevicePrefix, 0) == 0 ? name.substr(kDevicePrefix.size()) : name;
    if (isComNumber(listed)) listed.replace(0, 3, "COM");
    return listed;
}

}  // namespace platform
