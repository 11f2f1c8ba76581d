#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"
#include "platform/posix/output_descriptor.h"

namespace platform {
namespace {

class PosixAppendFile : public AppendFile {
  public:
    PosixAppendFile(int fd, const std::string& path) : out_(fd, path) {}

    Status write(const char* data, std::size_t n) override { return out_.writeAll(data, n); }

    Status sync() override {
        if (out_.givenUp()) return posix::givenUpError(out_.name());
        // A file system that cannot sync (a pipe, some FUSE mounts) still has the data.
        if (::fdatasync(out_.fd()) != 0 && errno != EINVAL && errno != EROFS)
            return Error::fromErrno(errno, out_.name());
        // Deleted while it was written: what comes later would go nowhere anyone can find.
        struct stat st {};
        if (::fstat(out_.fd(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
            return Error::of(ErrorKind::OsFailure,
                             out_.name() +
                                 ": the file was deleted while it was written to; "
                                 "nothing after that is kept");
        return Status::success();
    }

    void giveUp() override { out_.giveUp(); }

  private:
    posix::OutputDescriptor out_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> AppendFile::open(const std::string& path,
                                                     const std::string& openPort) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return Error::of(ErrorKind::BadArgument, "no file name");
    // Non-blocking, so that neither a FIFO without a reader nor a terminal without its carrier
    // holds the caller (the UI thread); it stays so for the writes, which wait in poll() where
    // a give-up can end them.
    const int fd =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        const int code = errno;
        struct stat st {};
        if (code == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            return Error{ErrorKind::OsFailure, ENXIO,
                         path + ": a FIFO that no program reads from; nothing was captured"};
        }
        return Error::fromErrno(code, path);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int code = errno;
        ::close(fd);
        return Error::fromErrno(code, path);
    }
    if (auto refused = posix::refusalForOpenPort(opened, path, openPort)) {
        ::close(fd);
        return *refused;
    }
    return std::unique_ptr<AppendFile>(new PosixAppendFile(fd, path));
}

}  // namespace platform
