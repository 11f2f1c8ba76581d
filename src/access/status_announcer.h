// The status line, and how its changes reach a screen reader.
//
// Screen readers speak what happens at the focus; a status bar's new text is not at the focus,
// and Orca ignores its name changes (Qt 6.4's bridge sends a name change without the new name,
// and Orca presents name changes of the focused object only). What Orca does speak unasked is
// a notification that shows: on AT-SPI "object:state-changed:showing" of an object with the
// notification role it says the notification's text, and inside a status bar it leaves out
// the word "notification". Qt 6.4 has no announcement event (QAccessibleAnnouncementEvent
// came later), so each new status text is shown through such an object: a zero-sized child of
// the status bar, role Notification, named by the text, with a label child carrying the text
// for readers that speak a notification's labels (Orca 43). Each announcement is a new object,
// which Qt reports as showing when it is shown: a reader's cache of the last one's name (Qt
// 6.4's name changes do not carry the name) cannot make it repeat an old text.
//
// A send writes "Sending Data..." and "System has Sended 1 Bytes" for every byte; the operator
// sees only the last text of a click, so a screen reader hears only that: the announcement
// waits for the event loop and says the latest text once.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QStatusBar;

namespace kxaccess {

// One announcement, the object a screen reader hears a status from. Made hidden; showing it
// announces it. Draws nothing and takes no input.
class StatusAnnouncement : public QWidget {
    Q_OBJECT
  public:
    StatusAnnouncement(QStatusBar& bar, const QString& text);
    QString text() const;

  private:
    QLabel* label_;
};

class StatusAnnouncer : public QObject {
    Q_OBJECT
  public:
    // Lives as the bar's child. UI thread.
    explicit StatusAnnouncer(QStatusBar& bar);

    // Shows `text` on the status line unless it shows it already, and has it announced when
    // the event loop next runs. While held (see StatusHold), only the last text is shown.
    void show(const QString& text);
    // Shows `text` and paints the line before returning, held or not: for a text the UI
    // thread is about to wait under. A hold shows it until a later text comes.
    void showNow(const QString& text);

    // The last announcement, null before the first.
    StatusAnnouncement* lastAnnouncement() const { return last_; }

  signals:
    // After each announcement, with its text.
    void announced(const QString& text);

  private:
    friend class StatusHold;
    void display(const QString& text);
    void showHeld();
    void announcePending();

    QStatusBar& bar_;
    QPointer<StatusAnnouncement> last_;
    bool pending_ = false;
    int holds_ = 0;
    QString held_;
    bool holding_ = false;  // held_ waits to be shown
};

// While alive, the status line shows only the last text it is given, when the hold ends:
// a click that sends byte by byte says "Sending Data..." and "System has Sended 1 Bytes" for
// each byte, which nobody sees (the window does not paint meanwhile) and assistive tools would
// each hear of as a change. Should the event loop run meanwhile (a notice's), the line shows
// the latest text then, as the operator is looking at it.
class StatusHold {
  public:
    explicit StatusHold(StatusAnnouncer& announcer);
    ~StatusHold();
    StatusHold(const StatusHold&) = delete;
    StatusHold& operator=(const StatusHold&) = delete;

  private:
    StatusAnnouncer& announcer_;
};

// From now on StatusAnnouncement objects are exposed as notifications. Call on the UI thread
// before any is made; calling again changes nothing.
void exposeStatusAnnouncements();

}  // namespace kxaccess
