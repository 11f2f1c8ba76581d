// Writing into a descriptor that may never take the bytes (a FIFO nobody reads, a terminal its
// flow control holds back), so that another thread can give the write up, and into one whose
// reader has gone without the process being ended for it.
//
// A descriptor opened O_NONBLOCK is waited on with poll() together with a wake-up pipe of its
// own: giveUp() (any thread) ends that wait at once, and every write from then on fails. A
// blocking descriptor (a regular file) is written as it is; giveUp() stops it between two
// writes. SIGPIPE is held back on the writing thread while it writes, so a reader gone is
// EPIPE, a failure with its reason like a full disk.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform::posix {

class OutputDescriptor {
  public:
    // Takes `fd` (closed by the destructor); `name` goes into the reasons.
    OutputDescriptor(int fd, std::string name);
    ~OutputDescriptor();
    OutputDescriptor(const OutputDescriptor&) = delete;
    OutputDescriptor& operator=(const OutputDescriptor&) = delete;

    // All of the bytes, or the reason they were not; Interrupted once given up.
    Status writeAll(const char* data, std::size_t n);
    // Closes the descriptor now (a close's own failure is a value).
    Status close();
    void giveUp();
    bool givenUp() const { return givenUp_.load(); }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

  private:
    Status waitWritable();

    int fd_;
    std::string name_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> givenUp_{false};
};

// The reason a given-up write fails with.
Error givenUpError(const std::string& name);

// A refusal when `opened` (what `name` opened, fstat's answer) is the device of the open port
// at `openPort` (a system path; empty: no port is open): a file there would be written onto
// the line.
std::optional<Error> refusalForOpenPort(const struct stat& opened, const std::string& name,
                                        const std::string& openPort);

}  // namespace platform::posix
