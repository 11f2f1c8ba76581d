/*
 * Turns a selected list position into a parity or stop-bit setting by indexing constant arrays,
 * with one shared bounds check that gives nullopt outside them.
 */
#include "shell/settings_lists.h"

#include <array>
#include <cstddef>

namespace shell {

namespace {

// The order must stay that of the list's items: position 1 gives None, 4 gives Space, and -1 or 5
// gives nullopt.
constexpr std::array kParities = {platform::Parity::Even, platform::Parity::None,
                                  platform::Parity::Mark, platform::Parity::Odd,
                                  platform::Parity::Space};
constexpr std::array kStopBits = {platform::StopBits::One, platform::StopBits::OnePointFive,
                                  platform::StopBits::Two};

template <typename List>
std::optional<typename List::value_type> at(const List& list, int position) {
    if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return std::nullopt;
    return list[static_cast<std::size_t>(position)];
}

}  // namespace

std::optional<platform::Parity> parityAtListPosition(int position) {
    return at(kParities, position);
}

std::optional<platform::StopBits> stopBitsAtListPosition(int position) {
    return at(kStopBits, position);
}

}  // namespace shell
