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
    connect(pane, &QObject::destroyed, this, [this, pane] {
        running_.removeIf([pane](const auto& entry) { return entry.first.first == pane; });
        showLatest();
    });
}

void TaskProgress::progressed(const QObject* source, const QString& task, int percent) {
    const std::pair<const QObject*, QString> key{source, task};
    running_.removeIf([&](const auto& entry) { return entry.first == key; });
    running_.append({key, percent});
    showLatest();
}

void TaskProgress::finished(const QObject* source, const QString& task) {
    const std::pair<const QObject*, QString> key{source, task};
    running_.removeIf([&](const auto& entry) { return entry.first == key; });
    showLatest();
}

void TaskProgress::showLatest() {
    if (running_.isEmpty()) {
        hide();
        return;
    }
    const auto& [key, percent] = running_.back();
    QString label = key.second;
    label.replace(u'%', QStringLiteral("%%"));
    if (running_.size() > 1) label += QStringLiteral(" (+%1)").arg(running_.size() - 1);
    setFormat(label + QStringLiteral(" %p%"));
    setValue(percent);
    show();
}

}  // namespace shell
