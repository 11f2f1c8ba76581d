// Message boxes over QMessageBox.
#pragma once

#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <utility>

#include "platform/boxes.h"

namespace platform {

// Notices run a loop of their own while the window stays usable, so a notice can go up while
// another is up, each one nesting its loop (and a few KB of stack) in the one before. Nothing
// may stack them without limit, however often the operator (or a tool clicking for them)
// repeats a failing action:
// - a notice whose text and reason are both already up is not shown again: the box that is up
//   is raised, the reason still goes to standard error, and the call returns at once; the same
//   text for another reason is another box, so that no box up ever names an older reason than
//   the failure the operator just caused;
// - at most kMostNestedNotices notices are up at once; a further one is only written to
//   standard error.
// Either way the caller goes on as after the operator's OK.
class QtBoxes : public QObject, public Boxes {
    Q_OBJECT
  public:
    static constexpr int kMostNestedNotices = 16;

    // `title` captions the simple and error boxes. Construct on the UI thread.
    explicit QtBoxes(QString title);
    ~QtBoxes() override;

    // The window that owns owned() boxes.
    void setOwner(QWidget* owner) { owner_ = owner; }
    // From now on notice() answers at once: the UI thread no longer runs the loop that would
    // show it, and a worker waiting for it must not keep the process from ending.
    void shutDown();

    void notice(const QString& text, const QString& reason) override;
    void simple(const QString& text, const QString& reason) override;
    void owned(const QString& text) override;
    void error(const QString& text) override;

  private:
    void showNotice(const QString& text, const QString& reason);

    QString title_;
    QPointer<QWidget> owner_;
    std::atomic<bool> shutDown_{false};
    // UI thread only: the notices up, by text and reason, and how many notice loops are
    // running.
    QHash<std::pair<QString, QString>, QPointer<QMessageBox>> noticesUp_;
    int noticeLoops_ = 0;
};

}  // namespace platform
