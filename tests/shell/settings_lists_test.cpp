// The settings group's lists stand for the line settings in an order of their own.
#include "shell/settings_lists.h"

#include <gtest/gtest.h>

namespace {

using platform::Parity;
using platform::StopBits;

TEST(SettingsLists, PositionsGiveTheSettingsTheItemsName) {
    // The array index is the list position, so the order here is what is under test: position 0
    // must give Even and position 3 Odd. The elements are optionals like the results, so an empty
    // result fails the comparison.
    const std::optional<Parity> parities[] = {Parity::Even, Parity::None, Parity::Mark, Parity::Odd,
                                              Parity::Space};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(shell::parityAtListPosition(i), parities[i]) << i;
    const std::optional<StopBits> stopBits[] = {StopBits::One, StopBits::OnePointFive,
                                                StopBits::Two};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shell::stopBitsAtListPosition(i), stopBits[i]) << i;
}

TEST(SettingsLists, NoSelectionKeepsTheDevicesOwn) {
    // A combo box reports -1 when nothing is selected. 5 is the first position past the five
    // parities, as 3 is past the three stop bits.
    for (int position : {-1, 5, 100})
        EXPECT_EQ(shell::parityAtListPosition(position), std::nullopt);
    for (int position : {-1, 3}) EXPECT_EQ(shell::stopBitsAtListPosition(position), std::nullopt);
}

}  // namespace
