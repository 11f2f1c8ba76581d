// What the operator does with a trace pane: the caret, selection, typing, the clipboard, the
// mouse, the context menu, and saving the log.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDrag>
#include <QFileInfo>
#include <QIcon>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include "trace/save_dialogs.h"
#include "trace/trace_export.h"
#include "trace/trace_pane.h"

namespace trace {

namespace {

// Selections up to this size are copied at once; larger ones are built in the background.
constexpr qint64 kCopyAtOnce = 4 << 20;
// Word and grapheme boundaries are looked for this far around a position.
constexpr qint64 kBoundaryWindow = 256;
constexpr int kDragScrollMs = 50;

// The editing actions' texts are Qt's own, so that they read as in any text box.
QString qtText(const char* text) {
    return QCoreApplication::translate("QWidgetTextControl", text);
}

QString withShortcut(const QString& text, QKeySequence::StandardKey key) {
    if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) ||
        !QGuiApplication::styleHints()->showShortcutsInContextMenus()) {
        return text;
    }
    const QKeySequence sequence(key);
    return sequence.isEmpty() ? text : text + u'\t' + sequence.toString(QKeySequence::NativeText);
}

QString copyTaskName() {
    return qtText("&Copy").remove(u'&');
}

}  // namespace

// --- caret and selection -------------------------------------------------------------------

void TracePane::setSelection(qint64 anchor, qint64 position) {
    const qint64 oldPosition = position_, oldAnchor = anchor_;
    anchor_ = std::clamp<qint64>(anchor, 0, text_.size());
    position_ = std::clamp<qint64>(position, 0, text_.size());
    caretMoved(oldPosition, oldAnchor);
}

void TracePane::caretMoved(qint64 oldPosition, qint64 oldAnchor) {
    if (oldPosition == position_ && oldAnchor == anchor_) return;
    restartBlink();
    viewport()->update();
    const bool selectionMoved = std::min(oldAnchor, oldPosition) != selectionStart() ||
                                std::max(oldAnchor, oldPosition) != selectionEnd();
    if (QAccessible::isActive()) {
        if (selectionMoved) {
            QAccessibleTextSelectionEvent event(this, static_cast<int>(selectionStart()),
                                                static_cast<int>(selectionEnd()));
            event.setCursorPosition(static_cast<int>(position_));
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextCursorEvent event(this, static_cast<int>(position_));
            QAccessible::updateAccessibility(&event);
        }
    }
    if (oldPosition != position_) emit cursorPositionChanged();
    if (selectionMoved) emit selectionChanged();
}

void TracePane::moveTo(qint64 position, bool keepAnchor) {
    const qint64 oldPosition = position_, oldAnchor = anchor_;
    position_ = std::clamp<qint64>(position, 0, text_.size());
    if (!keepAnchor) anchor_ = position_;
    ensureCursorVisible();
    caretMoved(oldPosition, oldAnchor);
}

void TracePane::restartBlink() {
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        blinkTimer_.start(flash / 2, this);
    } else {
        blinkTimer_.stop();
    }
}

qint64 TracePane::nextCursorPosition(qint64 pos) const {
    if (pos >= text_.size()) return text_.size();
    const QString around = text_.text(pos, pos + kBoundaryWindow);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, around);
    const qsizetype next = graphemes.toNextBoundary();
    return pos + (next > 0 ? next : 1);
}

qint64 TracePane::previousCursorPosition(qint64 pos) const {
    if (pos <= 0) return 0;
    const qint64 from = std::max<qint64>(0, pos - kBoundaryWindow);
    const QString around = text_.text(from, pos);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, around);
    graphemes.toEnd();
    const qsizetype previous = graphemes.toPreviousBoundary();
    return previous >= 0 ? from + previous : pos - 1;
}

