#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <utility>

class QMimeData;
class QTextBlock;
class QTextCursor;

namespace shell {

// A trace log fed at its very end, possibly for tens of MB without a line break.
// Qt lays out a paragraph as a whole on every change, so the pane keeps its text in short
// blocks joined by hidden breaks; only the tail is laid out on an append. The hidden breaks
// sit on soft-wrap points, so the pane looks like one paragraph; text() and copy leave them out.
class TracePane : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TracePane(QWidget* parent = nullptr);

    // Appends at the very end, leaving the operator's caret and selection where they are.
    // '\n' in text is a real line break.
    void appendAtEnd(const QString& text);
    // Puts line on a line of its own: after the text if that ends with a line break,
    // else after a new one.
    void appendLine(const QString& line);
    void clearText();
    // The text as appended: hidden breaks left out, real line breaks as '\n'.
    QString text() const;

  protected:
    QMimeData* createMimeDataFromSelection() const override;

  private:
    enum class Ending { Empty, LineBreak, Text };

    Ending ending() const;
    QString trueText(int from, int to) const;
    void insertAtEnd(const QString& text);
    bool insertLine(QTextCursor& cursor, QStringView piece, qreal width,
                    QList<std::pair<QTextBlock, int>>& lineCounts);
    qreal wrapWidth(const QTextBlock& tail) const;
    int wrapCuts(const QString& text, qreal width, QList<int>& cuts) const;
    void scrollToEnd();
    void repairOperatorBreaks(int position, int charsRemoved, int charsAdded);

    bool appending_ = false;
};

}  // namespace shell
