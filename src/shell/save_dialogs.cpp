/*
 * Asks for a save path in a dialog that starts in the home folder, and shows a failed save in a
 * warning box.
 */
#include "shell/save_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "shell/app_title.h"

namespace shell {

QString QtSaveDialogs::askSavePath(QWidget* parent, const QString& suggestedName) {
    return QFileDialog::getSaveFileName(parent, QString(), QDir::home().filePath(suggestedName));
}

void QtSaveDialogs::saveFailed(QWidget* parent, const QString& message) {
    QMessageBox::warning(parent, applicationTitle(), message);
}

}  // namespace shell
