// Errors as values at the platform boundary.
//
// Every platform call that can fail answers with a Status, or with a Result<T> that carries
// a value on success; nothing here throws. A failure names one of a handful of kinds and
// keeps a human-readable reason (for an OS failure: the errno value and the system's own
// message), so that a caller can show or log it. Calls that cannot fail (setting or waiting
// for a ManualResetEvent, showing a box) answer nothing, and say so where they are declared.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

enum class ErrorKind {
    BadArgument,   // the call was given something it cannot use (an empty name, a bad setting)
    OsFailure,     // the OS refused; osCode/message say why
    NotSupported,  // the device or OS cannot do what was asked (ENOTTY on a pty, say)
    Released,      // the object was released before or during the call
    TimedOut,      // a bounded wait ran out
    HungUp,        // the device went away (unplugged, the other side of a pty closed)
    Interrupted,   // a wait was given up because the program was asked to end
};

// The kind an errno value stands for wherever it comes from. Whether a device went away is its
// backend's to say (posix/line_errno.h, win32/win32_error.h): EIO of a file is no hang-up.
ErrorKind kindOfErrno(int code);

struct Error {
    ErrorKind kind = ErrorKind::OsFailure;
    int osCode = 0;       // errno, 0 when the failure is not an OS error
    std::string message;  // human-readable reason, never empty

    // "<what>: <the system's message>", of the kind kindOfErrno gives.
    static Error fromErrno(int code, const std::string& what);
    static Error of(ErrorKind kind, std::string message) { return {kind, 0, std::move(message)}; }
    // What every call on a released object answers.
    static Error released(const std::string& what);
};

class [[nodiscard]] Status {
  public:
    Status() = default;                                            // success
    Status(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit on purpose

    static Status success() { return {}; }
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

  private:
    Error error_;
    bool ok_ = true;
};

// A value, or why there is none: an Error, or for a call whose failure the caller acts on by
// its parts, a failure type of the call's own (E).
template <typename T, typename E = Error>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(E error) : v_(std::move(error)) {}  // NOLINT: implicit on purpose

    bool ok() const { return std::holds_alternative<T>(v_); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(v_); }
    T& value() & { return std::get<T>(v_); }
    T&& value() && { return std::get<T>(std::move(v_)); }
    const E& error() const { return std::get<E>(v_); }
    // Only where the failure is an Error.
    Status status() const { return ok() ? Status() : Status(error()); }

  private:
    std::variant<T, E> v_;
};

}  // namespace platform
