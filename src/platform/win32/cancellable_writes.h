// Writes another thread can give up: the Windows side of the outputs' give-up (a write to a
// named pipe nobody reads never returns by itself). The writing thread marks each write;
// giveUp() (any thread) makes every later write fail and cancels one under way
// (CancelSynchronousIo on the writing thread), and the open port's device is refused by name.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform::win32 {

class CancellableWrites {
  public:
    CancellableWrites() = default;
    ~CancellableWrites();
    CancellableWrites(const CancellableWrites&) = delete;
    CancellableWrites& operator=(const CancellableWrites&) = delete;

    // Around each write on the writing thread; begin() is false once given up.
    bool begin();
    void end();
    void giveUp();
    bool givenUp() const { return givenUp_.load(); }

  private:
    std::mutex mutex_;
    HANDLE writer_ = nullptr;  // the thread in a write, duplicated; null between writes
    std::atomic<bool> givenUp_{false};
};

// The reason a given-up write fails with.
Error givenUpError(const std::string& name);

// A refusal when `path` names the device of the open port `openPort` ("COM3", "\\.\COM3";
// empty: none open): a file there would be written onto the line.
std::optional<Error> refusalForOpenPort(const std::string& path, const std::string& openPort);

}  // namespace platform::win32
