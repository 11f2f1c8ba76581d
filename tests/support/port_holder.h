// Another serial program holding a port, in a process of its own: it opens the device and takes
// it the way such programs do (exclusive mode, flock, a UUCP lock file naming it), each as
// asked, and holds it until it is killed, with SIGKILL as an operator's `kill -KILL` would, or
// by its destructor.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class PortHolder {
  public:
    struct Takes {
        bool exclusive = true;  // TIOCEXCL
        bool flock = true;      // flock(LOCK_EX)
        std::string lockFile;   // written with the holder's pid in the UUCP form; "" for none
        // A descriptor of the test's that the holder keeps open as well (-1: none): a
        // pseudo-terminal's master makes it the line's far end, as a test peer is.
        int alsoKeeps = -1;
    };

    // Returns once the port is taken; throws std::runtime_error when the child cannot take it.
    PortHolder(const std::string& device, const Takes& takes);
    ~PortHolder() { kill(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    pid_t pid() const { return pid_; }
    // "process 1234 (platform_posix_)": how an open's refusal names it.
    std::string asHolder() const;
    // Kills it without a chance to clean up, and reaps it. Calling it again does nothing.
    void kill();

  private:
    pid_t pid_ = -1;
};

}  // namespace testsupport
