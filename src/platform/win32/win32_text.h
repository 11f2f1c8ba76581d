// The project's strings are UTF-8; Windows' wide calls take and give UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace platform
