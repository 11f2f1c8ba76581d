/*
 * Implements AppendFile on a descriptor that the object owns from open() until its destructor
 * closes it. write() returns success only once the system has taken the whole buffer, and sync()
 * then asks for the data to reach storage.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"

namespace platform {
namespace {

class PosixAppendFile : public AppendFile {
  public:
    PosixAppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixAppendFile() override { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    PosixAppendFile(const PosixAppendFile&) = delete;
    PosixAppendFile& operator=(const PosixAppendFile&) = delete;

    Status write(const char* data, std::size_t n) override {
        while (n > 0) {
            const ssize_t done = ::write(fd_, data, n);
            if (done < 0) {
                // The signal came before a byte was taken, so the same bytes are tried again.
                if (errno == EINTR) continue;
                return Error::fromErrno(errno, path_);
            }
            // A write may take only part: 60 of 100 bytes leaves 40 for the next round.
            data += done;
            n -= static_cast<std::size_t>(done);
        }
        return Status::success();
    }

    Status sync() override {
        // A file system that cannot sync (a pipe, some FUSE mounts) still has the data.
        if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            return Error::fromErrno(errno, path_);
        return Status::success();
    }

  private:
    int fd_;
    std::string path_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> AppendFile::open(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return Error::of(ErrorKind::BadArgument, "no file name");
    // O_TRUNC drops what an existing file held.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return Error::fromErrno(errno, path);
    return std::unique_ptr<AppendFile>(new PosixAppendFile(fd, path));
}

}  // namespace platform
