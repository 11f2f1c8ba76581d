// Where characters, words and paragraphs of a trace text begin and end: the one place the
// caret's moves, double and triple clicks, an accessibility client's queries and the line
// wrapper's look-around ask.
//
// Characters (grapheme clusters), words and sentences are Qt's text boundaries, looked for in
// a window of text around the position: the content may be one paragraph of hundreds of MB.
// Paragraphs run between line breaks, which only text pieces hold, so they are found by
// skipping the traces' pieces whole, as far as the bounds given.
#pragma once

#include <QTextBoundaryFinder>
#include <utility>

#include "trace/trace_text.h"

namespace trace {

// How far around a position the caret's moves look for a boundary.
inline constexpr qint64 kBoundaryWindow = 256;

// The caret position after or before pos: one grapheme cluster on, or back.
qint64 nextCharacter(const TraceText& text, qint64 pos);
qint64 previousCharacter(const TraceText& text, qint64 pos);

// The start of the next word (forward) or of this or the previous word (backward), as
// Ctrl+Right and Ctrl+Left move.
qint64 wordStart(const TraceText& text, qint64 pos, bool forward);

// The stretch [first, second) of the kind given (a grapheme cluster, a word, a sentence) that
// holds pos, looked for within `window` characters either side.
std::pair<qint64, qint64> itemAt(const TraceText& text, qint64 pos,
                                 QTextBoundaryFinder::BoundaryType type,
                                 qint64 window = kBoundaryWindow);

// Just past the last line break in [floor, pos), or floor when there is none.
qint64 paragraphStart(const TraceText& text, qint64 pos, qint64 floor = 0);
// The first line break in [pos, ceiling), or ceiling when there is none; ceiling <= size().
qint64 paragraphEnd(const TraceText& text, qint64 pos, qint64 ceiling);

}  // namespace trace
