// The application object: an exception that escapes an event handler ends that handler,
// is shown in the error box, and the loop goes on.
#pragma once

#include <QApplication>
#include <functional>

#include "platform/boxes.h"

namespace shell {

// Runs `deliver`; an exception it throws is shown in the error box and swallowed. Answers
// what `deliver` answered, or true when it threw (the event counts as handled).
bool deliverGuarded(const std::function<bool()>& deliver, platform::Boxes& boxes);

class GuardedApplication : public QApplication {
  public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    void setBoxes(platform::Boxes* boxes) { boxes_ = boxes; }
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    platform::Boxes* boxes_ = nullptr;
};

}  // namespace shell
