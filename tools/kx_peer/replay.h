// What the peer answers in replay mode: a saved or captured transcript of the tool, read as
// the commands' frames and the hand-offs that followed each (bytes and their delay after the
// command), so that the peer can stand in for the module that was recorded.
//
// The transcript's lines: "[yyyy-MM-dd ]HH:mm:ss.zzz  → label  3A 64 …" for a command,
// "…  ←  100 13   +12 ms" for a hand-off (decimal, or hex: a line with a hex letter, or every
// line of a file whose plain lines are hex), anything else is left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxpeer {

struct RecordedChunk {
    std::vector<std::uint8_t> bytes;
    int afterMs = 0;  // after the command's end
};

struct RecordedExchange {
    std::vector<std::uint8_t> frame;
    std::vector<RecordedChunk> reply;
};

struct Recording {
    std::vector<RecordedExchange> exchanges;
    std::vector<std::string> problems;  // "line 7: …"
};

Recording readRecording(std::string_view text);

// Finds each frame's recorded reply: the next exchange with the same frame from where the
// last one matched, going round to the start (a script may repeat what was recorded once).
class Replayer {
  public:
    explicit Replayer(Recording recording) : recording_(std::move(recording)) {}
    // The exchange for `frame`, or nullptr when the recording never had it.
    const RecordedExchange* answer(const std::vector<std::uint8_t>& frame);
    const Recording& recording() const { return recording_; }

  private:
    Recording recording_;
    std::size_t next_ = 0;
};

}  // namespace kxpeer
