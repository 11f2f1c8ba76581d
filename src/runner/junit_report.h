// The run as JUnit XML, for CI: a `testsuite` per station, a `testcase` per `test` block (the
// checks outside any test block make a case named after the script), a `failure` per wrong,
// short, late or extra reply (with what was expected, what came and when), an `error` for a
// station that could not run. The file is replaced whole after every test case and at the
// station's end (written aside, then renamed over it), so that at any moment it is a valid
// report of what has run.
#pragma once

#include <QString>
#include <vector>

#include "runner/report_writer.h"

namespace runner {

class JUnitReport : public ReportWriter {
  public:
    explicit JUnitReport(QString path) : path_(std::move(path)) {}
    void write(const RunEvent& event) override;
    void finish() override;

    // Why the file could not be written the last time, or empty.
    const QString& failure() const { return failure_; }
    // The document as it stands.
    QByteArray document() const;

  private:
    struct Problem {
        QString type;  // the verdict, or the notice of an error
        QString message;
        QString body;
    };
    struct Case {
        QString name;
        std::int64_t startUs = 0;
        std::int64_t endUs = 0;
        std::vector<Problem> failures;
        std::vector<Problem> errors;
        bool open = true;
    };
    struct Suite {
        QString station;
        QString port;
        QString script;
        std::int64_t startUs = 0;
        std::int64_t endUs = 0;
        std::vector<Case> cases;
    };
    Suite& suiteOf(const RunEvent& event);
    Case& openCase(Suite& suite, const RunEvent& event);
    void save();

    QString path_;
    std::vector<Suite> suites_;
    QString failure_;
};

}  // namespace runner
