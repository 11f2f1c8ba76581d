// A file written at its end as things happen, for capturing a session to disk.
//
// Unlike FileWriter (a whole file put in place at once), what is written here is the file
// from the first write on: a capture that stops half-way, or a program that dies, leaves what
// was written and synced. Every failure is a value with the OS reason (a full disk, a removed
// folder, a read-only medium). A file is used by one thread at a time (any thread).
//
// What a backend provides (one file per system: posix/append_file_posix.cpp,
// win32/append_file_win32.cpp):
//   open    create the file, or empty it when it exists; fail (with the reason) when the
//           folder is missing, not writable or the name is a folder
//   write   all of the bytes, in order, after what was written before, or fail
//   sync    what was written reaches the medium (fdatasync / FlushFileBuffers), or fail
//   the destructor closes the file, and never throws
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

class AppendFile {
  public:
    virtual ~AppendFile() = default;
    virtual Status write(const char* data, std::size_t n) = 0;
    virtual Status sync() = 0;

    // Creates `path` or empties it; the file of the system the program was built for.
    static Result<std::unique_ptr<AppendFile>> open(const std::string& path);
};

}  // namespace platform
