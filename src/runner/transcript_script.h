// A saved or captured transcript turned into a station script that checks the same session:
// each command its named command with the argument read back from the frame (or `send` when
// no command's button would send that frame), each reply an `expect` of its bytes bounded by
// three times the delay seen (at least 100 ms), gaps over 50 ms a `wait`, runs of repeat-test
// ticks with the same reply a `repeat`, the link's events and failures comments.
//
// The transcript's own line format is read (src/transcript/transcript.cpp makes it):
//   [yyyy-MM-dd ]HH:mm:ss.zzz  → label  3A 64 0D …      a command, its frame in hex
//   [yyyy-MM-dd ]HH:mm:ss.zzz  ←  100 13   +12 ms       a hand-off, decimal or hex
//   [yyyy-MM-dd ]HH:mm:ss.zzz  ● … | ✕ …                 the link's events, failures
// Received bytes are decimal unless the line shows them in hex (a hex letter, or every token
// two digits in a file whose other lines are hex). Pure.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace runner {

struct TranscriptEntry {
    enum class Kind { Command, Received, Event };
    Kind kind = Kind::Event;
    int line = 0;         // in the file, from 1
    std::int64_t ms = 0;  // since the first entry, never going back
    QString text;         // Command: its label; Event: the line after its time
    std::vector<std::uint8_t> bytes;
    std::optional<int> sinceCommandMs;  // Received
    bool tick = false;                  // a repeat-test tick ("… (repeat)")
};

struct TranscriptReading {
    std::vector<TranscriptEntry> entries;
    QStringList problems;  // "line 7: not a transcript line", in line order
};

TranscriptReading readTranscript(QStringView text);

// The script; `source` names the transcript in its opening comment.
QString scriptFromTranscript(const TranscriptReading& reading, const QString& source);

// The named command that sends exactly `frame` (its machine name and argument as the script
// writes it), or nullopt when no button would send it: then the script says `send`.
std::optional<QString> namedCommandFor(const QString& label,
                                       const std::vector<std::uint8_t>& frame);

}  // namespace runner
