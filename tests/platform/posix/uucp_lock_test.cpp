// The UUCP lock-file rules, in a lock folder of the test's own.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/uucp_lock.h"
#include "support/other_process.h"
#include "support/scratch_dir.h"

namespace {

using platform::UucpLock;
using testsupport::contentsOf;
using testsupport::OtherProcess;
using testsupport::ScratchDir;

// Truncates what is there, so tests also use it to replace a lock file's contents under a lock
// already taken.
void write(const std::filesystem::path& file, const std::string& contents) {
    std::ofstream(file) << contents;
}

TEST(UucpLockName, IsThePathBelowDevWithSlashesAsUnderscores) {
    // An empty result means the path has no lock name. The prefix has to be "/dev/" with its slash
    // and something after it: /devices/ttyUSB0 begins with the letters of /dev but is not below
    // it.
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/ttyS2", "LCK..ttyS2"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/dev/a/b/c", "LCK..a_b_c"},
        {"/dev/", ""},
        {"/dev", ""},
        {"/tmp/ttyUSB0", ""},
        {"/devices/ttyUSB0", ""},
        {"dev/ttyUSB0", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(platform::uucpLockName(path), name) << path;
    }
}

TEST(LockFilePid, ReadsTenCharacterAndLooserForms) {
    // White space around the digits is accepted, but a sign, inner space or trailing letter is
    // not. 2147483647 is the largest 32-bit pid_t; one more must be refused, not wrapped into a
    // negative number, and zero names no process either.
    const std::pair<std::string, std::optional<pid_t>> cases[] = {
        {"      1234\n", 1234},
        {"1234", 1234},
        {"  42  \n", 42},
        {"\t7\r\n", 7},
        {"2147483647\n", 2147483647},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"0\n", std::nullopt},
        {"-5\n", std::nullopt},
        {"+5\n", std::nullopt},
        {"12 34\n", std::nullopt},
        {"12a\n", std::nullopt},
        {"2147483648\n", std::nullopt},
        {"99999999999999999999\n", std::nullopt},
        {std::string("\x2a\x00\x00\x00", 4), std::nullopt},  // the old binary form
    };
    for (const auto& [contents, pid] : cases) {
        EXPECT_EQ(platform::lockFilePid(contents), pid) << '"' << contents << '"';
    }
}

TEST(LockFileContents, IsThePidInTenCharactersAndANewline) {
    // Four digits are padded with six spaces on the left; the ten digits of 2147483647 fill the
    // field with no padding.
    EXPECT_EQ(platform::lockFileContents(1234), "      1234\n");
    EXPECT_EQ(platform::lockFileContents(2147483647), "2147483647\n");
    EXPECT_EQ(platform::lockFilePid(platform::lockFileContents(::getpid())), ::getpid());
}

