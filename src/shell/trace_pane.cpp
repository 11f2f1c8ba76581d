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
// creates itself, which happens only when the operator types or pastes a line break.
constexpr int kFreshBlock = -1;
constexpr int kRealBreak = 0;
constexpr int kHiddenBreak = 1;

// A block is split once it lays out to one line more than this: its last line is still
// growing, the ones before it are final.
constexpr int kLinesPerBlock = 7;
// Until the pane has been shown it has no wrap width; blocks are then cut by length.
constexpr int kMaxUnwrappedBlockChars = 256;
constexpr qreal kUnwrappedLineWidth = 1e6;

bool followedByHiddenBreak(const QTextBlock& block) {
    return block.userState() == kHiddenBreak;
}

// Where a block of unknown wrap width is cut: at a token start (right after a blank), or
// hard at the length limit for a token longer than that.
void appendLengthCuts(const QString& text, int blockPosition, QList<int>& cuts) {
    qsizetype start = 0;
    while (text.size() - start > kMaxUnwrappedBlockChars) {
        qsizetype cut = start + kMaxUnwrappedBlockChars;
        while (cut > start && !(text[cut - 1].isSpace() && !text[cut].isSpace())) --cut;
        if (cut == start) {
            cut = start + kMaxUnwrappedBlockChars;
            if (text[cut - 1].isHighSurrogate()) --cut;
        }
        cuts.append(blockPosition + int(cut));
        start = cut;
    }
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
    if (follow) vbar->setValue(vbar->maximum());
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

void TracePane::insertAtEnd(const QString& text) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const QTextBlock tail = cursor.block();
    cursor.insertText(text);
    rebalanceFrom(tail);
}

// Splits the blocks the append touched; the line breaks it brought start blocks Qt marks fresh.
void TracePane::rebalanceFrom(QTextBlock first) {
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    QList<int> cuts;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block.userState() == kFreshBlock) block.setUserState(kRealBreak);
        layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        const bool wrapped = lineWrapMode() != QPlainTextEdit::NoWrap && lines->lineCount() > 0 &&
                             lines->lineAt(0).width() < kUnwrappedLineWidth;
        if (wrapped) {
            for (int i = kLinesPerBlock; i < lines->lineCount(); i += kLinesPerBlock) {
                cuts.append(block.position() + lines->lineAt(i).textStart());
            }
        } else if (block.length() - 1 > kMaxUnwrappedBlockChars) {
            appendLengthCuts(block.text(), block.position(), cuts);
        }
    }
    if (cuts.isEmpty()) return;

    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // Backwards, so the positions ahead stay valid.
    for (auto it = cuts.crbegin(); it != cuts.crend(); ++it) {
        cursor.setPosition(*it);
        const int following = cursor.block().userState();
        cursor.insertBlock();
        cursor.block().previous().setUserState(kHiddenBreak);
        cursor.block().setUserState(following);
    }
    cursor.endEditBlock();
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
