/*
 * Holds a long log as a list of pieces, each a run of units in a block: characters, or single
 * bytes whose decimal or hex trace is looked up when read. Blocks are only appended to; edits
 * split, drop and join pieces and leave stored units alone. Appending attaches a piece at the end,
 * while replace() splits at both ends of its range and then has restart() put the piece starts
 * right. Reading goes from a position through locate() to a piece, a unit and an offset in its
 * token. Snapshots share the blocks and copy the piece list.
 */
#include "trace/trace_text.h"

#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace trace {

namespace {

bool isLineEnd(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

}  // namespace

// CR LF becomes one line feed, and so does a lone CR or a Unicode separator: "a\r\nb\rc" gives
// "a\nb\nc". The result is never longer than the input, so the reserve is enough.
QString normalizedLineBreaks(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isLineEnd(c)) {
            out += QChar(c);
            continue;
        }
        out += u'\n';
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
    return out;
}

// --- TraceBlock ----------------------------------------------------------------------------

TraceBlock::TraceBlock(PieceKind kind) : kind_(kind) {
    if (kind == PieceKind::Text) {
        chars_ = std::make_unique<char16_t[]>(kTextCapacity);
    } else {
        bytes_ = std::make_unique<std::uint8_t[]>(kByteCapacity);
    }
    if (kind == PieceKind::Decimal) {
        // One entry per group start, plus one for the end of a full block. Entry 0 is not written
        // later and relies on make_unique zeroing the array.
        groupChars_ = std::make_unique<std::uint32_t[]>(kByteCapacity / kGroup + 1);
    }
}

// For byte blocks only: a text block has no bytes_ to look up.
const TraceToken& TraceBlock::token(std::uint32_t unit) const {
    return kind_ == PieceKind::Decimal ? decimalToken(bytes_[unit]) : hexToken(bytes_[unit]);
}

std::uint32_t TraceBlock::charsBefore(std::uint32_t unit) const {
    switch (kind_) {
        case PieceKind::Text:
            return unit;
        case PieceKind::Hex:
            return unit * 5;
        case PieceKind::Decimal:
            break;
    }
    // Decimal tokens differ in length, so the count starts from the group's stored total and adds
    // fewer than kGroup tokens to it.
    const std::uint32_t group = unit / kGroup;
    std::uint32_t chars = groupChars_[group];
    for (std::uint32_t u = group * kGroup; u < unit; ++u) {
        chars += decimalToken(bytes_[u]).length;
    }
    return chars;
}

// Finds the unit in lo..hi that holds a character counted from the start of the block, and the
// offset inside its token. The range must not be empty, since hi - 1 is used.
std::pair<std::uint32_t, int> TraceBlock::unitAt(std::uint32_t chars, std::uint32_t lo,
                                                 std::uint32_t hi) const {
    switch (kind_) {
        case PieceKind::Text:
            return {chars, 0};
        case PieceKind::Hex:
            return {chars / 5, static_cast<int>(chars % 5)};
        case PieceKind::Decimal:
            break;
    }
    // The last group starting at or before `chars`, then token by token.
    std::uint32_t gLo = lo / kGroup, gHi = (hi - 1) / kGroup;
    while (gLo < gHi) {
        // Rounding up matters: with gLo and gHi next to each other, a mid rounded down would equal
        // gLo and the loop might not end.
        const std::uint32_t mid = (gLo + gHi + 1) / 2;
        if (groupChars_[mid] <= chars) {
            gLo = mid;
        } else {
            gHi = mid - 1;
        }
    }
    // The group can start before the piece, so the walk begins at lo at the earliest. With tokens
    // of 3, 4 and 5 characters from the block's start, 8 characters in falls in the third token,
    // at offset 1.
    std::uint32_t unit = std::max(gLo * kGroup, lo);
    std::uint32_t at = charsBefore(unit);
    for (; unit + 1 < hi; ++unit) {
        const std::uint32_t len = decimalToken(bytes_[unit]).length;
        if (at + len > chars) break;
        at += len;
    }
    return {unit, static_cast<int>(chars - at)};
}

// --- TraceText -----------------------------------------------------------------------------

TraceText TraceText::snapshot() const {
    // The copy shares the blocks. With none open, it would start new ones on writing, and the
    // original writes only behind the units the copy's pieces cover, so neither changes what the
    // other reads.
    TraceText copy = *this;
    std::fill(std::begin(copy.open_), std::end(copy.open_), -1);
    return copy;
}

qint64 TraceText::pieceChars(const Piece& p) const {
    const TraceBlock& b = *blocks_[p.block];
    return qint64(b.charsBefore(p.begin + p.count)) - qint64(b.charsBefore(p.begin));
}

qint64 TraceText::pieceEnd(int i) const {
    const std::size_t next = static_cast<std::size_t>(i) + 1;
    return next < pieces_.size() ? pieces_[next].start : size_;
}

