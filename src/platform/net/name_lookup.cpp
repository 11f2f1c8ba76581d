#include "platform/net/name_lookup.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::net {

struct NameLookup::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int code = 0;
    int savedErrno = 0;
    addrinfo* list = nullptr;
    ~State() {
        if (list != nullptr) ::freeaddrinfo(list);
    }
};

const addrinfo* NameLookup::addresses() const {
    // Read only once the look-up finished: its thread writes nothing after that.
    return state_ && !timedOut_ && code_ == 0 ? state_->list : nullptr;
}

NameLookup lookUpName(const std::string& host, const std::string& port, const addrinfo& hints,
                      const addrinfo& numericHints,
                      std::chrono::steady_clock::time_point deadline) {
    NameLookup lookup;
    auto state = std::make_shared<NameLookup::State>();
    lookup.state_ = state;
    if (::getaddrinfo(host.c_str(), port.c_str(), &numericHints, &state->list) == 0) return lookup;
    state->list = nullptr;
    std::thread([state, host, port, hints] {
        addrinfo* list = nullptr;
        const int code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
        const int saved = errno;
        std::lock_guard lock(state->mutex);
        state->code = code;
        state->savedErrno = saved;
        state->list = list;
        state->finished = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    if (!state->done.wait_until(lock, deadline, [&] { return state->finished; })) {
        lookup.timedOut_ = true;
        return lookup;
    }
    lookup.code_ = state->code;
    lookup.savedErrno_ = state->savedErrno;
    return lookup;
}

std::string boundText(std::chrono::steady_clock::duration bound) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(bound).count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

}  // namespace platform::net
