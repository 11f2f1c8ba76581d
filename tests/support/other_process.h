// Another process for tests that need a pid of their own: a live one (`sleep`, until end()
// or destruction) or one that has already ended (its pid is then free: a stale holder).
#pragma once

#include <sys/types.h>

namespace testsupport {

class OtherProcess {
  public:
    // Starts `sleep 600` and returns once it runs as `sleep`; throws std::runtime_error when
    // it cannot start.
    OtherProcess();
    ~OtherProcess() { end(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Kills it and waits until it is gone. Calling it again does nothing.
    void end();

    // The pid of a process that ran and has ended (and been reaped).
    static pid_t endedPid();

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

}  // namespace testsupport
