// The sign, for every thread of the process, that the program was asked to end: a descriptor
// that polls readable (POLLIN) from the first termination request (termination_signals.h)
// until the object that caught it is destroyed. A wait that may hold the UI thread for seconds
// (a write that a stopped line does not take) polls it beside its own descriptors and gives up
// when it fires, so the close that the request asks for is not held up.
#pragma once

namespace platform {

// -1 until the first TerminationSignals object of the process is made. The descriptor is never
// closed, so that no poller ever polls a number reused for something else; it is drained
// whenever an object is made or destroyed. Any thread.
int terminationWakeupFd();

}  // namespace platform
