// Win32 error codes sorted into the kinds the link acts on: a hang-up ends the session quietly,
// "not supported" is no failure for an optional call, anything else is reported.
#include "platform/win32/win32_error.h"
#include "platform/win32/overlapped_start.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

using platform::ErrorKind;

struct KindCase {
    const char* name;
    DWORD code;
    ErrorKind kind;
};

class KindOfWin32Error : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindOfWin32Error, SortsTheCode) {
    EXPECT_EQ(platform::kindOfWin32Error(GetParam().code), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KindOfWin32Error,
    ::testing::Values(
        // Raising DTR on a port without modem lines.
        KindCase{"NotSupported", ERROR_NOT_SUPPORTED, ErrorKind::NotSupported},
        KindCase{"InvalidFunction", ERROR_INVALID_FUNCTION, ErrorKind::NotSupported},
        // An unplugged USB adapter; a Wine pty whose other side closed.
        KindCase{"BadCommand", ERROR_BAD_COMMAND, ErrorKind::HungUp},
        KindCase{"GenFailure", ERROR_GEN_FAILURE, ErrorKind::HungUp},
        KindCase{"DeviceNotConnected", ERROR_DEVICE_NOT_CONNECTED, ErrorKind::HungUp},
        KindCase{"NotReady", ERROR_NOT_READY, ErrorKind::HungUp},
        KindCase{"BrokenPipe", ERROR_BROKEN_PIPE, ErrorKind::HungUp},
        KindCase{"SemaphoreTimeout", ERROR_SEM_TIMEOUT, ErrorKind::TimedOut},
        // At an open: a port another program holds, a port that is not there.
        KindCase{"AccessDenied", ERROR_ACCESS_DENIED, ErrorKind::OsFailure},
        KindCase{"FileNotFound", ERROR_FILE_NOT_FOUND, ErrorKind::OsFailure}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

TEST(Win32Error, NamesWhatFailedAndGivesTheSystemsTextAsOneLine) {
    const auto error = platform::win32Error(ERROR_FILE_NOT_FOUND, "COM7");
    EXPECT_EQ(error.osCode, static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error.message, "COM7: " + platform::win32Message(ERROR_FILE_NOT_FOUND));
    const std::string text = platform::win32Message(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_EQ(platform::win32Message(0x2FFFFFFF), "error 805306367");
}

}  // namespace

namespace {

// Mended: a ReadFile or WriteFile failing with the code 0 was a failure of the link.
TEST(OverlappedStart, CodeZeroIsAWriteDoneAndAReadStillRunning) {
    using platform::OverlappedStart;
    const struct {
        DWORD code;
        OverlappedStart write;
        OverlappedStart read;
    } cases[] = {
        {ERROR_SUCCESS, OverlappedStart::Done, OverlappedStart::Running},
        {ERROR_IO_PENDING, OverlappedStart::Running, OverlappedStart::Running},
        {ERROR_BAD_COMMAND, OverlappedStart::Failed, OverlappedStart::Failed},
        {ERROR_OPERATION_ABORTED, OverlappedStart::Failed, OverlappedStart::Failed},
        {ERROR_IO_INCOMPLETE, OverlappedStart::Failed, OverlappedStart::Failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::writeStartedAs(c.code), c.write) << c.code;
        EXPECT_EQ(platform::readStartedAs(c.code), c.read) << c.code;
    }
}

}  // namespace
