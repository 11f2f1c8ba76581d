#include "platform/win32/cancellable_writes.h"

#include <algorithm>
#include <cctype>

namespace platform::win32 {
namespace {

// "\\.\COM3", "COM3:" and "com3" are one device.
std::string deviceName(std::string name) {
    for (const char* prefix : {"\\\\.\\", "\\\\?\\", "//./"}) {
        if (name.rfind(prefix, 0) == 0) name.erase(0, 4);
    }
    if (!name.empty() && name.back() == ':') name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

}  // namespace

CancellableWrites::~CancellableWrites() {
    if (writer_) CloseHandle(writer_);
}

bool CancellableWrites::begin() {
    std::lock_guard lock(mutex_);
    if (givenUp_) return false;
    if (!writer_ && !DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                                     &writer_, 0, FALSE, DUPLICATE_SAME_ACCESS))
        writer_ = nullptr;
    return true;
}

void CancellableWrites::end() {
    std::lock_guard lock(mutex_);
    if (writer_) CloseHandle(writer_);
    writer_ = nullptr;
}

void CancellableWrites::giveUp() {
    std::lock_guard lock(mutex_);
    givenUp_ = true;
    if (writer_) CancelSynchronousIo(writer_);
}

Error givenUpError(const std::string& name) {
    return Error::of(ErrorKind::Interrupted,
                     name + ": writing was given up; the file holds what was written before");
}

std::optional<Error> refusalForOpenPort(const std::string& path, const std::string& openPort) {
    if (openPort.empty() || deviceName(path) != deviceName(openPort)) return std::nullopt;
    return Error::of(ErrorKind::BadArgument,
                     path + ": the device of the open port (" + openPort +
                         "); what is written there would go onto the line, so nothing is");
}

}  // namespace platform::win32
