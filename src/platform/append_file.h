// A file written at its end as things happen, for capturing a session to disk.
//
// Unlike FileWriter (a whole file put in place at once), what is written here is the file
// from the first write on: a capture that stops half-way, or a program that dies, leaves what
// was written and synced. Every failure is a value with the OS reason (a full disk, a removed
// folder, a read-only medium, a pipe whose reader has gone). A file is written by one thread
// at a time (any thread); giveUp() may come from any other.
//
// What a backend provides (one file per system: posix/append_file_posix.cpp,
// win32/append_file_win32.cpp):
//   open    create the file, or empty it when it exists; fail (with the reason) when the
//           folder is missing, not writable or the name is a folder; never wait: a FIFO that
//           no program reads from is refused at once; the device of the open port is refused
//           (a capture there would go onto the line)
//   write   all of the bytes, in order, after what was written before, or fail; a pipe whose
//           reader has gone is a failure (EPIPE), never the end of the program
//   sync    what was written reaches the medium (fdatasync / FlushFileBuffers), or fail; a
//           file deleted since the open fails here ("deleted while it was written")
//   giveUp  a write that waits for the medium (a FIFO nobody reads) fails at once, and so does
//           every later one; the file keeps what was written before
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
    virtual void giveUp() = 0;

    // Creates `path` or empties it; the file of the system the program was built for.
    // `openPort`: the system path of the port that is open (empty when none is).
    static Result<std::unique_ptr<AppendFile>> open(const std::string& path,
                                                    const std::string& openPort = {});
};

}  // namespace platform
