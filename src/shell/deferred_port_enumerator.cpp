#include "shell/deferred_port_enumerator.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace shell {

namespace {

// Calls `then` from the event loop after the first paint `window` gets, then goes.
class FirstPaint : public QObject {
  public:
    FirstPaint(QWidget& window, std::function<void()> then)
        : QObject(&window), then_(std::move(then)) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !fired_) {
            fired_ = true;
            watched->removeEventFilter(this);
            // Queued: the frame this paint belongs to is finished and flushed first.
            QTimer::singleShot(0, this, [this] {
                const auto then = std::move(then_);
                deleteLater();
                then();
            });
        }
        return false;
    }

  private:
    std::function<void()> then_;
    bool fired_ = false;
};

}  // namespace

DeferredPortEnumerator::DeferredPortEnumerator(Make make) : make_(std::move(make)) {}

DeferredPortEnumerator::~DeferredPortEnumerator() {
    delete watch_.data();
    if (real_) real_->subscribe({});
}

void DeferredPortEnumerator::startAfterFirstPaint(QWidget& window) {
    if (started() || watch_) return;
    watch_ = new FirstPaint(window, [this] { start(); });
}

void DeferredPortEnumerator::start() {
    if (started()) return;
    real_ = make_();
    real_->subscribe([this] {
        if (onChange_) onChange_();
    });
    if (onChange_ && !real_->ports().empty()) onChange_();
}

std::vector<platform::DetectedPort> DeferredPortEnumerator::ports() const {
    return real_ ? real_->ports() : std::vector<platform::DetectedPort>{};
}

void DeferredPortEnumerator::subscribe(std::function<void()> onChange) {
    onChange_ = std::move(onChange);
}

}  // namespace shell
