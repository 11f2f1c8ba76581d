// A log laid out without a widget, as the pane lays its own out: its content, the same text
// as a string to look things up in, and its lines in a monospaced font (every character as
// wide as the next, so that columns line up from one line to another).
#pragma once

#include <QFont>
#include <QString>
#include <vector>

#include "trace/trace_format.h"
#include "trace/trace_layout.h"
#include "trace/trace_text.h"

namespace trace_test {

struct LaidOutLog {
    trace::TraceText text;
    QString model;
    trace::TraceLayout layout{text};

    void decimal(const std::vector<std::uint8_t>& bytes) {
        text.appendDecimal(bytes.data(), bytes.size());
        model += trace::decimalTrace(bytes.data(), bytes.size());
    }
    void hex(std::uint8_t b) {
        text.appendHex(b);
        model += trace::hexTrace(b);
    }
    void plain(const QString& s) {
        text.appendText(s);
        model += s;
    }
    // Lines `pixels` wide.
    void layOut(int pixels) { layout.reset(QFont("DejaVu Sans Mono", 11), trace::toFixed(pixels)); }
    qint64 at(const QString& s, qint64 from = 0) const { return model.indexOf(s, from); }
};

// Bytes whose decimal traces take every length (1 to 3 digits), the same on every run.
inline std::vector<std::uint8_t> someBytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
    return out;
}

}  // namespace trace_test