// What each lock file found at open does: refuses the port (and stays as it was), or gives
// way to ours.
TEST(UucpLockAcquire, FollowsTheRulesForEachLockFileFound) {
    // Declared outside the loop so that the process stays alive through every case; its program
    // name is the "(sleep)" looked for in the refusals.
    OtherProcess live;
    const pid_t self = ::getpid();
    const std::string ours = platform::lockFileContents(self);
    struct Case {
        const char* what;
        std::optional<std::string> found;  // nullopt: no lock file
        bool taken;
        std::string reason;  // part of the refusal's message
    };
    // A file gives way only if its pid is gone or is our own. One from which no pid can be read
    // counts as held, because nothing shows that its owner has ended.
    const Case cases[] = {
        {"none", std::nullopt, true, ""},
        {"stale", platform::lockFileContents(OtherProcess::endedPid()), true, ""},
        {"ours, left over", ours, true, ""},
        {"live", platform::lockFileContents(live.pid()), false,
         "in use by process " + std::to_string(live.pid()) + " (sleep), which holds "},
        {"live, loosely written", std::to_string(live.pid()), false,
         "in use by process " + std::to_string(live.pid())},
        {"naming no process", "garbage\n", false, "which names no process"},
        {"empty", "", false, "which names no process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const auto file = dir / "LCK..ttyUSB7";
        // Tests the optional, not the string: the "empty" case holds "" and still creates a file
        // of no bytes, unlike "none".
        if (c.found) write(file, *c.found);

        // The lock's name comes from the device path, while the by-id path is only what the
        // operator sees: the file is LCK..ttyUSB7, but the refusal begins with
        // /dev/serial/by-id/x.
        auto lock = UucpLock::acquire(dir.path(), "/dev/ttyUSB7", "/dev/serial/by-id/x", self);
        if (c.taken) {
            ASSERT_TRUE(lock) << lock.error().message;
            EXPECT_EQ(lock.value().file(), file.string());
            EXPECT_EQ(contentsOf(file), ours);
            lock.value().remove();
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            ASSERT_FALSE(lock);
            EXPECT_EQ(lock.error().osCode, EBUSY);
            const auto& message = lock.error().message;
            EXPECT_EQ(message.rfind("/dev/serial/by-id/x: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_EQ(contentsOf(file), c.found) << "a refusal leaves the lock file alone";
        }
        // Only the lock file: no temporary file is left behind.
        const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()),
                                           std::filesystem::directory_iterator());
        // A taken lock was removed above, so nothing remains; after a refusal the one entry is the
        // file that was found.
        EXPECT_EQ(entries, c.taken ? 0 : 1);
    }
}

// Mended: a live lock under another name of the device (the link the operator typed, or the
// SVR4 form some tools write) was passed by, and a second lock written beside it.
TEST(DeviceLockNames, AreEveryPathOfTheDeviceAndTheSvr4Forms) {
    // The device here is /dev/null (1:3), under names of a scratch /dev of the test's own.
    ScratchDir dev;
    std::filesystem::create_directories(dev / "serial/by-id");
    // Paths count by the device they lead to, so a link to /dev/null makes LCK..mydev a lock on
    // 1:3.
    std::filesystem::create_symlink("/dev/null", dev / "mydev");
    std::filesystem::create_symlink("/dev/null", dev / "serial/by-id/usb-FT_232R_A5-if00");
    // The underscore belongs to the name itself. Turning the lock's name back into a path by
    // making underscores slashes would look for under/score and miss it.
    std::filesystem::create_symlink("/dev/null", dev / "under_score");
    // A different device, so LCK..other must not be reported although its path exists.
    std::filesystem::create_symlink("/dev/zero", dev / "other");
    // A directory link back to the top: a walk that followed it would reach loop/mydev,
    // loop/loop/mydev and so on without end. LCK..loop_mydev in the list below must therefore stay
    // unreported.
    std::filesystem::create_symlink(dev.path(), dev / "loop");
    write(dev / "plain", "");
    ScratchDir dir;
    for (const char* file : {"LCK..null",
                             "LCK..mydev",
                             "LCK..serial_by-id_usb-FT_232R_A5-if00",
                             "LCK..under_score",
                             "LCK..other",
                             "LCK..plain",
                             "LCK..missing",
                             "LCK..loop_mydev",
                             "LCK.._mydev",
                             "LCK..serial_.._mydev",
                             "LK.004.001.003",
                             "LK.1.3",
                             "LK.0001.0003",
                             "LK.1.30",
                             "LK.4.2.3",
                             "LK.x.1.3",
                             "LK..1.3",
                             "LK.1.3.",
                             "LK.1",
                             "LK.9.9.1.3",
                             "LK.1.3x"}) {
        write(dir / file, "");
    }
    // In the LK forms the last two fields are major and minor, compared as numbers: 001.003 and
    // 0001.0003 both match 1:3, while 1.30 and 2.3 do not. One further number may stand in front,
    // as in LK.004.001.003, but not a letter, an empty field or two numbers.
    const auto names =
        platform::deviceLockNames(dir.path(), "/dev/null", makedev(1, 3), dev.path().string());
    EXPECT_EQ(names.own, "LCK..null");
    // The expected order is sorted, not the order of creation, and the device's own name is kept
    // out of the list so that it appears once, in `own`.
    EXPECT_EQ(names.others, (std::vector<std::string>{
                                "LCK..mydev", "LCK..serial_by-id_usb-FT_232R_A5-if00",
                                "LCK..under_score", "LK.0001.0003", "LK.004.001.003", "LK.1.3"}));
    // A lock folder that does not exist yields no other names and is not an error.
    EXPECT_TRUE(platform::deviceLockNames((dir / "missing").string(), "/dev/null", makedev(1, 3))
                    .others.empty());
}

// Every name of the device is honoured by the same rules; ours is written under the resolved
// device's name only, and another name's file is left as it was.
TEST(UucpLockAcquire, HonoursEveryNameOfTheDevice) {
    OtherProcess live;
    const pid_t self = ::getpid();
    const pid_t ended = OtherProcess::endedPid();
    // The names are handed over ready-made, so the result depends on the scratch folder alone and
    // not on what this machine has in /dev.
    const platform::DeviceLockNames names{"LCK..pts_3", {"LCK..mydev", "LK.004.136.003"}};
    struct Case {
        const char* file;
        std::string contents;
        bool taken;
        std::string reason;
    };
    // In each case the file lies under one of the other names and none under LCK..pts_3, so a
    // refusal can only come from looking beyond the device's own name.
    const Case cases[] = {
        {"LCK..mydev", platform::lockFileContents(live.pid()), false,
         "in use by process " + std::to_string(live.pid()) + " (sleep), which holds "},
        {"LK.004.136.003", platform::lockFileContents(live.pid()), false,
         "in use by process " + std::to_string(live.pid()) + " (sleep), which holds "},
        {"LK.004.136.003", "garbage\n", false, "which names no process"},
        {"LCK..mydev", platform::lockFileContents(ended), true, ""},
        {"LCK..mydev", platform::lockFileContents(self), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.contents);
        ScratchDir dir;
        write(dir / c.file, c.contents);

        // liveHolder and acquire differ on garbage: acquire refuses the port, but there is no
        // process to name, so liveHolder returns nothing. Its empty answer alone does not mean the
        // port can be taken.
        EXPECT_EQ(UucpLock::liveHolder(dir.path(), names, self).has_value(),
                  !c.taken && c.contents != "garbage\n");
        auto lock = UucpLock::acquire(dir.path(), names, "/dev/mydev", self);
        if (c.taken) {
            ASSERT_TRUE(lock) << lock.error().message;
            EXPECT_EQ(lock.value().file(), (dir / "LCK..pts_3").string());
        } else {
            ASSERT_FALSE(lock);
            EXPECT_EQ(lock.error().osCode, EBUSY);
            const auto& message = lock.error().message;
            EXPECT_EQ(message.rfind("/dev/mydev: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_NE(message.find((dir / c.file).string()), std::string::npos) << message;
            // A refusal caused by another name must not leave our own lock behind, or the port
            // would seem to be held by us.
            EXPECT_FALSE(std::filesystem::exists(dir / "LCK..pts_3"));
        }
        // Holds for the taken cases too: a stale LCK..mydev stays on disk beside our new
        // LCK..pts_3.
        EXPECT_EQ(contentsOf(dir / c.file), c.contents) << "another name's file is left alone";
    }
}

// A program killed while it held the port left its lock file naming a process that is gone;
// the open that removes it says whose it was.
TEST(UucpLockAcquire, TellsWhoseStaleLockItReplaced) {
    const pid_t self = ::getpid();
    const pid_t ended = OtherProcess::endedPid();
    // Each pair is the pid found in the file and the pid expected from replacedStale(). With our
    // own pid the file is there and is taken over, yet nothing is reported.
    const std::pair<std::optional<pid_t>, std::optional<pid_t>> cases[] = {
        {std::nullopt, std::nullopt},  // no lock file
        {ended, ended},
        {self, std::nullopt},  // our own leftover is nobody else's
    };
    for (const auto& [found, replaced] : cases) {
        ScratchDir dir;
        if (found) write(dir / "LCK..ttyUSB0", platform::lockFileContents(*found));
        auto lock = UucpLock::acquire(dir.path(), "/dev/ttyUSB0", "/dev/ttyUSB0", self);
        ASSERT_TRUE(lock) << lock.error().message;
        EXPECT_EQ(lock.value().replacedStale(), replaced);
        EXPECT_EQ(contentsOf(dir / "LCK..ttyUSB0"), platform::lockFileContents(self));
    }
}

TEST(UucpLockAcquire, RefusesALockFileThatCannotBeRead) {
    ScratchDir dir;
    // A directory under the lock's name makes the read fail even when the tests run as root, which
    // taking away read permission would not.
    std::filesystem::create_directory(dir / "LCK..ttyS0");
    auto lock = UucpLock::acquire(dir.path(), "/dev/ttyS0", "/dev/ttyS0", ::getpid());
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().message.find("cannot be read (Is a directory)"), std::string::npos)
        << lock.error().message;
    // What cannot be read is treated as held, so it must not be cleared away to make room.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "LCK..ttyS0"));
}

// What acquire() gave process `user` in a child: "taken" or the refusal's message.
std::string acquireAs(uid_t user, const std::string& directory, const std::string& device) {
    std::array<int, 2> pipe{};
    if (::pipe(pipe.data()) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        std::string outcome = "could not become the user";
        if (::setgid(user) == 0 && ::setuid(user) == 0) {
            auto lock = UucpLock::acquire(directory, device, device, ::getpid());
            outcome = lock ? "taken" : lock.error().message;
            if (lock) lock.value().remove();
        }
        const auto written = ::write(pipe[1], outcome.data(), outcome.size());
        ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return outcome;
}

uid_t unnamedUid() {
    uid_t uid = 4242;
    while (::getpwuid(uid) != nullptr) ++uid;
    return uid;
}

// Mended: as a normal user, a stale lock that root's program left in the sticky /run/lock
// could not be removed, and the port was taken with no lock at all, saying nothing: invisible
// to every other program that looks for locks.
TEST(UucpLockAcquire, RefusesAStaleLockFileItMayNotRemove) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: a lock file owned by another user cannot be made otherwise "
                        "(CI runs this as root)";
    }
    constexpr uid_t kUser = 65534;  // nobody
    const uid_t unnamed = unnamedUid();
    struct Case {
        const char* what;
        uid_t owner;
        std::string refusal;  // "" where the user may remove it and takes the port
    };
    const Case cases[] = {
        {"the user's own", kUser, ""},
        {"root's", 0,
         ", owned by root, cannot be removed (Operation not permitted): ask the "
         "administrator to remove it"},
        {"an unnamed user's", unnamed,
         ", owned by uid " + std::to_string(unnamed) + ", cannot be removed"},
    };
    const pid_t ended = OtherProcess::endedPid();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const auto folder = dir / "lock";
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);  // as /run/lock
        const auto file = folder / "LCK..ttyUSB0";
        write(file, platform::lockFileContents(ended));
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);

        const std::string outcome = acquireAs(kUser, folder, "/dev/ttyUSB0");
        if (c.refusal.empty()) {
            EXPECT_EQ(outcome, "taken");
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            const std::string start = "/dev/ttyUSB0: stale lock file " + file.string() +
                                      " of process " + std::to_string(ended);
            EXPECT_EQ(outcome.rfind(start, 0), 0u) << outcome;
            EXPECT_NE(outcome.find(c.refusal), std::string::npos) << outcome;
            EXPECT_EQ(contentsOf(file), platform::lockFileContents(ended)) << "left alone";
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                                    std::filesystem::directory_iterator()),
                      1)
                << "no lock of ours beside it";
        }
    }
}

