// The content of a trace pane, kept as what its text is a function of.
//
// Principles of operation: the content is a sequence of pieces, each a range of one
// append-only block: received bytes (shown as decimal traces), sent bytes (shown as hex
// traces) or UTF-16 text (command labels, line breaks, and whatever the operator typed or
// pasted). A byte costs one byte of memory however long its trace; text is produced only for
// what is asked (a visible line, a copy, a save). Blocks are written only past what any piece
// covers and never change below that, so a copy of the piece list is an immutable snapshot
// that another thread may read while the pane goes on appending. An edit replaces pieces;
// a trace cut in the middle of a byte's text turns that part into ordinary text. Line breaks
// in text are kept as '\n' only.
//
// Not thread-safe: one thread (the UI thread) owns a TraceText; a copy of it (snapshot()) may
// be read on any one other thread.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "trace/trace_format.h"

namespace trace {

enum class PieceKind : std::uint8_t { Decimal, Hex, Text };

// Append-only storage of one kind: bytes for the traces, UTF-16 code units for text.
class TraceBlock {
  public:
    static constexpr std::uint32_t kByteCapacity = 64 * 1024;
    static constexpr std::uint32_t kTextCapacity = 16 * 1024;
    // Decimal blocks keep the trace length before every group of this many bytes.
    static constexpr std::uint32_t kGroup = 64;

    explicit TraceBlock(PieceKind kind);

    PieceKind kind() const { return kind_; }
    std::uint32_t capacity() const {
        return kind_ == PieceKind::Text ? kTextCapacity : kByteCapacity;
    }
    const std::uint8_t* bytes() const { return bytes_.get(); }
    const char16_t* chars() const { return chars_.get(); }
    // The token a byte unit is shown as (byte blocks only).
    const TraceToken& token(std::uint32_t unit) const;
    // Characters that units [0, unit) take, for unit <= what has been written.
    std::uint32_t charsBefore(std::uint32_t unit) const;
    // The unit whose text holds character `chars` (counted from the block's start) and the
    // character's offset inside that unit's text; search limited to units [lo, hi).
    std::pair<std::uint32_t, int> unitAt(std::uint32_t chars, std::uint32_t lo,
                                         std::uint32_t hi) const;

  private:
    friend class TraceText;
    PieceKind kind_;
    std::uint32_t used_ = 0;  // only the owning TraceText reads or writes this
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::unique_ptr<char16_t[]> chars_;
    std::unique_ptr<std::uint32_t[]> groupChars_;  // decimal: chars before group g
};

struct Piece {
    std::uint32_t block = 0;  // index into the blocks
    std::uint32_t begin = 0;  // first unit in the block
    std::uint32_t count = 0;  // units
    qint64 start = 0;         // first character in the content
};

class TraceText {
  public:
    // Characters in the content.
    qint64 size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    // The character at pos (0 <= pos < size()).
    QChar charAt(qint64 pos) const;
    // Whether the character at pos is a line break; cheap where traces are (they hold none).
    bool isLineBreak(qint64 pos) const;

    // Where appended bytes are kept, piece by piece in order: `bytes` points at them and
    // keeps their block alive. Those bytes never change, whatever the content goes through
    // (edits, clear), so another owner (the transcript) may hold them instead of a copy, and
    // read them on another thread while appends go on.
    using KeptBytes = std::function<void(std::shared_ptr<const std::uint8_t> bytes, std::size_t n)>;
    void appendDecimal(const std::uint8_t* data, std::size_t n, const KeptBytes& kept = {});
    void appendHex(std::uint8_t value);
    void appendText(QStringView text);
    // Replaces characters [from, to) by text; 0 <= from <= to <= size(). Returns how many
    // characters went in (the text's length once its line breaks are made '\n').
    qint64 replace(qint64 from, qint64 to, QStringView text);
    void clear();

    // Characters [from, to), clamped to the content.
    QString text(qint64 from, qint64 to) const;
    // Calls sink with consecutive pieces of the text of [from, to), each at most about
    // `chunk` characters; stops early when sink returns false. Returns whether it got to `to`.
    bool forEachChunk(qint64 from, qint64 to, qint64 chunk,
                      const std::function<bool(QStringView)>& sink) const;
    // The same as UTF-8 bytes.
    bool forEachUtf8Chunk(qint64 from, qint64 to, qint64 chunk,
                          const std::function<bool(const char*, std::size_t)>& sink) const;

    // A copy that shares the blocks: cheap, and readable on another thread while this one
    // goes on. Whatever is appended to the copy goes into blocks of its own.
    TraceText snapshot() const;

    // Pieces, for the line wrapper and the painter.
    int pieceCount() const { return static_cast<int>(pieces_.size()); }
    const Piece& piece(int i) const { return pieces_[static_cast<std::size_t>(i)]; }
    PieceKind kindOf(const Piece& p) const { return blocks_[p.block]->kind(); }
    const TraceBlock& blockOf(const Piece& p) const { return *blocks_[p.block]; }
    qint64 pieceEnd(int i) const;
    // The piece holding character pos (the last piece for pos == size()); -1 when empty.
    int pieceAt(qint64 pos) const;

    // Where a character is kept: its piece, the unit of the piece's block that holds it (a
    // byte, or for text the character itself) and its offset inside that unit's text (0 for
    // text). pos == size() is the end of the last piece; piece is -1 when empty.
    struct Location {
        int piece = -1;
        std::uint32_t unit = 0;
        int offset = 0;
    };
    Location locate(qint64 pos) const;

    // Changes whenever existing characters change (edits, clear); appends leave it.
    std::uint64_t revision() const { return revision_; }

  private:
    qint64 pieceChars(const Piece& p) const;
    TraceBlock& writableBlock(PieceKind kind);
    Piece writeUnits(PieceKind kind, const void* data, std::uint32_t n);
    void attach(const Piece& piece);
    // Makes pos a piece boundary; returns the index of the piece that starts there.
    int splitAt(qint64 pos);
    std::vector<Piece> writeText(QStringView text);
    void restart(int from);

    std::vector<std::shared_ptr<TraceBlock>> blocks_;
    std::vector<Piece> pieces_;
    // The block each kind appends into (index into blocks_, or -1).
    int open_[3] = {-1, -1, -1};
    qint64 size_ = 0;
    std::uint64_t revision_ = 0;
};

// Line breaks as the log keeps them: "\r\n", "\r", U+2028 and U+2029 become '\n'.
QString normalizedLineBreaks(QStringView text);

}  // namespace trace
