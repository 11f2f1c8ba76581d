#include "platform/text_encoding.h"

#include <QTextBoundaryFinder>

namespace platform {

std::size_t shownPosition(const QString& text, qsizetype unit) {
    // The characters that start at or before `unit`: the last of them holds it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t position = 0;
    for (qsizetype start = 0; start >= 0 && start <= unit && start < text.size();
         start = finder.toNextBoundary()) {
        ++position;
    }
    return position;
}

}  // namespace platform
