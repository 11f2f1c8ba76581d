// Which of the kernel's terminals are serial ports a module can hang on. Shared by the udev
// enumerator and the /sys scan, so both list the same ports.
//
// The kernel registers every 8250 port it was built for (ttyS0 to ttyS31 on a PC) whether
// or not a UART answers there; serial-core says which ones do in the port's `type`
// attribute (0: nothing there). USB adapters (ttyUSB) and CDC-ACM devices (ttyACM) exist
// only while plugged in. Virtual consoles, pseudo-terminals and the like are not ports.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `name` is the terminal's kernel name ("ttyUSB0"); `uartType` the text of its serial-core
// `type` attribute when it has one. A serial-core port counts when its type is not 0; any
// other terminal counts when it is a USB serial adapter or a CDC-ACM device.
bool countsAsSerialPort(std::string_view name, const std::optional<std::string>& uartType);

// A virtual console ("tty", "tty0" to "tty63"): never a port, and most of the terminals
// a PC lists, so a scan skips them before reading anything.
bool isVirtualConsole(std::string_view name);

// The kernel's name for a serial-core type attribute ("4\n" -> "16550A"); "type N" for a
// kind without a name here; empty for no UART (0) or a text that is no number.
QString uartTypeName(std::string_view typeAttribute);

}  // namespace platform
