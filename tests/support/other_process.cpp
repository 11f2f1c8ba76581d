/*
 * Provides the pid of a live process, a `sleep` that is killed and reaped by end(), and the pid of
 * one that has already ended.
 */
#include "other_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

pid_t spawn(const char* program, const char* argument) {
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    // posix_spawnp returns the error number itself, not -1.
    if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error(std::string("cannot start ") + program);
    }
    return pid;
}

}  // namespace

OtherProcess::OtherProcess() : pid_(spawn("sleep", "600")) {
    // The child is released to us before the kernel renames it: wait until it is `sleep`.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string name;
    // After five seconds the wait gives up without an error.
    while (name != "sleep" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
        std::getline(comm, name);
    }
}

void OtherProcess::end() {
    // Once reaped, the pid may be given to another process, which a second kill would hit.
    if (ended_) return;
    ended_ = true;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

pid_t OtherProcess::endedPid() {
    // `true` exits by itself; reaping it leaves not even a zombie under the pid.
    const pid_t pid = spawn("true", nullptr);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace testsupport
