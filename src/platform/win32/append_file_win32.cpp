#include <windows.h>

#include <algorithm>

#include "platform/append_file.h"
#include "platform/win32/cancellable_writes.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_text.h"

namespace platform {
namespace {

class Win32AppendFile : public AppendFile {
  public:
    Win32AppendFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
    ~Win32AppendFile() override { CloseHandle(file_); }
    Win32AppendFile(const Win32AppendFile&) = delete;
    Win32AppendFile& operator=(const Win32AppendFile&) = delete;

    Status write(const char* data, std::size_t n) override {
        while (n > 0) {
            // WriteFile counts in DWORDs; a longer run goes in pieces.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            DWORD done = 0;
            if (!writes_.begin()) return win32::givenUpError(path_);
            const BOOL written = WriteFile(file_, data, chunk, &done, nullptr);
            const DWORD code = GetLastError();
            writes_.end();
            if (writes_.givenUp()) return win32::givenUpError(path_);
            if (!written) return win32Error(code, path_);
            data += done;
            n -= done;
        }
        return Status::success();
    }

    Status sync() override {
        // A pipe's flush waits for its reader: one a give-up can cancel, as a write.
        if (!writes_.begin()) return win32::givenUpError(path_);
        const BOOL flushed = FlushFileBuffers(file_);
        const DWORD code = GetLastError();
        writes_.end();
        if (writes_.givenUp()) return win32::givenUpError(path_);
        // A device that cannot be flushed (a console) still took what was written.
        if (!flushed && code != ERROR_INVALID_FUNCTION) return win32Error(code, path_);
        // Deleted while it was written (the sharing mode refuses that, but a file system may
        // not keep to it): what comes later would go nowhere anyone can find.
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(file_, &info) && info.nNumberOfLinks == 0 &&
            GetFileType(file_) == FILE_TYPE_DISK)
            return Error::of(ErrorKind::OsFailure,
                             path_ +
                                 ": the file was deleted while it was written to; "
                                 "nothing after that is kept");
        return Status::success();
    }

    void giveUp() override { writes_.giveUp(); }

  private:
    HANDLE file_;
    std::string path_;
    win32::CancellableWrites writes_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> AppendFile::open(const std::string& path,
                                                     const std::string& openPort) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return Error::of(ErrorKind::BadArgument, "no file name");
    if (auto refused = win32::refusalForOpenPort(path, openPort)) return *refused;
    // One writer from a fresh file on: its writes follow each other to the end. Others may read
    // the capture while it grows (an editor, a tail), not write or delete it.
    const HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return win32Error(GetLastError(), path);
    return std::unique_ptr<AppendFile>(new Win32AppendFile(file, path));
}

}  // namespace platform
