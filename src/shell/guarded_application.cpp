/*
 * Wraps Qt's event delivery in a catch-all that reports through the error box.
 */
#include "shell/guarded_application.h"

#include <exception>

namespace shell {

bool deliverGuarded(const std::function<bool()>& deliver, platform::Boxes& boxes) {
    try {
        return deliver();
    } catch (const std::exception& error) {
        boxes.error(QString::fromUtf8(error.what()));
    } catch (...) {
        boxes.error(QStringLiteral("Unknown error"));
    }
    return true;
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    // Before setBoxes, and once main has reset it to null, there is no box to report in, so
    // exceptions propagate.
    if (!boxes_) return QApplication::notify(receiver, event);
    return deliverGuarded([&] { return QApplication::notify(receiver, event); }, *boxes_);
}

}  // namespace shell
