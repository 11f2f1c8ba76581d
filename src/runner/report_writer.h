// Where a run's events go. Each writer is a function of the events it is given; `Reports`
// hands every event to every writer, one at a time, from whichever station's thread it comes.
//
// Every writer leaves what it wrote whole at any moment, so that a run killed half-way leaves
// a report of what ran: the line writers write each line with one write, the JUnit file is
// replaced whole (written aside, then renamed over) after each test case.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "runner/run_event.h"

namespace runner {

class ReportWriter {
  public:
    virtual ~ReportWriter() = default;
    virtual void write(const RunEvent& event) = 0;
    // The run is over (normally or not): totals, and whatever is still to be written.
    virtual void finish() {}
};

// The writers of a run. Thread-safe.
class Reports {
  public:
    void add(std::unique_ptr<ReportWriter> writer);
    void post(const RunEvent& event);
    // Once, at the end.
    void finish();

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<ReportWriter>> writers_;
    bool finished_ = false;
};

}  // namespace runner