// The start of the next word (forward) or of this or the previous word (backward), as
// Ctrl+Right and Ctrl+Left move.
qint64 TracePane::wordBoundary(qint64 pos, bool forward) const {
    const qint64 from = std::max<qint64>(0, pos - kBoundaryWindow);
    const qint64 to = std::min(text_.size(), pos + kBoundaryWindow);
    const QString around = text_.text(from, to);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, around);
    words.setPosition(static_cast<qsizetype>(pos - from));
    for (;;) {
        const qsizetype at = forward ? words.toNextBoundary() : words.toPreviousBoundary();
        if (at < 0) return forward ? to : from;
        if (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem) return from + at;
        if (forward && from + at == text_.size()) return text_.size();
        if (!forward && at == 0) return from;
    }
}

// Where End puts the caret: after the line's text, before the blank it wrapped after.
qint64 TracePane::lineEndForCaret(qint64 line) const {
    const qint64 start = index_.lineStart(line);
    const WrappedLine end = index_.lineEnd(start);
    if (end.hardBreak) return end.end - 1;
    if (end.end >= text_.size()) return text_.size();
    return end.end > start && text_.charAt(end.end - 1).isSpace() ? end.end - 1 : end.end;
}

// The caret `lines` lines up or down, as near as it gets to where up and down aim.
qint64 TracePane::verticalMove(qint64 lines) const {
    const qint64 from = lineOf(position_);
    const qint64 to = std::clamp<qint64>(from + lines, 0, lineCount() - 1);
    const auto describe = [&](qint64 line) {
        const qint64 start = index_.lineStart(line);
        return describeLine(line, start, index_.lineEnd(start).end);
    };
    const qreal x = stickyX_ >= 0 ? stickyX_ : xOf(describe(from), position_);
    if (to == from) return lines < 0 ? 0 : text_.size();
    return positionInLine(describe(to), x);
}

void TracePane::selectWordAt(qint64 pos) {
    const qint64 from = std::max<qint64>(0, pos - kBoundaryWindow);
    const QString around = text_.text(from, std::min(text_.size(), pos + kBoundaryWindow));
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, around);
    words.setPosition(static_cast<qsizetype>(pos - from));
    qsizetype start = words.isAtBoundary() ? words.position() : words.toPreviousBoundary();
    words.setPosition(static_cast<qsizetype>(pos - from));
    qsizetype end = words.toNextBoundary();
    if (start < 0) start = 0;
    if (end < 0) end = around.size();
    setSelection(from + start, from + end);
}

// A paragraph runs between line breaks, which only text pieces hold.
void TracePane::selectParagraphAt(qint64 pos) {
    qint64 start = 0, end = text_.size();
    for (int i = text_.pieceAt(pos); i >= 0; --i) {
        const Piece& p = text_.piece(i);
        if (text_.kindOf(p) != PieceKind::Text) continue;
        const char16_t* chars = text_.blockOf(p).chars() + p.begin;
        qint64 k = std::min(pos, text_.pieceEnd(i)) - p.start;
        while (k > 0 && chars[k - 1] != u'\n') --k;
        if (k > 0) {
            start = p.start + k;
            break;
        }
    }
    for (int i = std::max(text_.pieceAt(pos), 0); i < text_.pieceCount(); ++i) {
        const Piece& p = text_.piece(i);
        if (text_.kindOf(p) != PieceKind::Text) continue;
        const char16_t* chars = text_.blockOf(p).chars() + p.begin;
        const qint64 count = text_.pieceEnd(i) - p.start;
        qint64 k = std::max<qint64>(pos - p.start, 0);
        while (k < count && chars[k] != u'\n') ++k;
        if (k < count) {
            end = p.start + k;
            break;
        }
    }
    setSelection(start, end);
}

// --- editing -------------------------------------------------------------------------------

void TracePane::insertText(const QString& text) {
    const qint64 from = selectionStart();
    const qint64 oldPosition = position_, oldAnchor = anchor_;
    const qint64 inserted = replace(from, selectionEnd(), text);
    position_ = anchor_ = from + inserted;
    ensureCursorVisible();
    caretMoved(oldPosition, oldAnchor);
}

void TracePane::deleteSelectionOr(qint64 from, qint64 to) {
    if (hasSelection()) {
        insertText(QString());
        return;
    }
    if (from >= to) return;
    const qint64 oldPosition = position_, oldAnchor = anchor_;
    replace(from, to, QString());
    position_ = anchor_ = from;
    ensureCursorVisible();
    caretMoved(oldPosition, oldAnchor);
}

