#include "access/status_announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace kxaccess {
namespace {

class StatusAnnouncementAccessible : public QAccessibleWidget {
  public:
    explicit StatusAnnouncementAccessible(StatusAnnouncement* announcement)
        : QAccessibleWidget(announcement, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<StatusAnnouncement*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* announcementFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("kxaccess::StatusAnnouncement")) return nullptr;
    auto* announcement = qobject_cast<StatusAnnouncement*>(object);
    return announcement ? new StatusAnnouncementAccessible(announcement) : nullptr;
}

}  // namespace

StatusAnnouncement::StatusAnnouncement(QStatusBar& bar, const QString& text)
    : QWidget(&bar), label_(new QLabel(text, this)) {
    setObjectName(QStringLiteral("StatusAnnouncement"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    label_->setObjectName(QStringLiteral("StatusAnnouncementText"));
    // Zero-sized: the status bar itself draws the text where the operator reads it.
    label_->setGeometry(0, 0, 0, 0);
    setGeometry(0, 0, 0, 0);
    hide();
}

QString StatusAnnouncement::text() const {
    return label_->text();
}

StatusAnnouncer::StatusAnnouncer(QStatusBar& bar) : QObject(&bar), bar_(bar) {}

void StatusAnnouncer::show(const QString& text) {
    if (holds_ == 0) {
        display(text);
        return;
    }
    held_ = text;
    if (holding_) return;
    holding_ = true;
    QTimer::singleShot(0, this, &StatusAnnouncer::showHeld);
}

void StatusAnnouncer::showNow(const QString& text) {
    holding_ = false;
    display(text);
    bar_.repaint();
}

void StatusAnnouncer::showHeld() {
    if (!holding_) return;
    holding_ = false;
    display(held_);
}

void StatusAnnouncer::display(const QString& text) {
    if (bar_.currentMessage() == text) return;
    bar_.showMessage(text);
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, &StatusAnnouncer::announcePending);
}

void StatusAnnouncer::announcePending() {
    pending_ = false;
    // Said again when it is what was said last: a second "Open Failed!" is a second failure.
    const QString text = bar_.currentMessage();
    if (text.isEmpty()) return;
    auto* next = new StatusAnnouncement(bar_, text);
    next->show();  // Qt tells the readers it is showing
    if (last_) last_->deleteLater();
    last_ = next;
    emit announced(text);
}

StatusHold::StatusHold(StatusAnnouncer& announcer) : announcer_(announcer) {
    ++announcer_.holds_;
}

StatusHold::~StatusHold() {
    if (--announcer_.holds_ == 0) announcer_.showHeld();
}

void exposeStatusAnnouncements() {
    QAccessible::installFactory(announcementFactory);
}

}  // namespace kxaccess
