// The lines in view without a widget: which position a point of the view hits, where a
// caret is drawn, at the ends of wrapped lines, of lines a line break ends and of the text;
// and the page and the scroll range, which are kept until the content or the height changes.
#include "trace/shown_lines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "laid_out_log.h"

namespace {

using trace::LaidOutLine;
using trace::ShownLines;

// Received bytes, a typed line, more received bytes: wrapped lines around a short one.
struct ViewLog : trace_test::LaidOutLog {
    ViewLog() {
        decimal(trace_test::someBytes(3000));
        plain("\nabcdefghij\n");
        decimal(trace_test::someBytes(200));
        layOut(300);
    }
};

const LaidOutLine& shownLine(const ShownLines& view, qint64 line) {
    for (const LaidOutLine& l : view.lines()) {
        if (l.line == line) return l;
    }
    ADD_FAILURE() << "line " << line << " is not in view";
    static const LaidOutLine none;
    return none;
}

// A point on the line's row, `x` pixels from the view's left edge.
QPoint onRow(const ShownLines& view, qint64 line, int x) {
    const LaidOutLine& l = shownLine(view, line);
    return QPoint(x, static_cast<int>(l.y + l.height / 2));
}

TEST(ShownLines, HitTestsAtTheEndsOfLines) {
    ViewLog log;
    ShownLines view(log.layout);
    view.setHeight(177);
    const qint64 letters = log.at("abcdefghij");
    const qint64 typed = log.layout.lineOf(letters);
    const qint64 wrapped = typed - 2;  // a line of traces that wraps into the next one
    view.setTop(wrapped - 1);
    const auto start = [&](qint64 line) { return log.layout.lineStart(line); };

    const struct {
        const char* name;
        QPoint point;
        qint64 position;
    } points[] = {
        {"right of a wrapped line: before its last blank, not the next line's start",
         onRow(view, wrapped, 2000), start(wrapped + 1) - 1},
        {"left of a wrapped line", onRow(view, wrapped, 0), start(wrapped)},
        {"right of a line a line break ends: before the break", onRow(view, typed, 2000),
         letters + 10},
        {"below the last line in view: on that line", QPoint(0, 5000), view.lines().back().start},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(view.positionAt(p.point), p.position);
    }

    const struct {
        const char* name;
        qint64 position;
        qint64 line;  // -1: not in view
    } carets[] = {
        {"where a line wraps: at the next line's start", start(wrapped + 1), wrapped + 1},
        {"before the last blank of a wrapped line: at its end", start(wrapped + 1) - 1, wrapped},
        {"before a line break: at the end of its line", letters + 10, typed},
        {"a line below the view", log.model.size(), -1},
    };
    for (const auto& c : carets) {
        SCOPED_TRACE(c.name);
        const QRect rect = view.cursorRect(c.position);
        if (c.line < 0) {
            EXPECT_FALSE(rect.isValid());
            continue;
        }
        ASSERT_TRUE(rect.isValid());
        EXPECT_EQ(rect.top(), static_cast<int>(shownLine(view, c.line).y));
    }
    EXPECT_EQ(view.cursorRect(start(wrapped + 1)).left(), ShownLines::kMargin);
    EXPECT_GT(view.cursorRect(start(wrapped + 1) - 1).left(), 200);

    // At the end of the text, the last line.
    view.setTop(view.scrollRange().lastTop);
    const qint64 last = log.layout.lineCount() - 1;
    EXPECT_EQ(view.positionAt(onRow(view, last, 2000)), log.model.size());
    EXPECT_EQ(view.cursorRect(log.model.size()).top(), static_cast<int>(shownLine(view, last).y));
}

// Wherever a caret is drawn, a click there puts it back there.
TEST(ShownLines, EveryCaretInViewIsHitAgainWhereItIsDrawn) {
    ViewLog log;
    ShownLines view(log.layout);
    view.setHeight(177);
    for (qint64 top : {qint64(0), log.layout.lineOf(log.at("abcdefghij")) - 3}) {
        view.setTop(top);
        for (const LaidOutLine& line : view.lines()) {
            if (line.y < 0 || line.y + line.height > view.height()) continue;
            const qint64 last = line.end == log.model.size() ? line.end : line.end - 1;
            for (qint64 pos = line.start; pos <= last; ++pos) {
                const QRect caret = view.cursorRect(pos);
                ASSERT_EQ(view.positionAt(QPoint(caret.left(), caret.center().y())), pos)
                    << "line " << line.line << ", position " << pos;
            }
        }
    }
}

TEST(ShownLines, ThePageAndTheRangeFollowTheHeightAndTheContent) {
    ViewLog log;
    ShownLines view(log.layout);
    // Ten lines of traces and the margins above and below: the page's limit, by a pixel.
    const qreal lineHeight = log.layout.metrics().lineHeight();
    const int tenLines = static_cast<int>(std::ceil(2 * ShownLines::kMargin + 1 + 10 * lineHeight));
    const struct {
        int height;
        int page;
    } heights[] = {{tenLines, 10}, {tenLines - 1, 9}, {3, 1}};
    for (const auto& h : heights) {
        SCOPED_TRACE(h.height);
        view.setHeight(h.height);
        EXPECT_EQ(view.linesPerPage(), h.page);
        EXPECT_EQ(view.scrollRange().lastTop, log.layout.lineCount() - h.page);
    }

    view.setHeight(tenLines);
    const qint64 before = view.scrollRange().lastTop;
    log.decimal(trace_test::someBytes(2000));
    view.invalidate();
    EXPECT_GT(view.scrollRange().lastTop, before);
    EXPECT_EQ(view.scrollRange().lastTop, log.layout.lineCount() - 10);
}

}  // namespace