int TraceText::pieceAt(qint64 pos) const {
    if (pieces_.empty()) return -1;
    // Finds the last piece starting at or before pos; a position past the end gives the last
    // piece, a negative one the first.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), pos,
                               [](qint64 p, const Piece& piece) { return p < piece.start; });
    return std::max(0, static_cast<int>(it - pieces_.begin()) - 1);
}

TraceText::Location TraceText::locate(qint64 pos) const {
    const int i = pieceAt(pos);
    if (i < 0) return {};
    const Piece& p = pieces_[static_cast<std::size_t>(i)];
    if (pos >= pieceEnd(i)) return {i, p.begin + p.count, 0};
    const TraceBlock& b = *blocks_[p.block];
    // unitAt() counts from the start of the block, not of the piece: a hex piece at position 100
    // that begins with unit 4 has 20 characters before it, so position 107 becomes 27, which is
    // unit 5, offset 2.
    const auto chars = static_cast<std::uint32_t>(pos - p.start + b.charsBefore(p.begin));
    const auto [unit, offset] = b.unitAt(chars, p.begin, p.begin + p.count);
    return {i, unit, offset};
}

QChar TraceText::charAt(qint64 pos) const {
    // pos must lie from 0 to size_ - 1: the end position leads to a unit behind the last piece.
    const Location at = locate(pos);
    const TraceBlock& b = *blocks_[pieces_[static_cast<std::size_t>(at.piece)].block];
    if (b.kind() == PieceKind::Text) return QChar(b.chars()[at.unit]);
    return QChar(b.token(at.unit).text[static_cast<std::size_t>(at.offset)]);
}

bool TraceText::isLineBreak(qint64 pos) const {
    if (pos < 0 || pos >= size_) return false;
    const Piece& p = pieces_[static_cast<std::size_t>(pieceAt(pos))];
    const TraceBlock& b = *blocks_[p.block];
    return b.kind() == PieceKind::Text && b.chars()[p.begin + (pos - p.start)] == u'\n';
}

TraceBlock& TraceText::writableBlock(PieceKind kind) {
    int& open = open_[static_cast<int>(kind)];
    if (open < 0 || blocks_[static_cast<std::size_t>(open)]->used_ ==
                        blocks_[static_cast<std::size_t>(open)]->capacity()) {
        // Blocks sit behind shared pointers, so references to them survive growth of this vector,
        // and the indices in pieces stay right because blocks are only added until clear().
        blocks_.push_back(std::make_shared<TraceBlock>(kind));
        open = static_cast<int>(blocks_.size()) - 1;
    }
    return *blocks_[static_cast<std::size_t>(open)];
}

// Writes units that fit in the open block of their kind; returns the piece that covers them.
Piece TraceText::writeUnits(PieceKind kind, const void* data, std::uint32_t n) {
    TraceBlock& b = writableBlock(kind);
    const auto blockIndex = static_cast<std::uint32_t>(open_[static_cast<int>(kind)]);
    const std::uint32_t at = b.used_;
    if (kind == PieceKind::Text) {
        std::memcpy(b.chars_.get() + at, data, n * sizeof(char16_t));
    } else {
        std::memcpy(b.bytes_.get() + at, data, n);
    }
    if (kind == PieceKind::Decimal) {
        // A group's entry is written once, when the block reaches the group's start, and
        // never again: a snapshot never reads one that is being written.
        std::uint32_t chars = b.charsBefore(at);
        for (std::uint32_t u = at; u < at + n; ++u) {
            chars += decimalToken(b.bytes_[u]).length;
            if ((u + 1) % TraceBlock::kGroup == 0) {
                b.groupChars_[(u + 1) / TraceBlock::kGroup] = chars;
            }
        }
    }
    b.used_ += n;
    return Piece{blockIndex, at, n, 0};
}

// Puts a freshly written piece at the end, as part of the last piece when it continues it.
void TraceText::attach(const Piece& piece) {
    const qint64 chars = pieceChars(piece);
    if (!pieces_.empty()) {
        Piece& last = pieces_.back();
        // Only units that directly follow in the same block can join: after hex, text, hex, the
        // second hex byte starts a new piece even if it lies next to the first in its block.
        if (last.block == piece.block && last.begin + last.count == piece.begin) {
            last.count += piece.count;
            size_ += chars;
            return;
        }
    }
    pieces_.push_back(Piece{piece.block, piece.begin, piece.count, size_});
    size_ += chars;
}

