// An output that takes whole lines: each line goes out in one write and is not buffered, so a
// reader (a pipe, a CI log) sees it at once and a killed run leaves no half line.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace runner {

class LineOutput {
  public:
    virtual ~LineOutput() = default;
    // `line` without its line break.
    virtual void writeLine(const QString& line) = 0;
    // The same for a line already in UTF-8.
    virtual void writeUtf8Line(const QByteArray& line) { writeLine(QString::fromUtf8(line)); }
};

// A file descriptor's lines (standard output, standard error, a file opened for the report).
class FdLineOutput : public LineOutput {
  public:
    explicit FdLineOutput(int fd) : fd_(fd) {}
    void writeLine(const QString& line) override;
    void writeUtf8Line(const QByteArray& line) override;

  private:
    void writeAll(const QByteArray& bytes);
    int fd_;
};

// Lines kept in memory (tests).
class StringLineOutput : public LineOutput {
  public:
    void writeLine(const QString& line) override { text += line + u'\n'; }
    QString text;
};

}  // namespace runner
