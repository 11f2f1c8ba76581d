// The progress of the logs' background tasks (save, copy of a large selection), shown at the
// right of the status bar while one runs and hidden otherwise. The status line's message is
// the link's; this widget never touches it. UI thread only.
#pragma once

#include <QMap>
#include <QProgressBar>
#include <QString>
#include <utility>

namespace trace {
class TracePane;
}

namespace shell {

class TaskProgress : public QProgressBar {
    Q_OBJECT
  public:
    explicit TaskProgress(QWidget* parent = nullptr);
    void watch(trace::TracePane* pane);

  private:
    void progressed(const QObject* source, const QString& task, int percent);
    void finished(const QObject* source, const QString& task);
    void showLatest();

    // Running tasks by where they come from, with their progress, latest last.
    QList<std::pair<std::pair<const QObject*, QString>, int>> running_;
};

}  // namespace shell
