// Boxes for a program without a window: each notice, simple, owned or error box becomes one
// line, on standard error and to a callback the program gives (a runner turns it into a line
// of its report), and the call returns at once. Nothing waits for an operator.
#pragma once

#include <QString>
#include <functional>

#include "platform/boxes.h"

namespace platform {

class StderrBoxes : public Boxes {
  public:
    enum class Kind { Notice, Simple, Owned, Error };
    // What a box would have shown. Texts as given: the line shows their control characters.
    struct Shown {
        Kind kind;
        QString text;
        QString reason;  // notice and simple boxes; empty for none
    };
    using Sink = std::function<void(const Shown&)>;

    // Lines start with "<program>: ". `sink` (may be empty) is called after the line is
    // written, on the thread that asked for the box: a notice may come from a worker thread.
    explicit StderrBoxes(QString program, Sink sink = {}, bool toStandardError = true);

    void notice(const QString& text, const QString& reason) override;
    void simple(const QString& text, const QString& reason) override;
    void owned(const QString& text) override;
    void error(const QString& text) override;

    // "<program>: notice: <text> — <reason>" (no dash without a reason), the texts' control
    // characters shown, not obeyed (shown_text.h). No line break at its end.
    static QString lineOf(const QString& program, const Shown& shown);

  private:
    void show(const Shown& shown);

    QString program_;
    Sink sink_;
    bool toStandardError_;
};

}  // namespace platform
