#include "shell/window_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>
#include <algorithm>

namespace shell {

QString pickWindowFamily(const QStringList& preferred, const QString& platformFont,
                         const QStringList& installed,
                         const std::function<bool(const QString&)>& usable) {
    for (const QString& family : preferred) {
        if (usable(family)) return family;
    }
    if (usable(platformFont)) return platformFont;
    for (const QString& family : installed) {
        if (usable(family)) return family;
    }
    return platformFont;
}

bool drawsLatinText(const QString& family) {
    if (family.isEmpty() || !QFontDatabase::hasFamily(family)) return false;
    if (!QFontDatabase::isSmoothlyScalable(family)) return false;
    // A symbol font (Marlett, Wingdings) is scalable too, but writes no letters.
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin);
}

// The fonts Wine finds on a Linux system, and other common ones, before the rest: the first
// family in the database's order can be one that draws no text in a box (DejaVu Math TeX
// Gyre, in a Wine prefix as Wine makes it).
QStringList installedBestFirst() {
    QStringList families = {QStringLiteral("Segoe UI"),        QStringLiteral("Arial"),
                            QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                            QStringLiteral("Noto Sans"),       QStringLiteral("FreeSans")};
    const QStringList special = {QStringLiteral("Math"), QStringLiteral("Mono"),
                                 QStringLiteral("Symbol"), QStringLiteral("Emoji")};
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        if (std::none_of(special.begin(), special.end(),
                         [&](const QString& word) { return family.contains(word); }))
            families << family;
    }
    return families;
}

void useDrawableFont(QWidget& window) {
    const QString bitmapFont = QStringLiteral("MS Sans Serif");
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets << &window;
    QString family;
    for (QWidget* widget : widgets) {
        if (!widget->testAttribute(Qt::WA_SetFont) || widget->font().family() != bitmapFont)
            continue;
        if (family.isEmpty()) {
            family =
                pickWindowFamily({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma")},
                                 QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                                 installedBestFirst(), drawsLatinText);
        }
        QFont font = widget->font();
        font.setFamilies({family});
        widget->setFont(font);
    }
}

}  // namespace shell
