// The system's ports on Windows, read from the registry table every serial driver fills, and
// read again when Windows announces a device change.
#include "platform/win32/win32_port_enumerator.h"

#include <dbt.h>

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include "support/wait_until.h"

namespace {

using testsupport::waitUntil;

// A port in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM while it lives, as a driver enters one.
class SerialCommEntry {
  public:
    // The && makes the value wait for a key that opened. The size counts the terminator, as REG_SZ
    // expects: L"COM77" is 6 characters, 12 bytes. Only the device pointer is kept, so the string
    // must outlive the entry; the tests pass literals.
    SerialCommEntry(const wchar_t* device, const wchar_t* port) : device_(device) {
        HKEY key = nullptr;
        ok_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                              nullptr) == ERROR_SUCCESS &&
              RegSetValueExW(key, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                             static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t))) ==
                  ERROR_SUCCESS;
        if (key) RegCloseKey(key);
    }
    // Removes the value only and leaves the key, which may hold the ports of real drivers.
    ~SerialCommEntry() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, device_); }
    // A copy would delete the same value a second time, or while the other entry still stands for
    // it.
    SerialCommEntry(const SerialCommEntry&) = delete;
    SerialCommEntry& operator=(const SerialCommEntry&) = delete;
    bool ok() const { return ok_; }

  private:
    static constexpr const wchar_t* kKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
    const wchar_t* device_;
    bool ok_ = false;
};

// Asks for the list afresh on each call, so it can be polled inside waitUntil.
bool lists(const platform::PortEnumerator& ports, const char* path) {
    const auto found = ports.ports();
    return std::any_of(found.begin(), found.end(),
                       [&](const platform::DetectedPort& port) { return port.path == path; });
}

// What Windows sends every top-level and registered window when a device comes or goes.
void announceDeviceChange() {
    // Message-only windows are found only under HWND_MESSAGE; a search of the top-level windows
    // would miss this one.
    HWND window =
        FindWindowExW(HWND_MESSAGE, nullptr, platform::Win32PortEnumerator::kWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    // SendMessageW returns only once the window procedure has handled the message, so a caller can
    // check at once what happened inside it.
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

TEST(Win32PortEnumerator, ListsWhatSerialCommHoldsAtStart) {
    // The entry comes before the enumerator, since no change is announced here: the port has to be
    // found by the first reading.
    SerialCommEntry entry(L"\\Device\\KxTestSerial7", L"COM77");
    ASSERT_TRUE(entry.ok());
    platform::Win32PortEnumerator ports;
    EXPECT_TRUE(lists(ports, "COM77"));
}

TEST(Win32PortEnumerator, FollowsAPortThatComesAndGoes) {
    platform::Win32PortEnumerator ports;
    int changes = 0;
    ports.subscribe([&] { ++changes; });
    ASSERT_FALSE(lists(ports, "COM78"));
    {
        SerialCommEntry entry(L"\\Device\\KxTestSerial8", L"COM78");
        ASSERT_TRUE(entry.ok());
        announceDeviceChange();
        EXPECT_EQ(changes, 0) << "told from the event loop, not inside the message";
        ASSERT_TRUE(waitUntil([&] { return lists(ports, "COM78"); }));
        EXPECT_EQ(changes, 1);
    }
    // The entry's destructor has just removed the value, so this announcement makes the enumerator
    // read a table without COM78.
    announceDeviceChange();
    ASSERT_TRUE(waitUntil([&] { return !lists(ports, "COM78"); }));
    EXPECT_EQ(changes, 2);
    // The callback refers to `changes`, which is destroyed before `ports`, so it is taken out
    // first.
    ports.subscribe({});
}

TEST(Win32PortEnumerator, ABurstOfChangesGivesOneNewList) {
    platform::Win32PortEnumerator ports;
    int changes = 0;
    ports.subscribe([&] { ++changes; });
    SerialCommEntry entry(L"\\Device\\KxTestSerial9", L"COM79");
    ASSERT_TRUE(entry.ok());
    // No event loop runs between the five announcements, so they are all waiting when waitUntil
    // starts.
    for (int i = 0; i < 5; ++i) announceDeviceChange();
    ASSERT_TRUE(waitUntil([&] { return lists(ports, "COM79"); }));
    // Keeps the event loop running for another half second, so that a late second notification
    // would be counted.
    QTest::qWait(500);
    EXPECT_EQ(changes, 1);
    ports.subscribe({});
}

}  // namespace
