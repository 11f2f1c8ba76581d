// What an operator who may not open a device can do about it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// For a device whose group is `group` (its name; empty when it has none): "add your user to
// the group 'dialout' and log in again" when members of the group may read and write it and
// the group is not root's (joining root's group is no fix to suggest), "" otherwise.
std::string permissionHint(std::string_view group, bool groupMayReadAndWrite);

}  // namespace platform
