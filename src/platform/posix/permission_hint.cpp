#include "platform/posix/permission_hint.h"

namespace platform {

std::string permissionHint(std::string_view group, bool groupMayReadAndWrite) {
    if (group.empty() || group == "root" || !groupMayReadAndWrite) return {};
    // A new group membership reaches only the sessions started after it.
    return "add your user to the group '" + std::string(group) + "' and log in again";
}

}  // namespace platform
