// The progress of the background tasks (the logs' saves and copies of a large selection, the
// transcript's saves, finds and copies), shown at the right of the status bar while one runs
// and hidden otherwise. The status line's message is the link's; this widget never touches it.
// UI thread only.
#pragma once

#include <QMap>
#include <QProgressBar>
#include <QString>

namespace trace {
class TracePane;
}

namespace shell {

class TaskProgress : public QProgressBar {
    Q_OBJECT
  public:
    explicit TaskProgress(QWidget* parent = nullptr);
    void watch(trace::TracePane* pane);
    // Any source with the logs' two task signals (the transcript window).
    template <class Source>
    void watchTasks(Source* source) {
        connect(source, &Source::backgroundTaskProgress, this,
                [this, source](const QString& task, int percent) {
                    progressed(source, task, percent);
                });
        connect(source, &Source::backgroundTaskFinished, this,
                [this, source](const QString& task) { finished(source, task); });
        connect(source, &QObject::destroyed, this, [this, source] { forgetAll(source); });
    }

  private:
    void progressed(const QObject* source, const QString& task, int percent);
    void finished(const QObject* source, const QString& task);
    void showLatest();

    // A task that runs: where it comes from, its name, how far it is.
    struct Task {
        const QObject* source;
        QString name;
        int percent;
        bool is(const QObject* otherSource, const QString& otherName) const {
            return source == otherSource && name == otherName;
        }
    };
    void forget(const QObject* source, const QString& name);
    void forgetAll(const QObject* source);

    // Latest last.
    QList<Task> running_;
};

}  // namespace shell
