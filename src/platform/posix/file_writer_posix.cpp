#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

// Where a save really goes: through a symbolic link to the file it names.
std::string resolvedTarget(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

Result<std::unique_ptr<FileWriter>> FileWriter::create(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return Error::of(ErrorKind::BadArgument, "no file name");
    }
    const std::string target = resolvedTarget(path);
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return Error::fromErrno(EISDIR, target);
    }
    // A fresh name beside the target, never one that exists: O_EXCL.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary =
            target + ".part-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::unique_ptr<FileWriter>(new FileWriter(fd, target, std::move(temporary)));
        }
        if (errno != EEXIST) return Error::fromErrno(errno, target);
    }
    return Error::fromErrno(EEXIST, target);
}

FileWriter::FileWriter(int fd, std::string target, std::string temporary)
    : fd_(fd), target_(std::move(target)), temporary_(std::move(temporary)) {}

FileWriter::~FileWriter() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temporary_.c_str());
}

Status FileWriter::write(const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd_, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return Error::fromErrno(errno, target_);
        }
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return Status::success();
}

Status FileWriter::commit() {
    // Data that only the close or the flush finds no room for fails here, not silently.
    if (fsync(fd_) != 0 && errno != EINVAL) return Error::fromErrno(errno, target_);
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) return Error::fromErrno(errno, target_);
    if (rename(temporary_.c_str(), target_.c_str()) != 0) return Error::fromErrno(errno, target_);
    committed_ = true;
    return Status::success();
}

}  // namespace platform
