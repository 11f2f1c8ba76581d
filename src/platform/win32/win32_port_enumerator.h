// The serial ports Windows has: every communications port that SetupAPI knows (the COM port
// device interface and the Ports class, with friendly name, maker, USB ids and serial number),
// and every name in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, the table every serial driver fills
// (virtual ports that register no device too). Nothing is opened.
//
// Hot-plug: a message-only window of the UI thread registers for device-interface changes
// (RegisterDeviceNotification, every interface class: not every serial driver registers the
// COM port interface); each WM_DEVICECHANGE restarts a short timer, and the list is read anew
// when the burst of changes is over, from the event loop, never inside a call of its own.
#pragma once

#include <windows.h>

#include <QTimer>
#include <vector>

#include "platform/port_enumerator.h"
#include "platform/win32/com_port_properties.h"

namespace platform {

// What SetupAPI and the registry list now, SetupAPI's records first.
std::vector<ComPortRecord> readComPortRecords();

class Win32PortEnumerator final : public PublishingPortEnumerator {
  public:
    // The window's class name, for tests that send it device changes.
    static constexpr const wchar_t* kWindowClass = L"kx620m.PortEnumerator";

    // Reads the list once and starts listening. Call on the UI thread.
    Win32PortEnumerator();
    ~Win32PortEnumerator() override;
    Win32PortEnumerator(const Win32PortEnumerator&) = delete;
    Win32PortEnumerator& operator=(const Win32PortEnumerator&) = delete;

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void rescan();

    HWND window_ = nullptr;
    HDEVNOTIFY notification_ = nullptr;
    QTimer settle_;  // a burst of changes gives one reading
};

}  // namespace platform
