// Capture to a file: what the file holds, and how it stops when the disk fails or cannot
// keep up (always saying why, never dropping lines silently, never blocking the caller).
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/fakes/fake_clock.h"
#include "support/captured_stderr.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"
#include "transcript/capture.h"

namespace transcript {
namespace {

using std::chrono::milliseconds;
using testsupport::contentsOf;
using testsupport::ScratchDir;
using testsupport::waitUntil;

// A file that fails, holds or counts on cue.
class ScriptedFile : public platform::AppendFile {
  public:
    struct Script {
        std::mutex mutex;
        std::condition_variable changed;
        std::string written;
        int syncs = 0;
        bool hold = false;  // writes wait while set
        bool givenUp = false;
        std::optional<platform::Error> failWrites;
    };
    explicit ScriptedFile(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    platform::Status write(const char* data, std::size_t n) override {
        std::unique_lock lock(script_->mutex);
        script_->changed.wait(lock, [&] { return !script_->hold || script_->givenUp; });
        if (script_->givenUp)
            return platform::Error::of(platform::ErrorKind::Interrupted, "given up");
        if (script_->failWrites) return *script_->failWrites;
        script_->written.append(data, n);
        return platform::Status::success();
    }
    platform::Status sync() override {
        std::lock_guard lock(script_->mutex);
        ++script_->syncs;
        script_->changed.notify_all();
        return platform::Status::success();
    }
    void giveUp() override {
        std::lock_guard lock(script_->mutex);
        script_->givenUp = true;
        script_->changed.notify_all();
    }

  private:
    std::shared_ptr<Script> script_;
};

class CaptureFile : public ::testing::Test {
  protected:
    // The expected lines spell out times of day, which must not depend on the time zone of the
    // machine.
    CaptureFile() { transcript.setTimeZone(QTimeZone::utc()); }

    void received(std::initializer_list<int> values) {
        std::vector<std::uint8_t> data;
        for (int v : values) data.push_back(static_cast<std::uint8_t>(v));
        transcript.addReceived(clock.now(), data.data(), data.size());
        clock.advance(milliseconds(1));
    }
    void command(std::initializer_list<int> values) {
        std::vector<std::uint8_t> data;
        for (int v : values) data.push_back(static_cast<std::uint8_t>(v));
        transcript.addCommand(clock.now(), clock.now(), u"版本查询", data.data(), data.size());
        clock.advance(milliseconds(1));
    }
    Capture::Options scripted() {
        Capture::Options options;
        options.open =
            [this](const std::string&,
                   const std::string&) -> platform::Result<std::unique_ptr<platform::AppendFile>> {
            return std::unique_ptr<platform::AppendFile>(new ScriptedFile(script));
        };
        return options;
    }
    // Feeds every event added from now on to the capture, syncing after commands.
    void feed(Capture& capture) {
        transcript.setOnAdded([this, &capture](std::size_t i) {
            accepted.push_back(
                capture.append(transcript, i, transcript.event(i).kind == EventKind::Command));
        });
    }
    // What the capture said when it stopped, delivered on this thread as the window gets it.
    struct Stopped {
        QObject context;
        std::optional<QString> reason;
        explicit Stopped(Capture& capture) {
            QObject::connect(
                &capture, &Capture::stopped, &context, [this](const QString& why) { reason = why; },
                Qt::QueuedConnection);
        }
    };
    static QString stoppedReason(Stopped& stopped) {
        EXPECT_TRUE(waitUntil([&] { return stopped.reason.has_value(); }));
        return stopped.reason.value_or(QStringLiteral("(not stopped)"));
    }

