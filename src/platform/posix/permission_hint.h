// What an operator who may not open a device can do about it.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// A device node as a refused open found it, and how this program stands to its group.
struct NodeAccess {
    mode_t mode = 0;           // st_mode: the kind and the permission bits
    std::string owner;         // the owner's user name, or the uid as a number where it has none
    std::string group;         // the group's name, or the gid as a number where it has none
    bool rootGroup = false;    // gid 0: joining it is no fix to suggest
    bool groupHasName = true;  // a group without a name cannot be joined by it either
    // This program already runs with the node's group among its groups.
    bool runsInGroup = false;
    // The user this program runs as is listed in the group, maybe since after its session began.
    bool userInGroup = false;
};

// Who may open the node and what to do about it, as one line to follow "Permission denied; ":
// "user root and group dialout may open it (crw-rw---- root:dialout); add your user to the
// group 'dialout' and log in again" where the group grants reading and writing and joining it
// helps; else what the administrator is to be asked for ("only user root may open it
// (crw--w---- root:tty); ask the administrator for access to it: a udev rule, or a group that
// grants it"), or, where the mode lets this program in and something else refuses it, that.
std::string permissionHint(const NodeAccess& node);

// "crw-rw----", as ls shows a mode.
std::string modeText(mode_t mode);

}  // namespace platform
