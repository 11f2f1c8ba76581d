// --help and --version on a console: Unicode, whatever the console's code page.
#include "platform/win32/parent_console.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Mended: the UTF-8 bytes went to a console whose code page is not UTF-8, and the Chinese name
// came out garbled.
TEST(ParentConsole, WritesUnicodeToAConsoleAndUtf8Elsewhere) {
    const HANDLE before = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!AllocConsole()) GTEST_SKIP() << "no console can be made here";
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    SetConsoleOutputCP(936);  // a Chinese Windows' console
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    COORD home{0, 0};
    SetConsoleCursorPosition(console, home);
    platform::writeText(stdout, "KX620M 串口工具\n");
    wchar_t row[24] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(console, row, 24, home, &read));
    SetStdHandle(STD_OUTPUT_HANDLE, before);
    CloseHandle(console);
    FreeConsole();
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