    platform::fakes::FakeClock clock;
    Transcript transcript;
    std::shared_ptr<ScriptedFile::Script> script = std::make_shared<ScriptedFile::Script>();
    std::vector<bool> accepted;
};

TEST_F(CaptureFile, HoldsEveryLineWithTheDateAndOptionallyWhatCameBefore) {
    ScratchDir dir;
    command({0x3A, 0x02, 0x00});
    received({2, 0});
    // The transcript is kept between the rounds: the 122 received in the first round at 2 ms is
    // part of the backlog in the second, which adds its own at 3 ms.
    for (const bool withBacklog : {false, true}) {
        SCOPED_TRACE(withBacklog);
        const auto path = dir / (withBacklog ? "with.log" : "without.log");
        auto started = Capture::open(QString::fromStdString(path.string()), {});
        ASSERT_TRUE(started.ok()) << started.error().message;
        auto capture = std::move(started).value();
        Stopped spy(*capture);
        // The snapshot is taken before the callback is set and nothing is added in between, so
        // each event reaches the file by one way only, from the backlog or from feed().
        capture->begin(withBacklog ? std::optional(transcript.snapshot()) : std::nullopt);
        feed(*capture);
        received({122});
        capture->stop();
        EXPECT_EQ(stoppedReason(spy), QString());
        transcript.setOnAdded({});

        // The elapsed times count from the command at 0 ms, even without the backlog: "+2 ms"
        // refers to a command that this file does not contain.
        const std::string expected = withBacklog ? "2026-12-16 12:00:00.000  → 版本查询  3A 02 00\n"
                                                   "2026-12-16 12:00:00.001  ←  2 0   +1 ms\n"
                                                   "2026-12-16 12:00:00.002  ←  122   +2 ms\n"
                                                   "2026-12-16 12:00:00.003  ←  122   +3 ms\n"
                                                 : "2026-12-16 12:00:00.002  ←  122   +2 ms\n";
        EXPECT_EQ(contentsOf(path), expected);
    }
}

TEST_F(CaptureFile, AFileThatCannotBeWrittenStopsTheCaptureWithTheReason) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string path;
        std::string reason;  // what the reason says
        bool failsAtStart;
    };
#ifdef _WIN32
    // No device stands in for a full disk there, and the system's words are its own (Wine's
    // differ from Windows'): the reason names the file and gives the system's words after it.
    const std::string gone = (dir / "gone" / "x.log").string();
    const std::string folder = dir.path().string();
    const Case cases[] = {
        {"a removed folder", gone, gone + ": ", true},
        {"a folder as the name", folder, folder + ": ", true},
    };
#else
    // On Linux /dev/full opens normally and fails each write for lack of space, so this case gets
    // past open() and stops later. The other two already fail on opening.
    const Case cases[] = {
        {"a full disk", "/dev/full", "No space left on device", false},
        {"a removed folder", (dir / "gone" / "x.log").string(), "No such file or directory", true},
        {"a folder as the name", dir.path().string(), "Is a directory", true},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = Capture::open(QString::fromStdString(c.path), {});
        if (c.failsAtStart) {
            ASSERT_FALSE(started.ok());
            EXPECT_NE(started.error().message.find(c.reason), std::string::npos)
                << started.error().message;
            continue;
        }
        ASSERT_TRUE(started.ok());
        auto capture = std::move(started).value();
        Stopped spy(*capture);
        capture->begin();
        feed(*capture);
        command({0x3A, 0x02, 0x00});
        EXPECT_TRUE(stoppedReason(spy).contains(QString::fromStdString(c.reason)));
        // The reason has arrived by now, so the capture must already report that it no longer
        // runs, and the next append must be refused.
        EXPECT_FALSE(capture->running());
        // Later lines are refused, not taken and lost.
        received({1});
        EXPECT_FALSE(accepted.back());
        transcript.setOnAdded({});
    }
}

TEST_F(CaptureFile, AMediumThatFailsMidWayStopsItWithTheReason) {
    auto capture = Capture::open(QStringLiteral("stick.log"), scripted()).value();
    Stopped spy(*capture);
    capture->begin();
    feed(*capture);
    command({0x3A});
    // A sync shows that the first command got through. Without this wait the error could hit that
    // first write, and the failure would not come midway.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(script->mutex);
        return script->syncs > 0;
    }));
    {
        std::lock_guard lock(script->mutex);
        script->failWrites = platform::Error::fromErrno(EIO, "/media/stick/x.log");
    }
    command({0x3A});
    // The path is the one in the scripted error, not the "stick.log" given to open(): the reason
    // passes on the file's own words.
    EXPECT_EQ(stoppedReason(spy), "/media/stick/x.log: Input/output error");
    transcript.setOnAdded({});
}

