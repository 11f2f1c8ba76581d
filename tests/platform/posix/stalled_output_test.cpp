// Writing where the bytes may never be taken, or must not go: a FIFO nobody reads (a write
// that can be given up from another thread), one whose reader leaves (a failure, not SIGPIPE's
// end of the program), one nobody opened (refused at once), a capture file deleted while it is
// written, and the open port's own device (refused for a save and a capture alike).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/append_file.h"
#include "platform/file_writer.h"
#include "support/scratch_dir.h"

namespace {

using testsupport::ScratchDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The two outputs as the background writer sees them.
struct Output {
    std::function<platform::Status(const char*, std::size_t)> write;
    std::function<void()> giveUp;
    std::shared_ptr<void> keep;
};
using Opener = std::function<platform::Result<Output>(const std::string&, const std::string&)>;

platform::Result<Output> openSave(const std::string& path, const std::string& port) {
    auto file = platform::FileWriter::create(path, port);
    if (!file) return file.error();
    std::shared_ptr<platform::FileWriter> writer = std::move(file).value();
    return Output{[writer](const char* d, std::size_t n) { return writer->write(d, n); },
                  [writer] { writer->giveUp(); }, writer};
}

platform::Result<Output> openCapture(const std::string& path, const std::string& port) {
    auto file = platform::AppendFile::open(path, port);
    if (!file) return file.error();
    std::shared_ptr<platform::AppendFile> append = std::move(file).value();
    return Output{[append](const char* d, std::size_t n) { return append->write(d, n); },
                  [append] { append->giveUp(); }, append};
}

struct Kind {
    const char* name;
    Opener open;
};
const Kind kKinds[] = {{"save", openSave}, {"capture", openCapture}};

class Fifo {
  public:
    explicit Fifo(const ScratchDir& dir) : path_(dir / "fifo") {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    }
    // A reader that never reads.
    void openReader() { reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
    void closeReader() {
        if (reader_ >= 0) ::close(std::exchange(reader_, -1));
    }
    ~Fifo() { closeReader(); }
    std::string path() const { return path_.string(); }

  private:
    fs::path path_;
    int reader_ = -1;
};

// Mended: a capture onto a FIFO nobody read froze the window in its open, and a save's or a
// capture's write to it held the program's end for good.
TEST(StalledOutput, AWriteNobodyTakesIsGivenUpFromAnotherThread) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ScratchDir dir;
        Fifo fifo(dir);
        fifo.openReader();
        auto out = kind.open(fifo.path(), {});
        ASSERT_TRUE(out) << out.error().message;
        const std::string text(1 << 20, 'x');  // more than a pipe holds
        auto writing = std::async(std::launch::async,
                                  [&] { return out.value().write(text.data(), text.size()); });
        EXPECT_EQ(writing.wait_for(200ms), std::future_status::timeout);
        out.value().giveUp();
        ASSERT_EQ(writing.wait_for(5s), std::future_status::ready);
        const platform::Status status = writing.get();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind, platform::ErrorKind::Interrupted);
        EXPECT_NE(status.error().message.find("given up"), std::string::npos);
        // Later writes fail too, and the FIFO is still a FIFO.
        EXPECT_FALSE(out.value().write("y", 1));
        struct stat st {};
        ASSERT_EQ(::stat(fifo.path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// Mended: the capture onto a FIFO whose reader went away ended the program (SIGPIPE, 141).
TEST(StalledOutput, AReaderGoneIsAFailureWithTheReason) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ScratchDir dir;
        Fifo fifo(dir);
        fifo.openReader();
        auto out = kind.open(fifo.path(), {});
        ASSERT_TRUE(out) << out.error().message;
        fifo.closeReader();
        const platform::Status status = out.value().write("line\n", 5);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().osCode, EPIPE) << status.error().message;
    }
}

TEST(StalledOutput, AFifoNobodyOpenedIsRefusedAtOnce) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ScratchDir dir;
        Fifo fifo(dir);
        auto out = kind.open(fifo.path(), {});  // returns: the open does not wait for a reader
        ASSERT_FALSE(out);
        EXPECT_NE(out.error().message.find("a FIFO that no program reads from"), std::string::npos)
            << out.error().message;
    }
}

// Mended: a capture file deleted mid-capture lost everything after with nothing said.
TEST(StalledOutput, ACaptureFileDeletedMeanwhileFailsItsSync) {
    ScratchDir dir;
    const fs::path path = dir / "capture.log";
    auto file = platform::AppendFile::open(path.string());
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file.value()->write("a\n", 2));
    EXPECT_TRUE(file.value()->sync());
    fs::remove(path);
    ASSERT_TRUE(file.value()->write("b\n", 2));  // the system takes it, into nowhere
    const platform::Status synced = file.value()->sync();
    ASSERT_FALSE(synced);
    EXPECT_NE(synced.error().message.find("deleted"), std::string::npos) << synced.error().message;
}

// A pseudo-terminal's slave standing in for the open port.
class Terminal {
  public:
    Terminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~Terminal() {
        if (master_ >= 0) ::close(master_);
    }
    const std::string& path() const { return path_; }

  private:
    int master_;
    std::string path_;
};

// Mended: a capture or a save onto the open port's own device wrote the transcript onto the
// line.
TEST(StalledOutput, TheOpenPortsOwnDeviceIsRefused) {
    Terminal port, other;
    ASSERT_FALSE(port.path().empty());
    ASSERT_FALSE(other.path().empty());
    ScratchDir dir;
    const fs::path link = dir / "through-a-link";
    fs::create_symlink(port.path(), link);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        for (const std::string& target : {port.path(), link.string()}) {
            auto out = kind.open(target, port.path());
            ASSERT_FALSE(out) << target;
            EXPECT_NE(out.error().message.find("the device of the open port (" + port.path() + ")"),
                      std::string::npos)
                << out.error().message;
        }
        // Another terminal, or none open, is written as any device is.
        EXPECT_TRUE(kind.open(other.path(), port.path()));
        EXPECT_TRUE(kind.open(port.path(), {}));
    }
}

}  // namespace
