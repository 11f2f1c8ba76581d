// A program's main window and its links as screen readers find them.
//
// Qt exposes a top-level QWidget as a "filler" (the role of a plain container) and lists
// every child widget, hidden ones too: Orca then finds no frame to name the window by, and
// the controls the window keeps hidden show up in its object navigation. The window here is a
// frame and lists only the children it shows.
//
// A label that opens an address is a plain label to Qt: here, if it is a `Link` too, it is a
// link, named by its caption, described by its address, with an action that opens it as a
// click does.
#pragma once

#include <QAccessible>
#include <QString>

namespace kxaccess {

// What a label that opens an address tells a screen reader, and how it is opened.
class Link {
  public:
    virtual QString url() const = 0;
    // Whether an open succeeded.
    virtual bool visited() const = 0;
    // Opens the address, as a click does.
    virtual void open() = 0;

  protected:
    Link() = default;
    ~Link() = default;
    Link(const Link&) = default;
    Link& operator=(const Link&) = default;
};

// The interface for `object` when Qt's accessibility asks under `className`: a frame for a
// window of class `window`, a link for a QLabel that is a Link; nullptr for everything else.
QAccessibleInterface* windowOrLinkInterface(const QMetaObject& window, const QString& className,
                                            QObject* object);

// From now on the process's windows of class `Window` and its QLabel widgets that are Links are
// exposed as above. Call on the UI thread before they are built; calling again for the same
// class changes nothing.
template <typename Window>
void exposeWindowAndLinks() {
    // One factory function per window class: Qt's factories are plain functions.
    QAccessible::installFactory([](const QString& className, QObject* object) {
        return windowOrLinkInterface(Window::staticMetaObject, className, object);
    });
}

}  // namespace kxaccess
