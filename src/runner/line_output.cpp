#include "runner/line_output.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <cerrno>

namespace runner {

void FdLineOutput::writeLine(const QString& line) {
    writeAll((line + u'\n').toUtf8());
}

void FdLineOutput::writeUtf8Line(const QByteArray& line) {
    writeAll(line + '\n');
}

void FdLineOutput::writeAll(const QByteArray& bytes) {
    const char* at = bytes.constData();
    auto left = static_cast<std::size_t>(bytes.size());
    // One write in all but the rarest cases (a pipe takes 4 KB whole; a file anything);
    // what a short write leaves goes next, so the line is never cut short.
    while (left > 0) {
#ifdef _WIN32
        const int n = ::_write(fd_, at, static_cast<unsigned>(left));
#else
        const ssize_t n = ::write(fd_, at, left);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed pipe or a full disk: the run goes on without it
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace runner
