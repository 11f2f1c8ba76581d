#include "runner/reply_matcher.h"

namespace runner {

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pending:
            return "pending";
        case Verdict::Pass:
            return "pass";
        case Verdict::Wrong:
            return "wrong";
        case Verdict::Short:
            return "short";
        case Verdict::Late:
            return "late";
        case Verdict::Extra:
            return "extra";
    }
    return "pending";
}

ReplyMatcher::ReplyMatcher(Pattern pattern, bool nothing, Micros bound)
    : pattern_(std::move(pattern)), nothing_(nothing), bound_(bound) {}

void ReplyMatcher::feed(std::span<const std::uint8_t> bytes, Micros at) {
    if (bytes.empty()) return;
    advance(at);
    if (!firstAt_) firstAt_ = at;
    lastAt_ = at;
    const std::size_t before = received_.size();
    received_.insert(received_.end(), bytes.begin(), bytes.end());

    if (nothing_) {
        // Past the bound the check is over; what comes then is recorded, not judged.
        if (verdict_ == Verdict::Pending) {
            verdict_ = Verdict::Extra;
            verdictAt_ = at;
            extraFrom_ = before;
            settled_ = true;
        }
        return;
    }
    if (pattern_.empty()) return;  // the compiler refuses it; nothing to compare with
    for (std::size_t i = before; i < received_.size(); ++i) {
        const std::uint8_t b = received_[i];
        switch (verdict_) {
            case Verdict::Pending:
            case Verdict::Short: {
                const PatternByte& want = pattern_[matched_];
                if (!want.any && want.value != b) {
                    verdict_ = Verdict::Wrong;
                    verdictAt_ = at;
                    wrongIndex_ = matched_;
                    expected_ = want;
                    got_ = b;
                    break;
                }
                if (++matched_ == pattern_.size()) {
                    verdict_ = at <= bound_ ? Verdict::Pass : Verdict::Late;
                    verdictAt_ = at;
                }
                break;
            }
            case Verdict::Pass:
            case Verdict::Late:
                verdict_ = Verdict::Extra;
                extraFrom_ = i;
                break;
            case Verdict::Wrong:
            case Verdict::Extra:
                break;
        }
    }
    settleIfComplete(at);
}

void ReplyMatcher::advance(Micros now) {
    if (nothing_) {
        if (verdict_ == Verdict::Pending && now >= bound_) {
            verdict_ = Verdict::Pass;
            verdictAt_ = bound_;
            settled_ = true;
        }
        return;
    }
    if (verdict_ == Verdict::Pending && now >= bound_) {
        verdict_ = Verdict::Short;
        verdictAt_ = bound_;
    }
    settleIfComplete(now);
}

void ReplyMatcher::settleIfComplete(Micros now) {
    if (settled_) return;
    const Micros lateWindowEnd = bound_ + bound_;
    switch (verdict_) {
        case Verdict::Pending:
            break;
        case Verdict::Pass:
        case Verdict::Late:
        case Verdict::Extra:
            settled_ = true;
            break;
        case Verdict::Wrong:
            settled_ = received_.size() >= pattern_.size() ||
                       now >= (verdictAt_ <= bound_ ? bound_ : lateWindowEnd);
            break;
        case Verdict::Short:
            if (now >= lateWindowEnd) {
                settled_ = true;
                verdictAt_ = bound_;
            }
            break;
    }
}

std::optional<ReplyMatcher::Micros> ReplyMatcher::deadline() const {
    if (settled_) return std::nullopt;
    if (verdict_ == Verdict::Pending) return bound_;
    if (verdict_ == Verdict::Wrong && verdictAt_ <= bound_) return bound_;
    return bound_ + bound_;
}

std::span<const std::uint8_t> ReplyMatcher::extraBytes() const {
    if (verdict_ != Verdict::Extra) return {};
    return std::span(received_).subspan(extraFrom_);
}

}  // namespace runner
