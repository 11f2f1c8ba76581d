// Proof that code opens no file for reading and writing: it runs on a thread of its own on which
// the kernel (a seccomp filter, for that thread only) fails every open() that asks for write
// access with EDOM, an error no open gives otherwise. Opens for reading only and O_PATH
// lookups go through. So "failed with EDOM" means "tried to open it", and anything else
// means it did not.
#pragma once

#include <functional>

namespace testsupport {

inline constexpr int kGuardedOpenError = 33;  // EDOM

// Runs `work` on a guarded thread and waits for it. False when the guard cannot be set up
// (no seccomp): the caller should skip.
bool runWithOpenGuard(const std::function<void()>& work);

}  // namespace testsupport
