// Where a command goes: the send log, the status line and the byte transmitter. The window
// implements it; tests record it.
#pragma once

#include <QString>
#include <cstdint>

namespace commands {

class CommandPort {
  public:
    virtual ~CommandPort() = default;
    // Appends the command label to the send log as a line of its own.
    virtual void appendCommandLabel(const QString& label) = 0;
    virtual void setStatus(const QString& text) = 0;
    // SendByte: writes one byte if the port is open and traces it; no result.
    virtual void sendByte(std::uint8_t value) = 0;
};

}  // namespace commands