void TracePane::copy() {
    if (!hasSelection()) return;
    if (selectionEnd() - selectionStart() <= kCopyAtOnce) {
        QApplication::clipboard()->setText(selectedText());
        emit copyFinished();
        return;
    }
    startCopy(selectionStart(), selectionEnd());
}

void TracePane::cut() {
    if (!hasSelection()) return;
    // A large copy reads a snapshot taken before the cut, so the cut text survives it.
    copy();
    insertText(QString());
}

void TracePane::paste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data && data->hasText()) insertText(data->text());
}

void TracePane::selectAll() {
    setSelection(0, text_.size());
    setPrimarySelection();
}

void TracePane::setPrimarySelection() {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection() || !hasSelection()) return;
    // A huge selection is left out of the X11 selection: it would be built on every change.
    if (selectionEnd() - selectionStart() > kCopyAtOnce) return;
    clipboard->setText(selectedText(), QClipboard::Selection);
}

void TracePane::startCopy(qint64 from, qint64 to) {
    if (copy_) delete copy_.data();
    copy_ = TraceExport::copy(text_.snapshot(), from, to, this);
    TraceExport* job = copy_.data();
    connect(job, &TraceExport::progress, this,
            [this](int percent) { emit backgroundTaskProgress(copyTaskName(), percent); });
    connect(job, &TraceExport::finished, this, [this, job](bool ok, const QString& text) {
        if (ok) QApplication::clipboard()->setText(text);
        job->deleteLater();
        copy_ = nullptr;
        emit backgroundTaskFinished(copyTaskName());
        emit copyFinished();
    });
    emit backgroundTaskProgress(copyTaskName(), 0);
}

bool TracePane::busy() const {
    return !save_.isNull() || !copy_.isNull();
}

// --- saving --------------------------------------------------------------------------------

SaveDialogs& TracePane::dialogs() {
    if (!dialogs_) {
        if (!ownDialogs_) ownDialogs_ = std::make_unique<QtSaveDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    return *dialogs_;
}

void TracePane::save() {
    if (save_) return;
    QString name = accessibleName().isEmpty() ? objectName() : accessibleName();
    if (name.isEmpty()) name = QStringLiteral("log");
    const QString suggested =
        name + QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-HHmmss")) +
        QStringLiteral(".txt");
    const QString path = dialogs().askSavePath(window(), suggested);
    if (!path.isEmpty()) saveTo(path);
}

bool TracePane::saveTo(const QString& path) {
    if (save_) return false;
    save_ = TraceExport::save(text_.snapshot(), 0, text_.size(), path, this);
    TraceExport* job = save_.data();
    const QString task = QFileInfo(path).fileName();
    connect(job, &TraceExport::progress, this,
            [this, task](int percent) { emit backgroundTaskProgress(task, percent); });
    connect(job, &TraceExport::finished, this, [this, job, task](bool ok, const QString& why) {
        job->deleteLater();
        save_ = nullptr;
        emit backgroundTaskFinished(task);
        emit saveFinished(ok, why);
        if (!ok) {
            dialogs().saveFailed(window(), QStringLiteral("Save failed: ") + why);
        }
    });
    emit backgroundTaskProgress(task, 0);
    return true;
}

// --- context menu --------------------------------------------------------------------------

QMenu* TracePane::createStandardContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    const auto add = [&](const char* text, QKeySequence::StandardKey key, const char* icon,
                         bool enabled, auto slot) {
        QAction* action = menu->addAction(withShortcut(qtText(text), key), this, slot);
        action->setEnabled(enabled);
        action->setObjectName(QString::fromLatin1(icon));
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(icon));
        if (!themed.isNull()) action->setIcon(themed);
        return action;
    };
    // The log keeps no undo history, as before.
    add("&Undo", QKeySequence::Undo, "edit-undo", false, [] {});
    add("&Redo", QKeySequence::Redo, "edit-redo", false, [] {});
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", hasSelection(), [this] { cut(); });
    add("&Copy", QKeySequence::Copy, "edit-copy", hasSelection(), [this] { copy(); });
    const QMimeData* data = QApplication::clipboard()->mimeData();
    add("&Paste", QKeySequence::Paste, "edit-paste", data && data->hasText(), [this] { paste(); });
    QAction* remove = menu->addAction(qtText("Delete"), this, [this] { insertText(QString()); });
    remove->setEnabled(hasSelection());
    remove->setObjectName(QStringLiteral("edit-delete"));
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "select-all", !text_.isEmpty(),
        [this] { selectAll(); });
    menu->addSeparator();
    QAction* saveAction = menu->addAction(QStringLiteral("Save…"), this, [this] { save(); });
    saveAction->setObjectName(QStringLiteral("save-log"));
    saveAction->setEnabled(!save_);
    return menu;
}

