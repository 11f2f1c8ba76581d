// The serial ports the system has, for the port box: what is plugged in or built in now,
// and word when that changes. Nothing here opens a device.
//
// Threading: an enumerator belongs to the thread that created it, which must run a Qt
// event loop (the UI thread). Every call is made on that thread, and the subscriber is
// called on it from the event loop (a timer or a socket notifier), never from inside a call
// of the enumerator's own.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// One port found on the system. Every field but the path may be empty: it is what the
// system knows, and a built-in UART knows no USB descriptors.
struct DetectedPort {
    QString path;            // the device node, the name that opens it: "/dev/ttyUSB0"
    QString manufacturer{};  // the USB device's own strings
    QString product{};
    QString serialNumber{};
    QString vendorId{};  // USB ids, four hex digits as the device reports them: "0403"
    QString productId{};
    QString stableLink{};  // the name that follows the device across ports and reboots:
                           // "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
    QString uartType{};    // a built-in UART's kind as the kernel names it: "16550A"
    // What the system calls the port, where it names it: Windows' friendly name "USB Serial
    // Port (COM3)".
    QString friendlyName{};

    friend bool operator==(const DetectedPort&, const DetectedPort&) = default;
};

// Natural order of device paths: digit runs compare as numbers, so ttyUSB2 < ttyUSB10.
bool naturalLess(const QString& left, const QString& right);
// Sorts ports by their paths in that order.
void sortByPath(std::vector<DetectedPort>& ports);

class PortEnumerator {
  public:
    virtual ~PortEnumerator() = default;

    // The ports present now, in natural order of their paths.
    virtual std::vector<DetectedPort> ports() const = 0;
    // Whether ports() answers what the system has. False only while an enumerator that looks
    // later (one made after the window's first frame) has not looked yet; its first list then
    // comes as a change.
    virtual bool listed() const { return true; }

    // From now on `onChange` is called each time the list that ports() answers changes
    // (a port came, went, or its description changed). Replaces the earlier subscriber; an
    // empty function unsubscribes. The subscriber must unsubscribe before it is destroyed.
    virtual void subscribe(std::function<void()> onChange) = 0;
};

// Keeps the last list found and tells the subscriber when a new one differs: the part that
// every enumerator shares.
class PublishingPortEnumerator : public PortEnumerator {
  public:
    std::vector<DetectedPort> ports() const override { return ports_; }
    void subscribe(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

  protected:
    // Sorts `found` and, when it differs from the list held, keeps it and calls the
    // subscriber.
    void publish(std::vector<DetectedPort> found);
    bool hasSubscriber() const { return static_cast<bool>(onChange_); }

  private:
    std::vector<DetectedPort> ports_;
    std::function<void()> onChange_;
};

// The enumerator of the system the program was built for (on Linux: udev when it runs,
// otherwise a periodic scan of /sys). Call on the UI thread, with the application object
// built.
std::unique_ptr<PortEnumerator> systemPortEnumerator();

}  // namespace platform
