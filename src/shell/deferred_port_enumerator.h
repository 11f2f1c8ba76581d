// The system's port enumerator, made only once the window has shown its first frame: the
// scan of the system's ports (or udev's start) stays off the way to a window that is ready.
// Until then it lists no ports and says so (listed() is false); when the real one is made,
// its list, if any, comes to the subscriber as a change, and from then on every change it
// reports. The port box moves to a port that exists when that first list comes (PortList).
//
// UI thread only, as any enumerator (port_enumerator.h).
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "platform/port_enumerator.h"

class QWidget;

namespace shell {

class DeferredPortEnumerator : public platform::PortEnumerator {
  public:
    using Make = std::function<std::unique_ptr<platform::PortEnumerator>()>;

    explicit DeferredPortEnumerator(Make make);
    ~DeferredPortEnumerator() override;
    DeferredPortEnumerator(const DeferredPortEnumerator&) = delete;
    DeferredPortEnumerator& operator=(const DeferredPortEnumerator&) = delete;

    // Makes the real enumerator from the event loop once `window` has been painted for the
    // first time (at once if it already has been). `window` may be destroyed before.
    void startAfterFirstPaint(QWidget& window);
    // Makes it now, if not made yet.
    void start();
    bool started() const { return static_cast<bool>(real_); }

    std::vector<platform::DetectedPort> ports() const override;
    bool listed() const override { return started(); }
    void subscribe(std::function<void()> onChange) override;

  private:
    Make make_;
    std::unique_ptr<platform::PortEnumerator> real_;
    std::function<void()> onChange_;
    QPointer<QObject> watch_;  // the filter that waits for the first paint, while it waits
};

}  // namespace shell
