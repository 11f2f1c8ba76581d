// --help and --version on a console: Unicode, whatever the console's code page.
#include "platform/win32/parent_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(ParentConsole, WritesTheUtf8BytesToAFile) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    platform::writeText(file, "KX620M 串口工具\n");
    std::rewind(file);
    char read[64] = {};
    const std::size_t n = std::fread(read, 1, sizeof read, file);
    std::fclose(file);
    EXPECT_EQ(std::string(read, n), "KX620M 串口工具\n") << "as UTF-8, no CR added";
}

// Mended: the UTF-8 bytes went to a console whose code page is not UTF-8, and the Chinese name
// came out garbled. Under Wine's test runs no console can be made: it skips there.
TEST(ParentConsole, WritesUnicodeToAConsole) {
    // A console of its own, or the one the test already has.
    const bool made = AllocConsole();
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console here: " << GetLastError();
    SetConsoleOutputCP(936);  // a Chinese Windows' console
    COORD home{0, 0};
    SetConsoleCursorPosition(console, home);
    std::FILE* stream = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(console), 0), "w");
    ASSERT_NE(stream, nullptr);
    platform::writeText(stream, "KX620M 串口工具\n");
    wchar_t row[24] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(console, row, 24, home, &read));
    std::fclose(stream);  // and the console's handle with it
    if (made) FreeConsole();
    // A wide character takes two cells: consoles differ in whether it reads back once or twice.
    const std::wstring shown(row, read);
    EXPECT_EQ(shown.substr(0, 7), L"KX620M ");
    std::size_t at = 7;
    for (wchar_t c : std::wstring(L"串口工具")) {
        at = shown.find(c, at);
        ASSERT_NE(at, std::wstring::npos) << "no U+" << std::hex << int(c);
    }
}

}  // namespace
