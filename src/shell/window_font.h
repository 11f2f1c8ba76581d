// The window's font, picked from what the system can draw.
//
// The layout asks for MS Sans Serif, the font of the program the window follows. On Windows that
// is a bitmap font, and Qt 6 draws no text of a bitmap font in a line edit or a combo box (the
// boxes stay blank). Its TrueType twin, Microsoft Sans Serif, is what Windows' own dialogs use in
// its place, and Tahoma where that is missing; a Wine prefix as Wine makes it has neither in its
// Fonts folder, and Qt draws only fonts whose files are there. So the window takes the first of
// those that the system has as a scalable font for Latin text, else the platform's own font for
// its user interface, else a common sans-serif font it has (Segoe UI, Arial, Liberation Sans,
// DejaVu Sans, ...), else any scalable Latin font but a mathematical, symbol or fixed-pitch one.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace shell {

// The first of `preferred` that `usable` accepts, else `platformFont` if it does, else the first
// of `installed` it accepts; `platformFont` when none is.
QString pickWindowFamily(const QStringList& preferred, const QString& platformFont,
                         const QStringList& installed,
                         const std::function<bool(const QString&)>& usable);

// Whether the font database has `family` as a smoothly scalable font that writes Latin.
bool drawsLatinText(const QString& family);

// Gives every widget of `window` that asks for MS Sans Serif the family picked above, keeping its
// size and style.
void useDrawableFont(QWidget& window);

}  // namespace shell
