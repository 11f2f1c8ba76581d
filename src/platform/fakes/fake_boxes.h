// Boxes that never block: each one is recorded, and an optional hook runs "while the box is
// up" (on the calling thread), standing for what the operator does before pressing OK.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/boxes.h"

namespace platform::fakes {

enum class BoxKind { Notice, Simple, Owned, Error };

struct ShownBox {
    BoxKind kind;
    QString text;
    QString reason;  // notice and simple boxes only
};

class FakeBoxes : public Boxes {
  public:
    void notice(const QString& text, const QString& reason) override {
        show({BoxKind::Notice, text, reason});
    }
    void simple(const QString& text, const QString& reason) override {
        show({BoxKind::Simple, text, reason});
    }
    void owned(const QString& text) override { show({BoxKind::Owned, text, {}}); }
    void error(const QString& text) override { show({BoxKind::Error, text, {}}); }

    std::vector<ShownBox> shown() const;
    QStringList texts(BoxKind kind) const;
    void clear();
    // Runs while a box is up; the box is already recorded when it runs.
    void whileShown(std::function<void(const ShownBox&)> hook);

  private:
    void show(const ShownBox& box);

    mutable std::mutex mutex_;
    std::vector<ShownBox> shown_;
    std::function<void(const ShownBox&)> hook_;
};

}  // namespace platform::fakes