TEST(UucpLockAcquire, WritesNothingWhereNoLockCanBeWritten) {
    ScratchDir dir;
    // Here success does not mean that a lock file exists: acquire returns a lock whose file() is
    // empty, and the port may be opened without one. A caller must not take file() for a usable
    // path unchecked.
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "missing").string(), "/dev/ttyS0"},   // no lock folder
        {dir.path().string(), "/tmp/not-below-dev"},  // a device no one looks up
    };
    for (const auto& [folder, device] : cases) {
        auto lock = UucpLock::acquire(folder, device, device, ::getpid());
        ASSERT_TRUE(lock) << folder << " " << device;
        EXPECT_EQ(lock.value().file(), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(UucpLockRemove, RemovesOnlyWhatIsStillOurs) {
    ScratchDir dir;
    const auto file = dir / "LCK..pts_9";
    {
        // The inner scope ends the lock's life without a call to remove(), so the check after it
        // covers the destructor.
        auto lock = UucpLock::acquire(dir.path(), "/dev/pts/9", "/dev/pts/9", ::getpid());
        ASSERT_TRUE(lock);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "gone with its owner";

    OtherProcess other;
    auto lock = UucpLock::acquire(dir.path(), "/dev/pts/9", "/dev/pts/9", ::getpid());
    ASSERT_TRUE(lock);
    // Someone decided ours was stale and took the port over.
    write(file, platform::lockFileContents(other.pid()));
    lock.value().remove();
    // A second call has to be harmless, since the destructor may follow an explicit remove().
    lock.value().remove();
    EXPECT_EQ(contentsOf(file), platform::lockFileContents(other.pid()));
}

TEST(UucpLockLiveHolder, NamesOnlyALiveOtherProcess) {
    ScratchDir dir;
    const auto file = dir / "LCK..ttyACM0";
    EXPECT_EQ(UucpLock::liveHolder(dir.path(), "/dev/ttyACM0", ::getpid()), std::nullopt);
    OtherProcess live;
    write(file, platform::lockFileContents(live.pid()));
    // The text has no "in use by" in front; the refusals from acquire carry those words before the
    // same description.
    EXPECT_EQ(UucpLock::liveHolder(dir.path(), "/dev/ttyACM0", ::getpid()),
              "process " + std::to_string(live.pid()) + " (sleep), which holds " + file.string());
    // Both pids are well formed, so the empty answer comes from whose they are: a lock of our own
    // is no obstacle to us, and an ended process holds nothing.
    for (const pid_t notLive : {::getpid(), OtherProcess::endedPid()}) {
        write(file, platform::lockFileContents(notLive));
        EXPECT_EQ(UucpLock::liveHolder(dir.path(), "/dev/ttyACM0", ::getpid()), std::nullopt);
    }
}

}  // namespace