TEST_F(CaptureFile, ADiskThatCannotKeepUpStopsItAndNothingAcceptedIsLost) {
    auto options = scripted();
    options.queueLimit = 4096;
    {
        std::lock_guard lock(script->mutex);
        script->hold = true;
    }
    auto capture = Capture::open(QStringLiteral("slow.log"), options).value();
    Stopped spy(*capture);
    capture->begin();
    feed(*capture);
    // Appends never wait for the disk: these all return while it is held.
    while (accepted.empty() || accepted.back()) received({200, 201, 202, 203, 204, 205, 206});
    // Said at once, while the write is still held (mended: only once the write returned).
    EXPECT_TRUE(stoppedReason(spy).startsWith("the disk does not keep up"));
    EXPECT_FALSE(capture->running());
    {
        std::lock_guard lock(script->mutex);
        script->hold = false;
    }
    script->changed.notify_all();
    transcript.setOnAdded({});

    // Exactly the lines accepted reached the file, in order, while the capture lived.
    std::string expected;
    for (std::size_t i = 0; i + 1 < transcript.size(); ++i)
        expected += transcript.line(i, {false, true}).toStdString() + "\n";
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(script->mutex);
        return script->written == expected && script->syncs >= 1;
    }));
}

// Mended: a medium that never takes the bytes held the window (stopped() never came, and the
// program's end joined the blocked writer).
TEST_F(CaptureFile, AMediumThatNeverTakesTheBytesHoldsNothingUp) {
    auto options = scripted();
    options.queueLimit = 4096;
    {
        std::lock_guard lock(script->mutex);
        script->hold = true;  // for good
    }
    auto capture = Capture::open(QStringLiteral("stalled.log"), options).value();
    Stopped spy(*capture);
    capture->begin();
    feed(*capture);
    while (accepted.empty() || accepted.back()) received({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(stoppedReason(spy).startsWith("the disk does not keep up"));
    transcript.setOnAdded({});
    testsupport::CapturedStderr err;
    capture.reset();  // returns: the held write is given up, not waited for
    std::lock_guard lock(script->mutex);
    EXPECT_TRUE(script->givenUp);
    const QString said = err.text();
    EXPECT_TRUE(said.contains("gave up writing the capture to stalled.log")) << said.toStdString();
}

#ifndef _WIN32  // Windows refuses to delete a file that is open for writing
// Mended: a capture file deleted mid-capture lost everything after with nothing said; it is
// noticed at the next sync, which comes once a second even when nothing is written.
TEST_F(CaptureFile, AFileDeletedMeanwhileStopsItWithTheReason) {
    ScratchDir dir;
    const auto path = dir / "deleted.log";
    Capture::Options options;
    options.syncEvery = milliseconds(20);
    auto capture = Capture::open(QString::fromStdString(path.string()), options).value();
    Stopped spy(*capture);
    capture->begin();
    std::filesystem::remove(path);
    EXPECT_TRUE(stoppedReason(spy).contains("deleted while it was written to"));
    EXPECT_FALSE(capture->running());
}
#endif

TEST_F(CaptureFile, ACommandIsSyncedWithoutWaitingForTheSecond) {
    auto options = scripted();
    // With an hour between regular syncs, one that shows up during the wait can only come from the
    // command.
    options.syncEvery = std::chrono::hours(1);
    auto capture = Capture::open(QStringLiteral("x.log"), options).value();
    capture->begin();
    feed(*capture);
    command({0x3A, 0x02, 0x00});
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(script->mutex);
        return script->syncs == 1 && !script->written.empty();
    }));
    transcript.setOnAdded({});
}

}  // namespace
}  // namespace transcript