void TraceText::appendDecimal(const std::uint8_t* data, std::size_t n, const KeptBytes& kept) {
    while (n > 0) {
        // Data longer than the free room is spread over blocks, and kept is called once for each
        // part: 100 bytes with room for 30 give a first call with 30.
        TraceBlock& b = writableBlock(PieceKind::Decimal);
        const auto take =
            static_cast<std::uint32_t>(std::min<std::size_t>(n, b.capacity() - b.used_));
        const Piece piece = writeUnits(PieceKind::Decimal, data, take);
        attach(piece);
        if (kept) {
            // Shares the block's ownership, points at the bytes: the block outlives a clear
            // for as long as anyone holds this.
            kept(std::shared_ptr<const std::uint8_t>(blocks_[piece.block], b.bytes() + piece.begin),
                 take);
        }
        data += take;
        n -= take;
    }
}

void TraceText::appendHex(std::uint8_t value) {
    attach(writeUnits(PieceKind::Hex, &value, 1));
}

void TraceText::appendText(QStringView text) {
    for (const Piece& piece : writeText(normalizedLineBreaks(text))) attach(piece);
}

// Text written into text blocks; the pieces that cover it, their starts left unset.
std::vector<Piece> TraceText::writeText(QStringView text) {
    std::vector<Piece> out;
    while (!text.isEmpty()) {
        TraceBlock& b = writableBlock(PieceKind::Text);
        qsizetype take = std::min<qsizetype>(text.size(), b.capacity() - b.used_);
        // A surrogate pair stays in one block, so a piece never ends inside a character.
        if (take < text.size() && text[take - 1].isHighSurrogate()) --take;
        // The one free unit cannot hold a pair, so the block is given up with that unit unused and
        // the next turn opens a new one.
        if (take == 0) {
            open_[static_cast<int>(PieceKind::Text)] = -1;
            continue;
        }
        const Piece piece =
            writeUnits(PieceKind::Text, text.utf16(), static_cast<std::uint32_t>(take));
        if (!out.empty() && out.back().block == piece.block &&
            out.back().begin + out.back().count == piece.begin) {
            out.back().count += piece.count;
        } else {
            out.push_back(piece);
        }
        text = text.sliced(take);
    }
    return out;
}

// Works out the starts and size_ again from the given piece on; the starts before it must be
// right. Changes inside the list need this, since pieceAt() searches by start.
void TraceText::restart(int from) {
    qint64 at = from > 0 ? pieces_[static_cast<std::size_t>(from) - 1].start +
                               pieceChars(pieces_[static_cast<std::size_t>(from) - 1])
                         : 0;
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < pieces_.size(); ++i) {
        pieces_[i].start = at;
        at += pieceChars(pieces_[i]);
    }
    size_ = at;
}

// Makes a piece begin at pos and returns its index, or the number of pieces at the end of the
// text; the text reads the same afterwards. Cutting three hex tokens at character 7 gives unit 0,
// two characters as text, three more as text, and unit 2; the result is the index of the three.
int TraceText::splitAt(qint64 pos) {
    if (pos >= size_) return static_cast<int>(pieces_.size());
    const auto [i, unit, inToken] = locate(pos);
    const Piece p = pieces_[static_cast<std::size_t>(i)];
    if (p.start == pos) return i;
    const TraceBlock& b = *blocks_[p.block];
    std::vector<Piece> replacement;
    if (unit > p.begin) replacement.push_back(Piece{p.block, p.begin, unit - p.begin, 0});
    int startsAt;
    if (inToken == 0) {
        startsAt = i + static_cast<int>(replacement.size());
        replacement.push_back(Piece{p.block, unit, p.begin + p.count - unit, 0});
    } else {
        // A byte's trace cut in two: both halves become text.
        const QStringView token = b.token(unit).view();
        for (const Piece& t : writeText(token.first(inToken))) replacement.push_back(t);
        startsAt = i + static_cast<int>(replacement.size());
        for (const Piece& t : writeText(token.sliced(inToken))) replacement.push_back(t);
        if (unit + 1 < p.begin + p.count) {
            replacement.push_back(Piece{p.block, unit + 1, p.begin + p.count - unit - 1, 0});
        }
    }
    pieces_.erase(pieces_.begin() + i);
    pieces_.insert(pieces_.begin() + i, replacement.begin(), replacement.end());
    restart(i);
    return startsAt;
}

