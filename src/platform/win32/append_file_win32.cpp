#include <windows.h>

#include <algorithm>

#include "platform/append_file.h"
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
            if (!WriteFile(file_, data, chunk, &done, nullptr))
                return win32Error(GetLastError(), path_);
            data += done;
            n -= done;
        }
        return Status::success();
    }

    Status sync() override {
        if (!FlushFileBuffers(file_)) return win32Error(GetLastError(), path_);
        return Status::success();
    }

  private:
    HANDLE file_;
    std::string path_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> AppendFile::open(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return Error::of(ErrorKind::BadArgument, "no file name");
    // One writer from a fresh file on: its writes follow each other to the end. Others may read
    // the capture while it grows (an editor, a tail), not write or delete it.
    const HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return win32Error(GetLastError(), path);
    return std::unique_ptr<AppendFile>(new Win32AppendFile(file, path));
}

}  // namespace platform
