#include "runner/report_writer.h"

namespace runner {

void Reports::add(std::unique_ptr<ReportWriter> writer) {
    const std::lock_guard lock(mutex_);
    writers_.push_back(std::move(writer));
}

void Reports::post(const RunEvent& event) {
    const std::lock_guard lock(mutex_);
    if (finished_) return;
    for (const auto& writer : writers_) writer->write(event);
}

void Reports::finish() {
    const std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    for (const auto& writer : writers_) writer->finish();
}

}  // namespace runner
