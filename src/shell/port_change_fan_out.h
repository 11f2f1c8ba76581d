// One port enumerator, several listeners: an enumerator tells one subscriber, and both the
// port box and the reopen watch want to hear of every change.
#pragma once

#include <functional>
#include <vector>

#include "platform/port_enumerator.h"

namespace shell {

// Subscribes to `source` for as long as it lives and passes each change to the subscriber
// of this enumerator and then to every listener added. UI thread only.
class PortChangeFanOut : public platform::PortEnumerator {
  public:
    explicit PortChangeFanOut(platform::PortEnumerator& source);
    ~PortChangeFanOut() override;
    PortChangeFanOut(const PortChangeFanOut&) = delete;
    PortChangeFanOut& operator=(const PortChangeFanOut&) = delete;

    std::vector<platform::DetectedPort> ports() const override { return source_.ports(); }
    bool listed() const override { return source_.listed(); }
    void subscribe(std::function<void()> onChange) override { first_ = std::move(onChange); }
    // A listener for as long as this lives.
    void addListener(std::function<void()> onChange) { listeners_.push_back(std::move(onChange)); }

  private:
    platform::PortEnumerator& source_;
    std::function<void()> first_;
    std::vector<std::function<void()>> listeners_;
};

}  // namespace shell
