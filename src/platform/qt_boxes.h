// Message boxes over QMessageBox.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>

#include "platform/boxes.h"

namespace platform {

class QtBoxes : public QObject, public Boxes {
    Q_OBJECT
  public:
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
};

}  // namespace platform
