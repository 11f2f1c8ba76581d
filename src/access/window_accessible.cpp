#include "access/window_accessible.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace kxaccess {
namespace {

class WindowAccessible : public QAccessibleWidget {
  public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(shown().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = shown();
        if (index < 0 || index >= children.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        auto* widget = qobject_cast<QWidget*>(child->object());
        return widget ? static_cast<int>(shown().indexOf(widget)) : -1;
    }

  private:
    // The child widgets a screen reader should find: not the ones the window hides, nor
    // windows of their own (popups, notices).
    QList<QWidget*> shown() const {
        QList<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isWindow() && !child->isHidden()) children << child;
        }
        return children;
    }
};

class LinkAccessible : public QAccessibleWidget {
  public:
    LinkAccessible(QLabel* label, Link* link)
        : QAccessibleWidget(label, QAccessible::Link), link_(link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        if (t == QAccessible::Description) return link_->url();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        s.traversed = link_->visited();
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction()) link_->open();
    }

  private:
    Link* link_;
};

}  // namespace

QAccessibleInterface* windowOrLinkInterface(const QMetaObject& window, const QString& className,
                                            QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (className == QLatin1String(window.className())) return new WindowAccessible(widget);
    // Asked once per class of the object, most derived first: answer at the first.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* label = qobject_cast<QLabel*>(object);
    auto* link = dynamic_cast<Link*>(object);
    return label && link ? new LinkAccessible(label, link) : nullptr;
}

}  // namespace kxaccess
