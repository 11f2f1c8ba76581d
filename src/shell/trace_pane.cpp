#include "shell/trace_pane.h"

#include <QAbstractTextDocumentLayout>
#include <QList>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace shell {

namespace {

// Block user states, telling what kind of break follows a block. Qt gives -1 to a block it
// creates on its own, as for a line break the operator types or pastes.
constexpr int kFreshBlock = -1;
constexpr int kRealBreak = 0;
constexpr int kHiddenBreak = 1;

// A block is split once it lays out to one line more than this: its last line is still
// growing, the ones before it are final.
constexpr int kLinesPerBlock = 7;
// Until the pane has been shown it has no wrap width; blocks are then cut by length.
constexpr int kMaxUnwrappedBlockChars = 256;
// Qt lays out the blocks of a pane never shown this wide, for want of a width.
constexpr qreal kUnwrappedLineWidth = 1e6;

bool followedByHiddenBreak(const QTextBlock& block) {
    return block.userState() == kHiddenBreak;
}

// Where a block of unknown wrap width is cut: at a token start (right after a blank), or
// hard at the length limit for a token longer than that.
void lengthCuts(const QString& text, QList<int>& cuts) {
    qsizetype start = 0;
    while (text.size() - start > kMaxUnwrappedBlockChars) {
        qsizetype cut = start + kMaxUnwrappedBlockChars;
        while (cut > start && !(text[cut - 1].isSpace() && !text[cut].isSpace())) --cut;
        if (cut == start) {
            cut = start + kMaxUnwrappedBlockChars;
            if (text[cut - 1].isHighSurrogate()) --cut;
        }
        cuts.append(int(cut));
        start = cut;
    }
}

void insertHiddenBreak(QTextCursor& cursor) {
    const int following = cursor.block().userState();
    cursor.insertBlock();
    cursor.block().previous().setUserState(kHiddenBreak);
    cursor.block().setUserState(following);
}

// Where the next line break is: '\n', '\r\n', '\r' or a paragraph separator, as Qt reads them.
qsizetype lineEnd(const QString& text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator) {
            return i;
        }
    }
    return text.size();
}

}  // namespace

TracePane::TracePane(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A scroll bar that comes and goes would change the wrap width the blocks were cut for.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &TracePane::repairOperatorBreaks);
}

void TracePane::appendAtEnd(const QString& text) {
    if (text.isEmpty()) return;
    QScrollBar* vbar = verticalScrollBar();
    const bool follow = vbar->value() >= vbar->maximum();
    const int vvalue = vbar->value();
    const int hvalue = horizontalScrollBar()->value();

    // A caret or selection end sitting at the very end would be carried along by the insert.
    const QTextCursor caret = textCursor();
    const int end = document()->characterCount() - 1;
    const bool anchorAtEnd = caret.anchor() == end;
    const bool positionAtEnd = caret.position() == end;
    QTextCursor oldEnd;
    if (anchorAtEnd || positionAtEnd) {
        oldEnd = QTextCursor(document());
        oldEnd.setPosition(end);
        oldEnd.setKeepPositionOnInsert(true);
    }

    appending_ = true;
    insertAtEnd(text);
    appending_ = false;

    if (!oldEnd.isNull()) {
        QTextCursor restored = textCursor();
        const int anchor = anchorAtEnd ? oldEnd.position() : restored.anchor();
        const int position = positionAtEnd ? oldEnd.position() : restored.position();
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
        vbar->setValue(vvalue);
        horizontalScrollBar()->setValue(hvalue);
    }
    if (follow) scrollToEnd();
}

// Scrolling a viewport that paints makes Qt lay out every block it scrolls past, to move the
// picture by their height, and those layouts stay for good; a repaint of the whole viewport
// costs less than that memory.
void TracePane::scrollToEnd() {
    QScrollBar* vbar = verticalScrollBar();
    if (!viewport()->updatesEnabled()) {
        vbar->setValue(vbar->maximum());
        return;
    }
    viewport()->setUpdatesEnabled(false);
    vbar->setValue(vbar->maximum());
    viewport()->setUpdatesEnabled(true);
}

void TracePane::appendLine(const QString& line) {
    if (ending() == Ending::Text) {
        appendAtEnd(QLatin1Char('\n') + line);
    } else {
        appendAtEnd(line + QLatin1Char('\n'));
    }
}

void TracePane::clearText() {
    clear();
}

QString TracePane::text() const {
    return trueText(0, document()->characterCount() - 1);
}

QMimeData* TracePane::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(trueText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

TracePane::Ending TracePane::ending() const {
    const QTextDocument* doc = document();
    QTextBlock block = doc->lastBlock();
    while (block.length() <= 1) {
        const QTextBlock previous = block.previous();
        if (!previous.isValid()) return Ending::Empty;
        if (!followedByHiddenBreak(previous)) return Ending::LineBreak;
        block = previous;
    }
    const QChar last = doc->characterAt(block.position() + block.length() - 2);
    return last == QChar::LineSeparator ? Ending::LineBreak : Ending::Text;
}

QString TracePane::trueText(int from, int to) const {
    QString out;
    out.reserve(qMax(0, to - from));
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const int start = block.position();
        const QString text = block.text();
        const int lo = qMax(from - start, 0);
        const int hi = qMin(to - start, int(text.size()));
        if (hi > lo) out += QStringView(text).sliced(lo, hi - lo);
        const int breakPosition = start + block.length() - 1;
        if (breakPosition >= from && breakPosition < to && !followedByHiddenBreak(block)) {
            out += QLatin1Char('\n');
        }
    }
    // A soft line break the operator typed (Shift+Enter) is a line break too.
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return out;
}

