#include "shell/task_progress.h"

#include "trace/trace_pane.h"

namespace shell {

TaskProgress::TaskProgress(QWidget* parent) : QProgressBar(parent) {
    setObjectName(QStringLiteral("TaskProgress"));
    setRange(0, 100);
    setTextVisible(true);
    setMaximumWidth(220);
    setMaximumHeight(15);
    hide();
}

void TaskProgress::watch(trace::TracePane* pane) {
    connect(pane, &trace::TracePane::backgroundTaskProgress, this,
            [this, pane](const QString& task, int percent) { progressed(pane, task, percent); });
    connect(pane, &trace::TracePane::backgroundTaskFinished, this,
            [this, pane](const QString& task) { finished(pane, task); });
    connect(pane, &QObject::destroyed, this, [this, pane] { forgetAll(pane); });
}

void TaskProgress::forgetAll(const QObject* source) {
    running_.removeIf([source](const Task& task) { return task.source == source; });
    showLatest();
}

void TaskProgress::forget(const QObject* source, const QString& name) {
    running_.removeIf([&](const Task& task) { return task.is(source, name); });
}

void TaskProgress::progressed(const QObject* source, const QString& task, int percent) {
    forget(source, task);
    running_.append({source, task, percent});
    showLatest();
}

void TaskProgress::finished(const QObject* source, const QString& task) {
    forget(source, task);
    showLatest();
}

void TaskProgress::showLatest() {
    if (running_.isEmpty()) {
        hide();
        return;
    }
    const Task& latest = running_.back();
    QString label = latest.name;
    label.replace(u'%', QStringLiteral("%%"));
    // With three tasks running, one named "Save" at 40 percent reads "Save (+2) 40%".
    if (running_.size() > 1) label += QStringLiteral(" (+%1)").arg(running_.size() - 1);
    setFormat(label + QStringLiteral(" %p%"));
    setValue(latest.percent);
    show();
}

}  // namespace shell
