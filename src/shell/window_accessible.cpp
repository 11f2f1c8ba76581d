/*
 * Gives Qt's accessibility layer its own interfaces for two widget classes, picked by class name
 * in a factory that returns null for other names. The window's child count, lookup and index all
 * come from one filter run afresh at each query, so they agree as controls are hidden or shown.
 */
#include "shell/window_accessible.h"

#include <QAccessibleWidget>

#include "shell/url_label.h"

namespace shell {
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

    // A child that the filter leaves out gets -1, in step with child(), which never returns it.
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
            // isHidden() tells of the child's own state, so hiding the whole window does not empty
            // the list, as isVisible() would.
            if (child && !child->isWindow() && !child->isHidden()) children << child;
        }
        return children;
    }
};

class LinkAccessible : public QAccessibleWidget {
  public:
    explicit LinkAccessible(UrlLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return label()->text();
        if (t == QAccessible::Description) return label()->url();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        s.traversed = label()->visited();
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction()) label()->open();
    }

  private:
    UrlLabel* label() const { return static_cast<UrlLabel*>(widget()); }
};

QAccessibleInterface* windowAndLinkFactory(const QString& className, QObject* object) {
    // These are meta-object names, namespace included: renaming or moving a class means changing
    // its string too.
    if (className == QLatin1String("shell::TForm1")) {
        auto* window = qobject_cast<QWidget*>(object);
        return window ? new WindowAccessible(window) : nullptr;
    }
    if (className == QLatin1String("shell::UrlLabel")) {
        auto* label = qobject_cast<UrlLabel*>(object);
        return label ? new LinkAccessible(label) : nullptr;
    }
    return nullptr;
}

}  // namespace

void exposeWindowAndLink() {
    // Qt caches the interface it makes for an object, so a widget queried before this call would
    // keep its default one.
    QAccessible::installFactory(windowAndLinkFactory);
}

}  // namespace shell
