#include "platform/stderr_boxes.h"

#include <cstdio>

#include "platform/shown_text.h"

namespace platform {
namespace {

QLatin1String kindWord(StderrBoxes::Kind kind) {
    switch (kind) {
        case StderrBoxes::Kind::Notice:
            return QLatin1String("notice");
        case StderrBoxes::Kind::Simple:
        case StderrBoxes::Kind::Owned:
            return QLatin1String("message");
        case StderrBoxes::Kind::Error:
            return QLatin1String("error");
    }
    return QLatin1String("message");
}

}  // namespace

StderrBoxes::StderrBoxes(QString program, Sink sink, bool toStandardError)
    : program_(std::move(program)), sink_(std::move(sink)), toStandardError_(toStandardError) {}

QString StderrBoxes::lineOf(const QString& program, const Shown& shown) {
    QString line = shownText(program) + QLatin1String(": ") + kindWord(shown.kind) +
                   QLatin1String(": ") + shownText(shown.text);
    if (!shown.reason.isEmpty()) line += QStringLiteral(" — ") + shownText(shown.reason);
    return line;
}

void StderrBoxes::show(const Shown& shown) {
    // One write per line, so that lines from several threads never interleave.
    if (toStandardError_) {
        const QByteArray line = (lineOf(program_, shown) + QLatin1Char('\n')).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
    if (sink_) sink_(shown);
}

void StderrBoxes::notice(const QString& text, const QString& reason) {
    show({Kind::Notice, text, reason});
}
void StderrBoxes::simple(const QString& text, const QString& reason) {
    show({Kind::Simple, text, reason});
}
void StderrBoxes::owned(const QString& text) {
    show({Kind::Owned, text, {}});
}
void StderrBoxes::error(const QString& text) {
    show({Kind::Error, text, {}});
}

}  // namespace platform