// The text goes in with its hidden breaks in one edit, the cuts worked out beforehand on a
// layout of its own: a block's layout keeps the room it once needed, so a block must never
// be laid out holding a whole append.
void TracePane::insertAtEnd(const QString& text) {
    QTextBlock tail = document()->lastBlock();
    if (tail.userState() == kFreshBlock) tail.setUserState(kRealBreak);
    const qreal width = wrapWidth(tail);
    QTextCursor cursor(document());
    // Moved outside an edit, a cursor works out its x, which shapes the whole block and keeps
    // the result there for good.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    QList<std::pair<QTextBlock, int>> lineCounts;
    bool reshaped = false;
    for (qsizetype from = 0;;) {
        const qsizetype end = lineEnd(text, from);
        reshaped |=
            insertLine(cursor, QStringView(text).sliced(from, end - from), width, lineCounts);
        if (end == text.size()) break;
        const bool crlf = text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
                          text[end + 1] == QLatin1Char('\n');
        from = end + (crlf ? 2 : 1);
        cursor.insertBlock();
        cursor.block().setUserState(kRealBreak);
        reshaped = true;
    }
    // Qt takes a block it has not laid out yet for one line, and lays out only what is seen:
    // without their true counts, the scroll range would shift as the operator scrolls through
    // the new blocks. Qt reads the counts when the block count changes; otherwise it lays out
    // the one block changed itself, and a count set here would hide the change from it.
    if (reshaped) {
        for (auto& [block, count] : lineCounts) block.setLineCount(count);
    }
    cursor.endEditBlock();
}

// Appends a piece without line breaks to the cursor's block (the last one), cutting it where
// it grows too long. Returns whether it cut.
bool TracePane::insertLine(QTextCursor& cursor, QStringView piece, qreal width,
                           QList<std::pair<QTextBlock, int>>& lineCounts) {
    QTextBlock block = cursor.block();
    const int start = block.position();
    const QString text = block.text() + piece.toString();
    QList<int> cuts;
    int lastLines = 1;
    if (width > 0) {
        lastLines = wrapCuts(text, width, cuts);
    } else {
        lengthCuts(text, cuts);
    }
    // Text and breaks go in in order, so Qt stores them as runs it can extend.
    qsizetype done = block.length() - 1;
    for (const int cut : cuts) {
        if (cut < done) {
            // Only the first cut can fall in the text the block already had.
            QTextCursor inside(document());
            inside.setPosition(start + cut);
            insertHiddenBreak(inside);
            continue;
        }
        cursor.insertText(text.sliced(done, cut - done));
        insertHiddenBreak(cursor);
        done = cut;
    }
    cursor.insertText(text.sliced(done));
    if (width > 0) {
        for (qsizetype i = 0; i < cuts.size(); ++i, block = block.next()) {
            lineCounts.append({block, kLinesPerBlock});
        }
        lineCounts.append({block, lastLines});
    }
    return !cuts.isEmpty();
}

// The width the pane wraps lines at, read off the last block's own layout; 0 while it has
// none (never shown, or not wrapping).
qreal TracePane::wrapWidth(const QTextBlock& tail) const {
    if (lineWrapMode() == QPlainTextEdit::NoWrap) return 0;
    document()->documentLayout()->blockBoundingRect(tail);
    const QTextLine line = tail.layout()->lineAt(0);
    return line.isValid() && line.width() < kUnwrappedLineWidth ? line.width() : 0;
}

// Lays the text out as the pane does and cuts it at the start of lines 8, 15, 22 ..., so each
// block but the last holds kLinesPerBlock lines; returns the lines left after the last cut.
int TracePane::wrapCuts(const QString& text, qreal width, QList<int>& cuts) const {
    QTextLayout layout(text, document()->defaultFont());
    layout.setTextOption(document()->defaultTextOption());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines > 0 && lines % kLinesPerBlock == 0) cuts.append(line.textStart());
        ++lines;
    }
    layout.endLayout();
    return lines - kLinesPerBlock * int(cuts.size());
}

// When a block is split, Qt leaves its state with the first part and gives the new last part
// -1; but the break that followed the block now follows the last part, and the new breaks in
// between are the operator's own, so real.
void TracePane::repairOperatorBreaks(int position, int /*charsRemoved*/, int charsAdded) {
    if (appending_) return;
    QTextBlock first = document()->findBlock(position);
    QTextBlock last = document()->findBlock(position + charsAdded);
    if (!first.isValid() || !last.isValid() || first == last) return;
    if (last.userState() != kFreshBlock) return;
    last.setUserState(first.userState());
    for (QTextBlock block = first; block != last; block = block.next()) {
        block.setUserState(kRealBreak);
    }
}

}  // namespace shell
