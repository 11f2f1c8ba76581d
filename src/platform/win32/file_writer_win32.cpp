// The file writer on Windows: a CRT descriptor from _wopen (so the header's int holds it), the
// bytes made durable with _commit, and MoveFileExW putting the file in place of the target.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/file_writer.h"
#include "platform/win32/cancellable_writes.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_text.h"

namespace platform {

namespace {

// Where a save really goes: through a symbolic link (a reparse point) to the file it names.
std::string resolvedTarget(const std::string& path) {
    const std::wstring wide = toWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    const HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring result(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(
        file, result.data(), static_cast<DWORD>(result.size()), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (n == 0 || n >= result.size()) return path;
    result.resize(n);
    // "\\?\C:\..." is the long form of "C:\..."; "\\?\UNC\server\..." of "\\server\...".
    if (result.rfind(L"\\\\?\\UNC\\", 0) == 0) return "\\\\" + toUtf8(result.substr(8));
    if (result.rfind(L"\\\\?\\", 0) == 0) return toUtf8(result.substr(4));
    return toUtf8(result);
}

}  // namespace

struct FileWriter::Output {
    int fd;
    win32::CancellableWrites writes;
};

Result<std::unique_ptr<FileWriter>> FileWriter::create(const std::string& path,
                                                       const std::string& openPort) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return Error::of(ErrorKind::BadArgument, "no file name");
    }
    const std::string target = resolvedTarget(path);
    if (auto refused = win32::refusalForOpenPort(target, openPort)) return *refused;
    const DWORD attributes = GetFileAttributesW(toWide(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Error::fromErrno(EISDIR, target);
    }
    // A fresh name beside the target, never one that exists: _O_EXCL.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary =
            target + ".part-" + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        const int fd =
            _wopen(toWide(temporary).c_str(),
                   _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            return std::unique_ptr<FileWriter>(new FileWriter(fd, target, std::move(temporary)));
        }
        if (errno != EEXIST) return Error::fromErrno(errno, target);
    }
    return Error::fromErrno(EEXIST, target);
}

FileWriter::FileWriter(int fd, std::string target, std::string temporary)
    : out_(std::make_unique<Output>()),
      target_(std::move(target)),
      temporary_(std::move(temporary)) {
    out_->fd = fd;
}

FileWriter::~FileWriter() {
    if (out_->fd >= 0) _close(out_->fd);
    if (!committed_) _wunlink(toWide(temporary_).c_str());
}

Status FileWriter::write(const char* data, std::size_t n) {
    while (n > 0) {
        const unsigned chunk = n > INT_MAX ? INT_MAX : static_cast<unsigned>(n);
        if (!out_->writes.begin()) return win32::givenUpError(target_);
        const int done = _write(out_->fd, data, chunk);
        const int code = errno;
        out_->writes.end();
        if (out_->writes.givenUp()) return win32::givenUpError(target_);
        if (done < 0) return Error::fromErrno(code, target_);
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return Status::success();
}

void FileWriter::giveUp() {
    out_->writes.giveUp();
}

Status FileWriter::commit() {
    if (out_->writes.givenUp()) return win32::givenUpError(target_);
    // Data that only the flush finds no room for fails here, not silently.
    if (_commit(out_->fd) != 0) return Error::fromErrno(errno, target_);
    const int fd = std::exchange(out_->fd, -1);
    if (_close(fd) != 0) return Error::fromErrno(errno, target_);
    if (!MoveFileExW(toWide(temporary_).c_str(), toWide(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return win32Error(GetLastError(), target_);
    committed_ = true;
    return Status::success();
}

}  // namespace platform
