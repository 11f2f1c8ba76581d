// Opening a name as a Windows communications port.
#include <cctype>
#include <mutex>
#include <set>
#include <utility>

#include "platform/port_name.h"
#include "platform/system_serial_ports.h"
#include "platform/win32/com_port_name.h"
#include "platform/win32/dcb_settings.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_serial_device.h"
#include "platform/win32/win32_text.h"

namespace platform {

namespace {

// An open failure never means "hung up" to the caller, whatever the code says; a port that
// another program holds says so, as on Linux.
Error openFailure(DWORD code, const std::string& name) {
    Error error = win32Error(code, name);
    error.kind = ErrorKind::OsFailure;
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
        error.message += "; in use by another program";
    return error;
}

Error notASerialDevice(const std::string& name) {
    return {ErrorKind::OsFailure, ERROR_INVALID_HANDLE, name + ": not a serial device"};
}

// The device paths this process holds, upper case: "COM3", "com3" and "\\.\COM3" are one.
std::mutex heldMutex;
std::set<std::string> held;

std::string heldKey(const std::string& devicePath) {
    std::string key = devicePath;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

bool hold(const std::string& key) {
    std::lock_guard lock(heldMutex);
    return held.insert(key).second;
}

void letGo(const std::string& key) {
    std::lock_guard lock(heldMutex);
    held.erase(key);
}

}  // namespace

Result<std::shared_ptr<SerialDevice>> Win32SerialPorts::open(const std::string& name) {
    if (auto valid = checkPortName(name); !valid) return valid.error();
    const std::string devicePath = comDevicePath(name);
    const std::wstring path = toWide(devicePath);
    // A folder refuses an open with "access denied", which would read as a port in use.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return notASerialDevice(name);
    const std::string key = heldKey(devicePath);
    if (!hold(key)) {
        return Error{ErrorKind::OsFailure, ERROR_ACCESS_DENIED,
                     name + ": in use by this program already"};
    }
    // Share mode 0: no other open, here or in another program, while this one holds it.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        letGo(key);
        return openFailure(code, name);
    }

    // Only a communications device answers GetCommState; a file, a folder or NUL does not.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &dcb)) {
        CloseHandle(handle);
        letGo(key);
        return notASerialDevice(name);
    }
    // Raw from the start, so that nothing arrives cooked before the line settings are applied.
    // A refusal is no failure of the open: the line settings carry the same fields again, and a
    // device that refuses them says so there ("Set COM Failed!" with the reason), as on Linux.
    makeRaw(dcb);
    (void)SetCommState(handle, &dcb);
    auto device = Win32SerialDevice::create(handle, name, [key] { letGo(key); });
    if (!device) return device.error();
    return std::shared_ptr<SerialDevice>(std::move(device).value());
}

bool Win32SerialPorts::owns(const std::string&) const {
    return true;
}

std::string Win32SerialPorts::systemDevicePath(const std::string& name) const {
    return comListedName(name);
}

std::unique_ptr<SerialPorts> systemSerialPorts() {
    return std::make_unique<Win32SerialPorts>();
}

}  // namespace platform