void TracePane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- keyboard ------------------------------------------------------------------------------

bool TracePane::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the text, not to shortcuts of the window. Tab is not one.
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        bool mine = false;
        if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) {
            mine = key->key() < Qt::Key_Escape || key->key() == Qt::Key_Return ||
                   key->key() == Qt::Key_Enter || key->key() == Qt::Key_Delete ||
                   key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Home ||
                   key->key() == Qt::Key_End || key->key() == Qt::Key_Left ||
                   key->key() == Qt::Key_Right || key->key() == Qt::Key_Up ||
                   key->key() == Qt::Key_Down;
        }
        for (QKeySequence::StandardKey k :
             {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::SelectAll,
              QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
              QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
              QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
              QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
              QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord}) {
            mine = mine || key->matches(k);
        }
        if (mine) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool TracePane::handleEditKey(QKeyEvent* e) {
    // Up and down aim at the x where a run of them began.
    const qreal saved = stickyX_;
    stickyX_ = -1;
    return handleMoveKey(e, saved) || handleTextKey(e);
}

bool TracePane::handleMoveKey(QKeyEvent* e, qreal aimedX) {
    const auto line = [&] { return lineOf(position_); };
    struct Move {
        QKeySequence::StandardKey key;
        bool select;
        std::function<qint64()> to;
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, false,
         [&] { return hasSelection() ? selectionEnd() : nextCursorPosition(position_); }},
        {QKeySequence::MoveToPreviousChar, false,
         [&] { return hasSelection() ? selectionStart() : previousCursorPosition(position_); }},
        {QKeySequence::SelectNextChar, true, [&] { return nextCursorPosition(position_); }},
        {QKeySequence::SelectPreviousChar, true, [&] { return previousCursorPosition(position_); }},
        {QKeySequence::MoveToNextWord, false, [&] { return wordBoundary(position_, true); }},
        {QKeySequence::MoveToPreviousWord, false, [&] { return wordBoundary(position_, false); }},
        {QKeySequence::SelectNextWord, true, [&] { return wordBoundary(position_, true); }},
        {QKeySequence::SelectPreviousWord, true, [&] { return wordBoundary(position_, false); }},
        {QKeySequence::MoveToStartOfLine, false, [&] { return lineStart(line()); }},
        {QKeySequence::MoveToEndOfLine, false, [&] { return lineEndForCaret(line()); }},
        {QKeySequence::SelectStartOfLine, true, [&] { return lineStart(line()); }},
        {QKeySequence::SelectEndOfLine, true, [&] { return lineEndForCaret(line()); }},
        {QKeySequence::MoveToStartOfBlock, false, [&] { return lineStart(line()); }},
        {QKeySequence::MoveToEndOfBlock, false, [&] { return lineEndForCaret(line()); }},
        {QKeySequence::MoveToStartOfDocument, false, [] { return qint64(0); }},
        {QKeySequence::MoveToEndOfDocument, false, [&] { return text_.size(); }},
        {QKeySequence::SelectStartOfDocument, true, [] { return qint64(0); }},
        {QKeySequence::SelectEndOfDocument, true, [&] { return text_.size(); }},
        {QKeySequence::MoveToNextLine, false, [&] { return verticalMove(1); }},
        {QKeySequence::MoveToPreviousLine, false, [&] { return verticalMove(-1); }},
        {QKeySequence::SelectNextLine, true, [&] { return verticalMove(1); }},
        {QKeySequence::SelectPreviousLine, true, [&] { return verticalMove(-1); }},
        {QKeySequence::MoveToNextPage, false, [&] { return verticalMove(linesPerPage()); }},
        {QKeySequence::MoveToPreviousPage, false, [&] { return verticalMove(-linesPerPage()); }},
        {QKeySequence::SelectNextPage, true, [&] { return verticalMove(linesPerPage()); }},
        {QKeySequence::SelectPreviousPage, true, [&] { return verticalMove(-linesPerPage()); }},
    };
    for (const Move& move : moves) {
        if (!e->matches(move.key)) continue;
        const bool vertical = move.key == QKeySequence::MoveToNextLine ||
                              move.key == QKeySequence::MoveToPreviousLine ||
                              move.key == QKeySequence::SelectNextLine ||
                              move.key == QKeySequence::SelectPreviousLine ||
                              move.key == QKeySequence::MoveToNextPage ||
                              move.key == QKeySequence::MoveToPreviousPage ||
                              move.key == QKeySequence::SelectNextPage ||
                              move.key == QKeySequence::SelectPreviousPage;
        qreal aim = -1;
        if (vertical) {
            const qint64 start = index_.lineStart(line());
            aim = aimedX >= 0
                      ? aimedX
                      : xOf(describeLine(line(), start, index_.lineEnd(start).end), position_);
        }
        stickyX_ = aim;
        moveTo(move.to(), move.select);
        stickyX_ = aim;
        return true;
    }
    return false;
}

