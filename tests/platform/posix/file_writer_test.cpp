// Saving over what already exists at the path: a regular file is replaced whole, a character
// device or FIFO is written in place and keeps its node, anything else is refused and kept.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "platform/file_writer.h"
#include "support/scratch_dir.h"

namespace {

using testsupport::contentsOf;
using testsupport::ScratchDir;
namespace fs = std::filesystem;

// Reads a FIFO without ever making a writer wait for it to open: what it has read is there
// once the object is gone.
class FifoReader {
  public:
    explicit FifoReader(const fs::path& fifo)
        : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          thread_([this] { run(); }) {}
    ~FifoReader() { stop(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    std::string stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        return read_;
    }

  private:
    void run() {
        char buffer[4096];
        for (;;) {
            const bool last = stop_;  // what is in the FIFO once told to stop is still read
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, last ? 0 : 20) > 0) {
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    read_.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0) return;  // the writer is done
            }
            if (last) return;
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::string read_;
    std::thread thread_;
};

bool makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (fd < 0 || name.size() >= sizeof address.sun_path) return false;
    name.copy(address.sun_path, name.size());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

fs::file_type typeOf(const fs::path& path) {
    return fs::symlink_status(path).type();
}

platform::Status save(const fs::path& path, const std::string& text) {
    auto writer = platform::FileWriter::create(path.string());
    if (!writer) return writer.error();
    if (auto written = writer.value()->write(text.data(), text.size()); !written) return written;
    return writer.value()->commit();
}

// Succeeded when `failure` is "", else failed for a reason holding it, starting with the path.
void expectOutcome(const platform::Status& status, const char* failure, const fs::path& target) {
    if (*failure == '\0') {
        EXPECT_TRUE(status) << status.error().message;
        return;
    }
    ASSERT_FALSE(status);
    const std::string& message = status.error().message;
    EXPECT_NE(message.find(failure), std::string::npos) << message;
    EXPECT_EQ(message.rfind(target.string(), 0), 0u)
        << "the reason starts with the path: " << message;
}

// Mended: "Save…" to an existing character device, answered Yes, put a regular file of the
// log in place of the node.
TEST(FileWriter, ReplacesOnlyARegularFile) {
    const std::string text = "58  100  13  \n";
    struct Case {
        const char* what;
        // Makes what stands at `target` (false: it cannot be made here, the row is skipped).
        std::function<bool(const ScratchDir&, const fs::path& target)> arrange;
        fs::file_type kept;       // the kind of node at the target afterwards
        const char* failure;      // "" when the save succeeds, else a part of its reason
        bool readByFifo = false;  // a reader takes what goes into the FIFO
    };
    const auto node = [](mode_t type, unsigned major, unsigned minor) {
        return [=](const ScratchDir&, const fs::path& target) {
            return ::mknod(target.c_str(), type | 0666, makedev(major, minor)) == 0;
        };
    };
    const Case cases[] = {
        {"a regular file",
         [](const ScratchDir&, const fs::path& t) { return bool(std::ofstream(t) << "old"); },
         fs::file_type::regular, ""},
        {"a FIFO that is read", node(S_IFIFO, 0, 0), fs::file_type::fifo, "", true},
        {"a FIFO nobody reads", node(S_IFIFO, 0, 0), fs::file_type::fifo,
         "a FIFO that no program reads from"},
        {"a copy of /dev/null", node(S_IFCHR, 1, 3), fs::file_type::character, ""},
        {"a copy of /dev/full", node(S_IFCHR, 1, 7), fs::file_type::character,
         "No space left on device"},
        {"a socket", [](const ScratchDir&, const fs::path& t) { return makeSocket(t); },
         fs::file_type::socket, "a socket, which a save does not replace"},
        {"a folder", [](const ScratchDir&, const fs::path& t) { return fs::create_directory(t); },
         fs::file_type::directory, "Is a directory"},
    };
    for (const bool throughLink : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (throughLink ? " through a link" : ""));
            ScratchDir dir;
            const fs::path target = dir / "target";
            if (!c.arrange(dir, target)) {
                std::cout << "skipped " << c.what << ": cannot be made here (mknod needs root)\n";
                continue;
            }
            fs::path saved = target;
            if (throughLink) {
                saved = dir / "link";
                fs::create_symlink(target, saved);
            }
            std::optional<FifoReader> reader;
            if (c.readByFifo) reader.emplace(target);

            const platform::Status status = save(saved, text);
            const std::string read = reader ? reader->stop() : std::string();

            expectOutcome(status, c.failure, target);
            EXPECT_EQ(typeOf(target), c.kept);
            if (throughLink) {
                EXPECT_EQ(typeOf(saved), fs::file_type::symlink);
            }
            if (c.kept == fs::file_type::regular) {
                EXPECT_EQ(contentsOf(target), text);
            }
            if (c.readByFifo) {
                EXPECT_EQ(read, text);
            }
            // Nothing was left beside it, or put there instead.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), throughLink ? 2 : 1);
        }
    }
}

// The reader of a FIFO going away half-way fails the save with EPIPE instead of ending the
// program with SIGPIPE.
TEST(FileWriter, AFifoWhoseReaderLeavesFailsTheSave) {
    ScratchDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto writer = platform::FileWriter::create(fifo.string());
    ASSERT_TRUE(writer) << writer.error().message;
    ::close(reader);
    const std::string text(100000, 'x');
    const platform::Status status = writer.value()->write(text.data(), text.size());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().osCode, EPIPE) << status.error().message;
    EXPECT_EQ(typeOf(fifo), fs::file_type::fifo);
}

}  // namespace
