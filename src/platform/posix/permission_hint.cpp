/*
 * Turns a refused node's mode, owner and group into one line of advice: who may open it, its mode
 * as text, and what to do next. It works from the facts in NodeAccess alone and asks the system
 * nothing, so the caller must have filled them in. A class of users counts as let in only when it
 * may both read and write.
 */
#include "platform/posix/permission_hint.h"

#include <sys/stat.h>

#include <vector>

namespace platform {

namespace {

bool readsAndWrites(mode_t mode, mode_t read, mode_t write) {
    return (mode & read) != 0 && (mode & write) != 0;
}

char kindLetter(mode_t mode) {
    if (S_ISCHR(mode)) return 'c';
    if (S_ISBLK(mode)) return 'b';
    if (S_ISDIR(mode)) return 'd';
    if (S_ISFIFO(mode)) return 'p';
    if (S_ISSOCK(mode)) return 's';
    if (S_ISLNK(mode)) return 'l';
    return '-';
}

// "user root and group dialout", "only user root", "everyone", "nobody".
std::string whoMayOpen(const NodeAccess& node) {
    // Others come first: where they have both rights, naming the owner and group would add
    // nothing.
    if (readsAndWrites(node.mode, S_IROTH, S_IWOTH)) return "everyone";
    std::vector<std::string> who;
    if (readsAndWrites(node.mode, S_IRUSR, S_IWUSR)) who.push_back("user " + node.owner);
    if (readsAndWrites(node.mode, S_IRGRP, S_IWGRP)) who.push_back("group " + node.group);
    if (who.empty()) return "nobody";
    if (who.size() == 1) return "only " + who.front();
    return who[0] + " and " + who[1];
}

// A group that grants access and is no group of root's is the way in.
std::string whatToDo(const NodeAccess& node) {
    constexpr const char* kBeyondMode =
        "its mode lets this program in, so something else refuses it (an access control list "
        "or a security policy): ask the administrator";
    // Mode 0660 with root:dialout takes this branch. Mode 0620 with root:tty lets the group write
    // but not read, so it falls through to the administrator.
    if (readsAndWrites(node.mode, S_IRGRP, S_IWGRP) && !node.rootGroup && node.groupHasName) {
        if (node.runsInGroup) return kBeyondMode;
        // A new group membership reaches only the sessions started after it.
        if (node.userInGroup) {
            return "your user was added to the group '" + node.group +
                   "' after this session began: log out and in again";
        }
        return "add your user to the group '" + node.group + "' and log in again";
    }
    // The group is no way in here, yet others have both rights, so the mode is not what refused.
    if (readsAndWrites(node.mode, S_IROTH, S_IWOTH)) return kBeyondMode;
    return "ask the administrator for access to it: a udev rule, or a group that grants it";
}

}  // namespace

std::string modeText(mode_t mode) {
    std::string text(1, kindLetter(mode));
    const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                           S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    const char letters[] = {'r', 'w', 'x', 'r', 'w', 'x', 'r', 'w', 'x'};
    // One index walks both arrays, so they must keep the same order and length. The setuid, setgid
    // and sticky bits are not shown.
    for (std::size_t i = 0; i < std::size(bits); ++i) {
        text += (mode & bits[i]) != 0 ? letters[i] : '-';
    }
    return text;
}

std::string permissionHint(const NodeAccess& node) {
    return whoMayOpen(node) + " may open it (" + modeText(node.mode) + " " + node.owner + ":" +
           node.group + "); " + whatToDo(node);
}

}  // namespace platform