bool TracePane::handleTextKey(QKeyEvent* e) {
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (e->matches(QKeySequence::Copy)) {
        copy();
    } else if (e->matches(QKeySequence::Cut)) {
        cut();
    } else if (e->matches(QKeySequence::Paste)) {
        paste();
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        deleteSelectionOr(wordBoundary(position_, false), position_);
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        deleteSelectionOr(position_, wordBoundary(position_, true));
    } else if (e->matches(QKeySequence::Delete)) {
        deleteSelectionOr(position_, nextCursorPosition(position_));
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) {
        deleteSelectionOr(
            std::max<qint64>(
                0, position_ - (position_ >= 2 && text_.charAt(position_ - 1).isLowSurrogate() &&
                                        text_.charAt(position_ - 2).isHighSurrogate()
                                    ? 2
                                    : 1)),
            position_);
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        insertText(QStringLiteral("\n"));
    } else {
        const QString typed = e->text();
        if (typed.isEmpty() || !(typed.front().isPrint() || typed.front().isSurrogate()) ||
            (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            return false;
        }
        insertText(typed);
    }
    return true;
}

void TracePane::keyPressEvent(QKeyEvent* event) {
    if (handleEditKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TracePane::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0 && !hasSelection()) {
            const qint64 from =
                std::clamp<qint64>(position_ + event->replacementStart(), 0, text_.size());
            setSelection(from, std::min(text_.size(), from + event->replacementLength()));
        }
        insertText(event->commitString());
    }
    event->accept();
}

QVariant TracePane::inputMethodQuery(Qt::InputMethodQuery query) const {
    const qint64 around = std::max<qint64>(0, position_ - kBoundaryWindow);
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return QRect(cursorRect().translated(viewport()->pos()));
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return static_cast<int>(position_ - around);
        case Qt::ImAnchorPosition:
            return static_cast<int>(std::clamp<qint64>(anchor_ - around, 0, 2 * kBoundaryWindow));
        case Qt::ImSurroundingText:
            return text_.text(around, position_ + kBoundaryWindow);
        case Qt::ImCurrentSelection:
            return selectionEnd() - selectionStart() <= kCopyAtOnce ? selectedText() : QString();
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- mouse ---------------------------------------------------------------------------------

void TracePane::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    stickyX_ = -1;
    if (event->button() == Qt::LeftButton) {
        const qint64 at = positionAt(point);
        // Pressed on the selection: it may be dragged away (as Qt's text boxes do).
        if (!(event->modifiers() & Qt::ShiftModifier) && hasSelection() && at >= selectionStart() &&
            at < selectionEnd() && selectionEnd() - selectionStart() <= kCopyAtOnce) {
            mightDrag_ = true;
            dragPoint_ = point;
            return;
        }
        if (sinceDoubleClick_.isValid() &&
            sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
            (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
            sinceDoubleClick_.invalidate();
            selectParagraphAt(positionAt(point));
            return;
        }
        moveTo(positionAt(point), event->modifiers() & Qt::ShiftModifier);
        selecting_ = true;
        dragPoint_ = point;
    } else if (event->button() == Qt::MiddleButton &&
               QApplication::clipboard()->supportsSelection()) {
        const QString text = QApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) {
            setCursorPosition(positionAt(point));
            insertText(text);
        }
    }
}

