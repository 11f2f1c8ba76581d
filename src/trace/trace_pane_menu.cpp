// What leaves a trace pane or comes into it through the clipboard, saving the log, and the
// context menu that offers them. Large copies and saves run in the background (TraceExport).
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QStyleHints>

#include "trace/save_dialogs.h"
#include "trace/trace_export.h"
#include "trace/trace_pane.h"

namespace trace {

namespace {

// The editing actions' texts are Qt's own, so that they read as in any text box.
QString qtText(const char* text) {
    // This is the translation context of Qt's own text control, so its installed translations
    // apply; without one, translate() gives back the English source text.
    return QCoreApplication::translate("QWidgetTextControl", text);
}

// Only the label changes: the part after the tab appears as the menu's shortcut column, and no key
// is bound to the action.
QString withShortcut(const QString& text, QKeySequence::StandardKey key) {
    if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) ||
        !QGuiApplication::styleHints()->showShortcutsInContextMenus()) {
        return text;
    }
    const QKeySequence sequence(key);
    return sequence.isEmpty() ? text : text + u'\t' + sequence.toString(QKeySequence::NativeText);
}

// The name must be the same in the progress reports and in the final signal, since listeners get
// nothing else to match them by; the mnemonic's ampersand is removed.
QString copyTaskName() {
    return qtText("&Copy").remove(u'&');
}

}  // namespace

// --- clipboard -----------------------------------------------------------------------------

void TracePane::copy() {
    if (!hasSelection()) return;
    // Up to and including kCopyAtOnce characters, the text is built here and copyFinished is
    // emitted before copy() returns; above that it comes later, from the job in startCopy().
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
    // A new copy replaces one still running. Deleting the old job also drops its connections, so
    // it cannot put its text on the clipboard after the newer one.
    if (copy_) delete copy_.data();
    // Both positions refer to the snapshot, so later changes to the log do not shift the range
    // being copied.
    copy_ = TraceExport::copy(text_.snapshot(), from, to, this);
    TraceExport* job = copy_.data();
    connect(job, &TraceExport::progress, this,
            [this](int percent) { emit backgroundTaskProgress(copyTaskName(), percent); });
    connect(job, &TraceExport::finished, this, [this, job](bool ok, const QString& text) {
        if (ok) QApplication::clipboard()->setText(text);
        // The job is still emitting, so it is deleted later, from the event loop. copy_ is cleared
        // before the signals go out, so a slot that asks busy() no longer counts this copy.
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
    // A dialogs_ that is already set is used as it is; otherwise a QtSaveDialogs is made on first
    // use and kept alive by ownDialogs_.
    if (!dialogs_) {
        if (!ownDialogs_) ownDialogs_ = std::make_unique<QtSaveDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    return *dialogs_;
}

void TracePane::save() {
    // One save runs at a time. saveTo() checks again, since a save can start while the file dialog
    // is open.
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
    save_ = TraceExport::save(text_.snapshot(), 0, text_.size(), {path, openPort_, threads_}, this);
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
    // Whether an action is enabled is settled here and not updated later, so contextMenuEvent()
    // builds a new menu each time.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    // The slots capture at most the pane, not this function's locals, since they run after it has
    // returned. The icon name also serves as the action's object name.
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
    // popup() returns at once, so the menu has to delete itself when closed; otherwise one menu
    // per right click would stay until the pane is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace trace
