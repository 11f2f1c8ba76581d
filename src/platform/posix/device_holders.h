// Which processes have a device open, as /proc shows them (as fuser does): for naming the
// holder of a port that is refused, and for telling a port's leftover exclusive mode (its
// program was killed, the line lives on through the other side of a pseudo-terminal) from
// one that a running program set.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct DeviceHolders {
    // Other processes with a descriptor on the device, lowest pid first.
    std::vector<pid_t> others;
    // For a pseudo-terminal's slave: other processes that hold it open and also hold its
    // master. They are the far end of the line (a test peer, a terminal emulator keeping the
    // line up), not programs using the port, and are not among `others`.
    std::vector<pid_t> otherSide;
    // This process has it open too, on a descriptor other than the one left out.
    bool heldHere = false;
};

// The holders of the character device numbered `device`, leaving out this process's
// descriptor `except` (-1: none), looked up in `procRoot`. Reads only /proc. A process whose
// descriptors this one may not look at is passed by, as fuser passes it by: without privileges
// that is every other user's; as root, only one with privileges root lacks. A master is known
// by the tty-index its descriptor's fdinfo shows (Linux 5.x and later); without it the far end
// of a pseudo-terminal counts as a holder.
DeviceHolders deviceHolders(dev_t device, int except, const std::string& procRoot = "/proc");

// "process 610 (picocom)": the program's name as the system knows it, where it can be read.
std::string processText(pid_t pid);

// "process 610 (picocom)", and "and 2 other processes" after it when there are more; "" for
// none.
std::string holdersText(const std::vector<pid_t>& holders);

}  // namespace platform
