/*
 * Sorts kernel terminal names into serial ports, virtual consoles and the rest, and names UART
 * kinds. The port test and the naming share one strict number parser, so a `type` text that is no
 * number yields no port and no name. A terminal without that attribute is judged by its name
 * alone.
 */
#include "platform/posix/linux_serial_ttys.h"

#include <array>
#include <charconv>

namespace platform {

namespace {

std::optional<int> parseType(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "4\n" gives 4, while "4x" stops early and an empty text
    // fails, so both give nullopt.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool hasNumberedPrefix(std::string_view name, std::string_view prefix) {
    // The bare prefix does not pass: against "tty", "tty12" matches, "ttyS0" fails on its S.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    return name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

// <linux/serial.h>: the 8250 family that PCs and their add-in cards carry.
constexpr std::array<const char*, 15> kUartNames = {
    "",      "8250",     "16450",  "16550", "16550A", "Cirrus", "16650",    "16650V2",
    "16750", "Startech", "16C950", "16654", "16850",  "RSA",    "NS16550A",
};

}  // namespace

bool countsAsSerialPort(std::string_view name, const std::optional<std::string>& uartType) {
    if (uartType) {
        const auto type = parseType(*uartType);
        return type && *type != 0;
    }
    return hasNumberedPrefix(name, "ttyUSB") || hasNumberedPrefix(name, "ttyACM");
}

bool isVirtualConsole(std::string_view name) {
    return name == "tty" || hasNumberedPrefix(name, "tty");
}

QString uartTypeName(std::string_view typeAttribute) {
    const auto type = parseType(typeAttribute);
    if (!type || *type <= 0) return {};
    // Type 4 gives "16550A"; 15 is past the table and gives "type 15".
    if (static_cast<std::size_t>(*type) < kUartNames.size())
        return QString::fromLatin1(kUartNames[static_cast<std::size_t>(*type)]);
    return QStringLiteral("type %1").arg(*type);
}

}  // namespace platform
