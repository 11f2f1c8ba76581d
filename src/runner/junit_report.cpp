#include "runner/junit_report.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <QXmlStreamWriter>

#include "runner/human_report.h"

namespace runner {

namespace {

// XML 1.0 has no place for most control characters, not even escaped: a reason that holds
// one (a device's own words) keeps a stand-in instead.
QString xmlSafe(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            c = QChar(0xFFFD);
    }
    return out;
}

QString seconds(std::int64_t us) {
    return QString::number(static_cast<double>(std::max<std::int64_t>(us, 0)) / 1e6, 'f', 3);
}

}  // namespace

JUnitReport::Suite& JUnitReport::suiteOf(const RunEvent& e) {
    for (Suite& s : suites_) {
        if (s.station == e.station) return s;
    }
    suites_.push_back({e.station, e.port, QString(), e.wallUs, e.wallUs, {}});
    return suites_.back();
}

JUnitReport::Case& JUnitReport::openCase(Suite& suite, const RunEvent& e) {
    if (!suite.cases.empty() && suite.cases.back().open) return suite.cases.back();
    // Checks outside any test block: a case of the script's name.
    const QString name =
        suite.script.isEmpty() ? QStringLiteral("script") : QFileInfo(suite.script).fileName();
    suite.cases.push_back({name, e.wallUs, e.wallUs, {}, {}, true});
    return suite.cases.back();
}

void JUnitReport::write(const RunEvent& e) {
    Suite& suite = suiteOf(e);
    suite.endUs = e.wallUs;
    switch (e.kind) {
        case RunEvent::Kind::Started:
            suite.script = e.label;
            suite.startUs = e.wallUs;
            break;
        case RunEvent::Kind::TestStarted:
            if (!suite.cases.empty()) suite.cases.back().open = false;
            suite.cases.push_back({e.label, e.wallUs, e.wallUs, {}, {}, true});
            break;
        case RunEvent::Kind::Checked: {
            Case& c = openCase(suite, e);
            c.endUs = e.wallUs;
            if (isPass(e)) break;
            QString body = QStringLiteral("line %1: %2 %3\nexpected: %4\ngot: %5\nms: %6")
                               .arg(e.line)
                               .arg(e.label, hexBytes(e.frame),
                                    e.nothing ? QStringLiteral("nothing") : patternText(e.expected),
                                    e.bytes.empty() ? QStringLiteral("nothing") : hexBytes(e.bytes))
                               .arg(e.ms ? QString::number(*e.ms, 'f', 1) : QStringLiteral("-"));
            c.failures.push_back({QLatin1String(verdictName(e.verdict)), verdictText(e), body});
            break;
        }
        case RunEvent::Kind::Failed: {
            Case& c = openCase(suite, e);
            c.endUs = e.wallUs;
            c.errors.push_back(
                {e.label, e.label + QStringLiteral(" ") + e.detail,
                 e.line > 0 ? QStringLiteral("line %1: %2").arg(e.line).arg(e.detail) : e.detail});
            save();
            break;
        }
        case RunEvent::Kind::TestEnded:
            if (!suite.cases.empty()) {
                suite.cases.back().open = false;
                suite.cases.back().endUs = e.wallUs;
            }
            save();
            break;
        case RunEvent::Kind::Finished:
            for (Case& c : suite.cases) c.open = false;
            save();
            break;
        case RunEvent::Kind::Opened:
        case RunEvent::Kind::Sent:
        case RunEvent::Kind::Received:
            break;
    }
}

void JUnitReport::finish() {
    save();
}

QByteArray JUnitReport::document() const {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    std::int64_t tests = 0;
    std::int64_t failures = 0;
    std::int64_t errors = 0;
    for (const Suite& s : suites_) {
        for (const Case& c : s.cases) {
            ++tests;
            if (!c.errors.empty())
                ++errors;
            else if (!c.failures.empty())
                ++failures;
        }
    }
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("kx620m-run"));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    xml.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    for (const Suite& s : suites_) {
        std::int64_t sFailures = 0;
        std::int64_t sErrors = 0;
        for (const Case& c : s.cases) {
            if (!c.errors.empty())
                ++sErrors;
            else if (!c.failures.empty())
                ++sFailures;
        }
        const QString name = xmlSafe(stationTag(s.station, s.port).mid(1).chopped(1));
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeAttribute(QStringLiteral("tests"), QString::number(s.cases.size()));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(sFailures));
        xml.writeAttribute(QStringLiteral("errors"), QString::number(sErrors));
        xml.writeAttribute(QStringLiteral("time"), seconds(s.endUs - s.startUs));
        xml.writeAttribute(
            QStringLiteral("timestamp"),
            QDateTime::fromMSecsSinceEpoch(s.startUs / 1000, Qt::UTC).toString(Qt::ISODate));
        xml.writeStartElement(QStringLiteral("properties"));
        for (const auto& [key, value] : {std::pair{QStringLiteral("port"), s.port},
                                         std::pair{QStringLiteral("script"), s.script}}) {
            xml.writeStartElement(QStringLiteral("property"));
            xml.writeAttribute(QStringLiteral("name"), key);
            xml.writeAttribute(QStringLiteral("value"), xmlSafe(value));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        for (const Case& c : s.cases) {
            xml.writeStartElement(QStringLiteral("testcase"));
            xml.writeAttribute(QStringLiteral("name"), xmlSafe(c.name));
            xml.writeAttribute(QStringLiteral("classname"), name);
            xml.writeAttribute(QStringLiteral("time"), seconds(c.endUs - c.startUs));
            for (const auto& [tag, list] : {std::pair{QStringLiteral("error"), &c.errors},
                                            std::pair{QStringLiteral("failure"), &c.failures}}) {
                for (const Problem& p : *list) {
                    xml.writeStartElement(tag);
                    xml.writeAttribute(QStringLiteral("type"), xmlSafe(p.type));
                    xml.writeAttribute(QStringLiteral("message"), xmlSafe(p.message));
                    xml.writeCharacters(xmlSafe(p.body));
                    xml.writeEndElement();
                }
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

void JUnitReport::save() {
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        failure_ = path_ + QStringLiteral(": ") + file.errorString();
        return;
    }
    file.write(document());
    if (!file.commit()) {
        failure_ = path_ + QStringLiteral(": ") + file.errorString();
        return;
    }
    failure_.clear();
}

}  // namespace runner
