#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix/line_errno.h"

namespace {

using platform::ErrorKind;

// A line that went away answers EIO, ENXIO or ENODEV; the same errno of a file or a socket is
// an ordinary failure, which is why only the line's calls read them so.
TEST(LineErrno, TheLinesOwnWordsForAHangUp) {
    const struct {
        int code;
        ErrorKind line;
        ErrorKind anywhere;
    } cases[] = {
        {EIO, ErrorKind::HungUp, ErrorKind::OsFailure},
        {ENXIO, ErrorKind::HungUp, ErrorKind::OsFailure},
        {ENODEV, ErrorKind::HungUp, ErrorKind::OsFailure},
        {ENOTTY, ErrorKind::NotSupported, ErrorKind::NotSupported},
        {EACCES, ErrorKind::OsFailure, ErrorKind::OsFailure},
        {EAGAIN, ErrorKind::OsFailure, ErrorKind::OsFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(platform::kindOfLineErrno(c.code), c.line);
        EXPECT_EQ(platform::kindOfErrno(c.code), c.anywhere);
        const auto error = platform::lineError(c.code, "reading");
        EXPECT_EQ(error.kind, c.line);
        EXPECT_EQ(error.osCode, c.code);
        EXPECT_EQ(error.message.rfind("reading: ", 0), 0u) << error.message;
    }
}

}  // namespace
