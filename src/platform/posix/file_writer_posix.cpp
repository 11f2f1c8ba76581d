#include "platform/file_writer.h"

#include "platform/posix/output_descriptor.h"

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

bool writtenInPlace(mode_t mode) {
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

const char* kindOf(mode_t mode) {
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Opens a character device or FIFO for writing, as the node looked up. Non-blocking: a FIFO
// without a reader fails at once (ENXIO) instead of waiting for one, a terminal does not wait
// for its carrier, and the writes wait in poll(), where a give-up ends them.
Result<int> openInPlace(const std::string& target, const struct stat& looked,
                        const std::string& openPort) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENXIO && S_ISFIFO(looked.st_mode)) {
            return Error{ErrorKind::OsFailure, ENXIO,
                         target + ": a FIFO that no program reads from; nothing was saved"};
        }
        return Error::fromErrno(errno, target);
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        const int code = errno;
        close(fd);
        return Error::fromErrno(code, target);
    }
    // Something else put there since the look: never write into what was not looked at.
    if (opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino ||
        !writtenInPlace(opened.st_mode)) {
        close(fd);
        return Error{ErrorKind::OsFailure, 0, target + ": changed while it was opened"};
    }
    if (auto refused = posix::refusalForOpenPort(opened, target, openPort)) {
        close(fd);
        return *refused;
    }
    return fd;
}

}  // namespace

struct FileWriter::Output : posix::OutputDescriptor {
    using OutputDescriptor::OutputDescriptor;
};

Result<std::unique_ptr<FileWriter>> FileWriter::create(const std::string& path,
                                                       const std::string& openPort) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return Error::of(ErrorKind::BadArgument, "no file name");
    }
    const std::string target = resolvedTarget(path);
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return Error::fromErrno(EISDIR, target);
        if (!writtenInPlace(st.st_mode)) {
            return Error{ErrorKind::BadArgument, 0,
                         target + ": " + kindOf(st.st_mode) +
                             ", which a save does not replace; nothing was saved"};
        }
        auto fd = openInPlace(target, st, openPort);
        if (!fd) return fd.error();
        return std::unique_ptr<FileWriter>(new FileWriter(fd.value(), target, std::string()));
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
    : out_(std::make_unique<Output>(fd, target)),
      target_(std::move(target)),
      temporary_(std::move(temporary)) {}

FileWriter::~FileWriter() {
    out_.reset();
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

Status FileWriter::write(const char* data, std::size_t n) {
    return out_->writeAll(data, n);
}

void FileWriter::giveUp() {
    out_->giveUp();
}

Status FileWriter::commit() {
    if (out_->givenUp()) return posix::givenUpError(target_);
    // Data that only the close or the flush finds no room for fails here, not silently. A
    // device or FIFO cannot be flushed (EINVAL, EROFS for some drivers): what it took is all.
    if (fsync(out_->fd()) != 0 && errno != EINVAL && !(temporary_.empty() && errno == EROFS)) {
        return Error::fromErrno(errno, target_);
    }
    if (auto closed = out_->close(); !closed) return closed;
    if (!temporary_.empty() && rename(temporary_.c_str(), target_.c_str()) != 0) {
        return Error::fromErrno(errno, target_);
    }
    committed_ = true;
    return Status::success();
}

}  // namespace platform