void TracePane::mouseMoveEvent(QMouseEvent* event) {
    if (mightDrag_ && (event->buttons() & Qt::LeftButton)) {
        if ((event->position().toPoint() - dragPoint_).manhattanLength() >=
            QApplication::startDragDistance()) {
            mightDrag_ = false;
            startDrag();
        }
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    dragPoint_ = event->position().toPoint();
    const QRect area = viewport()->rect();
    if (dragPoint_.y() < area.top() || dragPoint_.y() > area.bottom()) {
        if (!dragScrollTimer_.isActive()) dragScrollTimer_.start(kDragScrollMs, this);
        return;
    }
    dragScrollTimer_.stop();
    setSelection(anchor_, positionAt(dragPoint_));
}

void TracePane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (mightDrag_) {
        // A click on the selection that did not drag puts the caret there.
        mightDrag_ = false;
        moveTo(positionAt(event->position().toPoint()), false);
        return;
    }
    dragScrollTimer_.stop();
    if (selecting_) setPrimarySelection();
    selecting_ = false;
}

void TracePane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    selectWordAt(positionAt(point));
    setPrimarySelection();
    sinceDoubleClick_.start();
    doubleClickPoint_ = point;
}

// --- drag and drop -------------------------------------------------------------------------

void TracePane::startDrag() {
    const qint64 from = selectionStart(), to = selectionEnd();
    auto* data = new QMimeData;
    data->setText(selectedText());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    movedInside_ = false;
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved out to another widget or program: the text leaves this log.
    if (action == Qt::MoveAction && !movedInside_ && drag->target() != viewport()) {
        replace(from, to, QString());
        setCursorPosition(from);
    }
}

void TracePane::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TracePane::dragMoveEvent(QDragMoveEvent* event) {
    dropCaret_ = positionAt(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
}

void TracePane::dragLeaveEvent(QDragLeaveEvent*) {
    dropCaret_ = -1;
    viewport()->update();
}

void TracePane::dropEvent(QDropEvent* event) {
    dropCaret_ = -1;
    qint64 at = positionAt(event->position().toPoint());
    const QString text = event->mimeData()->text();
    if (event->source() == this && event->dropAction() == Qt::MoveAction && hasSelection()) {
        const qint64 from = selectionStart(), to = selectionEnd();
        if (at >= from && at <= to) {
            event->ignore();  // dropped onto itself: nothing moves
            viewport()->update();
            return;
        }
        replace(from, to, QString());
        if (at > to) at -= to - from;
        movedInside_ = true;
    }
    setCursorPosition(at);
    insertText(text);
    event->acceptProposedAction();
}

// --- focus and timers ----------------------------------------------------------------------

void TracePane::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void TracePane::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blinkTimer_.stop();
    caretShown_ = false;
    viewport()->update();
}

void TracePane::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blinkTimer_.timerId()) {
        caretShown_ = !caretShown_;
        const QRect caret = cursorRect();
        if (caret.isValid()) viewport()->update(caret);
    } else if (event->timerId() == dragScrollTimer_.timerId()) {
        // Dragging past the top or the bottom scrolls a line at a time and selects along.
        const QRect area = viewport()->rect();
        const int step = dragPoint_.y() < area.top() ? -1 : 1;
        scrollToLine(firstVisibleLine() + step);
        const QPoint inside(dragPoint_.x(), std::clamp(dragPoint_.y(), area.top(), area.bottom()));
        setSelection(anchor_, positionAt(inside));
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

}  // namespace trace