qint64 TraceText::replace(qint64 from, qint64 to, QStringView text) {
    from = std::clamp<qint64>(from, 0, size_);
    to = std::clamp<qint64>(to, from, size_);
    if (from == to && text.isEmpty()) return 0;
    // Appending leaves revision_ alone; it is raised here and in clear(), where existing text can
    // change.
    ++revision_;
    // The order counts: splitting at the front first keeps that index right, because the second
    // split only touches pieces from there on.
    const int first = splitAt(from);
    const int last = splitAt(to);
    pieces_.erase(pieces_.begin() + first, pieces_.begin() + last);
    const QString normal = normalizedLineBreaks(text);
    std::vector<Piece> inserted = writeText(normal);
    pieces_.insert(pieces_.begin() + first, inserted.begin(), inserted.end());
    // Typing goes into the text block piece by piece: neighbours that continue each other in
    // a block become one piece again.
    const int lo = std::max(first - 1, 0);
    const int hi = std::min<int>(first + static_cast<int>(inserted.size()), pieceCount() - 1);
    // Goes downwards so that an erase does not shift the pairs still to be checked. The starts may
    // be stale until restart() below, but joining does not use them.
    for (int k = hi; k > lo; --k) {
        Piece& a = pieces_[static_cast<std::size_t>(k) - 1];
        const Piece& b = pieces_[static_cast<std::size_t>(k)];
        if (a.block == b.block && a.begin + a.count == b.begin) {
            a.count += b.count;
            pieces_.erase(pieces_.begin() + k);
        }
    }
    restart(lo);
    // The length after normalizing can be less than that of the argument: "a\r\nb" counts as 3.
    return normal.size();
}

// Blocks still held by a snapshot or through a kept pointer live on. open_ must be reset, as its
// indices point into the emptied list.
void TraceText::clear() {
    ++revision_;
    blocks_.clear();
    pieces_.clear();
    std::fill(std::begin(open_), std::end(open_), -1);
    size_ = 0;
}

bool TraceText::forEachChunk(qint64 from, qint64 to, qint64 chunk,
                             const std::function<bool(QStringView)>& sink) const {
    from = std::clamp<qint64>(from, 0, size_);
    to = std::clamp<qint64>(to, from, size_);
    chunk = std::max<qint64>(chunk, 16);
    QString buffer;
    buffer.reserve(chunk + 8);
    const auto flush = [&](bool force) {
        if (buffer.isEmpty() || (!force && buffer.size() < chunk)) return true;
        // The view is valid only during this call, since the buffer is reused. False from sink
        // ends the walk and becomes the result of forEachChunk().
        const bool more = sink(buffer);
        buffer.resize(0);
        return more;
    };
    const Location first = locate(from);
    for (int i = first.piece;
         i >= 0 && i < pieceCount() && pieces_[static_cast<std::size_t>(i)].start < to; ++i) {
        const Piece& p = pieces_[static_cast<std::size_t>(i)];
        const TraceBlock& b = *blocks_[p.block];
        const qint64 lo = std::max(from, p.start);
        const qint64 hi = std::min(to, pieceEnd(i));
        // Past the first piece, every piece is read from its start.
        auto [unit, inToken] =
            i == first.piece ? std::pair(first.unit, first.offset) : std::pair(p.begin, 0);
        if (b.kind() == PieceKind::Text) {
            const char16_t* chars = b.chars() + unit;
            for (qint64 left = hi - lo; left > 0;) {
                // Takes one character more than is missing, so a full buffer is sure to be
                // flushed: with chunk 16 and 10 held, at most 7 are taken.
                const qint64 take = std::min<qint64>(left, chunk - buffer.size() + 1);
                buffer.append(reinterpret_cast<const QChar*>(chars), take);
                chars += take;
                left -= take;
                if (!flush(false)) return false;
            }
            continue;
        }
        qint64 at = lo;
        while (at < hi) {
            const QStringView token = b.token(unit).view().sliced(inToken);
            const qint64 take = std::min<qint64>(token.size(), hi - at);
            buffer.append(token.first(take));
            at += take;
            ++unit;
            inToken = 0;
            if (!flush(false)) return false;
        }
    }
    return flush(true);
}

bool TraceText::forEachUtf8Chunk(qint64 from, qint64 to, qint64 chunk,
                                 const std::function<bool(const char*, std::size_t)>& sink) const {
    // Stateless means that the encoder does not remember half a pair between calls; carry does
    // that instead.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes;
    // A surrogate pair split between two chunks is held back to the next one.
    QString carry;
    const bool done = forEachChunk(from, to, chunk, [&](QStringView text) {
        QString joined;
        QStringView part = text;
        if (!carry.isEmpty()) {
            joined = carry + text.toString();
            carry.clear();
            part = joined;
        }
        if (!part.isEmpty() && part.back().isHighSurrogate()) {
            carry = part.back();
            part.chop(1);
        }
        bytes = encoder.encode(part);
        return sink(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    });
    // A high surrogate left at the very end has no partner in the range and is encoded alone.
    // After sink has stopped the walk, nothing more is sent.
    if (done && !carry.isEmpty()) {
        bytes = encoder.encode(carry);
        return sink(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return done;
}

QString TraceText::text(qint64 from, qint64 to) const {
    from = std::clamp<qint64>(from, 0, size_);
    to = std::clamp<qint64>(to, from, size_);
    QString out;
    out.reserve(to - from);
    forEachChunk(from, to, 1 << 16, [&](QStringView part) {
        out += part;
        return true;
    });
    return out;
}

}  // namespace trace
