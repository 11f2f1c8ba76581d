// Edit-box text as the bytes the module expects: code page 936 (GBK).
#pragma once

#include <QString>
#include <string>

namespace platform {

// The GBK bytes of `text`. A character that GBK cannot represent becomes '?', one per UTF-16
// code unit, as the Windows ANSI conversion does.
std::string toGbk(const QString& text);

}  // namespace platform
