// Writing a file whole, for saving a log.
//
// The bytes go into a temporary file beside the target, which replaces the target only once
// everything is written and flushed: a save that fails half-way leaves no half file, and an
// existing file as it was. Only a regular file is ever replaced: a target that exists as
// anything else keeps its node. A character device or a FIFO is written into in place (there is
// no half of it to keep, and replacing it would break the system: /dev/null as a regular file),
// its own errors reported ("/dev/full: No space left on device"); a folder, block device, socket
// or any other kind is refused with the reason and nothing is written. Every failure is a value
// with the OS reason, and so is a reader of a FIFO gone away (never the end of the program). The
// device of the open port is refused (a save there would go onto the line). A writer is used by
// one thread at a time (any thread); giveUp() may come from any other.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

class FileWriter {
  public:
    // Opens a temporary file next to `path` (a symbolic link is written through to its target),
    // or, for a character device or a FIFO, the target itself. A FIFO that no program reads
    // from is refused at once rather than waited for. `openPort`: the system path of the port
    // that is open (empty when none is).
    static Result<std::unique_ptr<FileWriter>> create(const std::string& path,
                                                      const std::string& openPort = {});
    ~FileWriter();  // removes the temporary file unless committed
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    Status write(const char* data, std::size_t n);
    // Flushes to the disk and puts the file in place of the target; for a target written in
    // place, flushes what the device takes and closes it.
    Status commit();
    // A write that waits (a FIFO nobody reads, a terminal held back) fails at once, and so do
    // every later write and the commit: the target stays as it was (a device or FIFO keeps
    // what it took). Any thread.
    void giveUp();

  private:
    struct Output;
    // `temporary` empty: the target itself is written, in place.
    FileWriter(int fd, std::string target, std::string temporary);

    std::unique_ptr<Output> out_;
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

}  // namespace platform
