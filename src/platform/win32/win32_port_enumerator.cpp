/*
 * Lists the machine's communications ports and keeps the list current while devices come and go.
 * readComPortRecords() gathers records from two SetupAPI queries and then the registry, and
 * detectedPortsOf() merges them by name. The enumerator owns a message-only window whose procedure
 * turns device messages into restarts of a single-shot timer; when the timer runs out, rescan()
 * reads everything again and publishes the result. Window and timer both rely on the message loop
 * of the thread that constructed the object.
 */
#include "platform/win32/win32_port_enumerator.h"

#include <dbt.h>
#include <setupapi.h>

#include <vector>

namespace platform {

namespace {

// The COM port device interface and the Ports device class, as Windows' headers define them.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// How long the device changes must have been quiet before the list is read again: a USB
// adapter announces itself in several messages.
constexpr int kSettleMillis = 300;

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &info, property, nullptr, nullptr, 0, &size);
    if (size == 0) return {};
    // The size is in bytes. Two spare characters keep the text terminated even if the stored value
    // is not: 10 bytes give 10 / 2 + 2 = 7 characters, of which the last two stay zero.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, nullptr,
                                           reinterpret_cast<BYTE*>(buffer.data()), size, nullptr))
        return {};
    return QString::fromWCharArray(buffer.data());  // a list's first string
}

QString registryString(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    // Here size goes in as the buffer's capacity; a value that has grown since the first call
    // fails with ERROR_MORE_DATA and gives an empty string.
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(buffer.data());
}

QString portNameOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
    const HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // SetupAPI reports failure here with INVALID_HANDLE_VALUE, not with a null key.
    if (key == INVALID_HANDLE_VALUE) return {};
    QString name = registryString(key, L"PortName");
    RegCloseKey(key);
    return name;
}

QString instanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
    DWORD size = 0;
    SetupDiGetDeviceInstanceIdW(set, &info, nullptr, 0, &size);
    if (size == 0) return {};
    // This size counts characters, not bytes as for the properties above, so it is not divided.
    std::vector<wchar_t> buffer(size + 1, L'\0');
    if (!SetupDiGetDeviceInstanceIdW(set, &info, buffer.data(), size, nullptr)) return {};
    return QString::fromWCharArray(buffer.data());
}

void appendSetupApiRecords(const GUID& guid, DWORD flags, std::vector<ComPortRecord>& records) {
    // DIGCF_PRESENT leaves out devices that Windows remembers but that are not plugged in now.
    const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA info{};
    // SetupAPI checks this size, and the enumeration fails at once without it.
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        ComPortRecord record;
        record.portName = portNameOf(set, info);
        // Without a name the record could be neither opened nor merged, so the other properties
        // are not read.
        if (record.portName.isEmpty()) continue;
        record.friendlyName = deviceProperty(set, info, SPDRP_FRIENDLYNAME);
        record.manufacturer = deviceProperty(set, info, SPDRP_MFG);
        record.hardwareId = deviceProperty(set, info, SPDRP_HARDWAREID);
        record.instanceId = instanceIdOf(set, info);
        records.push_back(record);
    }
    SetupDiDestroyDeviceInfoList(set);
}

void appendSerialCommRecords(std::vector<ComPortRecord>& records) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[256] = {};
        // One character is held back, so that the zeroed buffer stays terminated: of 512 bytes,
        // 510 are offered.
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        // The index still advances, so one unreadable or non-string value does not end the
        // listing.
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        // The value's data is the port name; the registry map has nothing for the other fields,
        // which an earlier record may have filled.
        records.push_back(ComPortRecord{QString::fromWCharArray(data), {}, {}, {}, {}});
    }
    RegCloseKey(key);
}

}  // namespace

std::vector<ComPortRecord> readComPortRecords() {
    std::vector<ComPortRecord> records;
    // The order matters: the first record of a name wins, so the sources with descriptions and ids
    // come before the registry's bare names.
    appendSetupApiRecords(kComPortInterface, DIGCF_DEVICEINTERFACE, records);
    appendSetupApiRecords(kPortsClass, 0, records);
    appendSerialCommRecords(records);
    return records;
}

Win32PortEnumerator::Win32PortEnumerator() {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMillis);
    QObject::connect(&settle_, &QTimer::timeout, [this] { rescan(); });

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);  // fails harmlessly when an earlier enumerator registered it
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
    if (window_ != nullptr) {
        // The static window procedure finds its object through this slot. Messages that arrive
        // during creation see null there and start no timer.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        notification_ = RegisterDeviceNotificationW(
            window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    }
    // Without the window the list is read once: still what the system has at start.
    rescan();
}

Win32PortEnumerator::~Win32PortEnumerator() {
    // The notification goes before the window it is delivered to. DestroyWindow works only on the
    // thread that created the window, so the object must be destroyed on that thread.
    if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
    if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK Win32PortEnumerator::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    if (message == WM_DEVICECHANGE) {
        auto* self = reinterpret_cast<Win32PortEnumerator*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Starting a running timer restarts it: messages at 0, 100 and 200 ms lead to one rescan
        // at about 500 ms.
        if (self != nullptr && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE ||
                                wParam == DBT_DEVNODES_CHANGED))
            self->settle_.start();
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32PortEnumerator::rescan() {
    publish(detectedPortsOf(readComPortRecords()));
}

std::unique_ptr<PortEnumerator> systemPortEnumerator() {
    return std::make_unique<Win32PortEnumerator>();
}

}  // namespace platform
