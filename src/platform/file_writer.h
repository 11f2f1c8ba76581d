// Writing a file whole, for saving a log.
//
// The bytes go into a temporary file beside the target, which replaces the target only once
// everything is written and flushed: a save that fails half-way leaves no half file, and an
// existing file as it was. Every failure is a value with the OS reason. A writer is used by one
// thread at a time (any thread).
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

class FileWriter {
  public:
    // Opens a temporary file next to `path` (a symbolic link is written through to its target).
    static Result<std::unique_ptr<FileWriter>> create(const std::string& path);
    ~FileWriter();  // removes the temporary file unless committed
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    Status write(const char* data, std::size_t n);
    // Flushes to the disk and puts the file in place of the target.
    Status commit();

  private:
    FileWriter(int fd, std::string target, std::string temporary);

    int fd_;
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

}  // namespace platform
