// The pane shows its lines as Qt's own plain text edit would: the same breaks for the
// window's font and others, at several widths, and the same pixels.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>

#include "trace/trace_pane.h"

namespace {

using trace::TracePane;

// The window's font (what fontconfig gives for it), a monospaced one, the CJK one.
QList<QFont> fonts() {
    // The order matters: the tests further down take the first and second entries by index.
    return {QFont("MS Sans Serif", 8), QFont("DejaVu Sans Mono", 11),
            QFont("WenQuanYi Micro Hei", 9)};
}

const char* const kLabels[] = {"测试U盘",  "版本号", "关闭文件", "打开文件", "删除文件",
                               "创建文件", "写数据", "读数据",   "定位数据"};

struct Content {
    const char* name;
    std::function<void(TracePane&, QRandomGenerator&)> feed;
};

// Adds no line break, so however much arrives the pane holds a single paragraph. The comparison of
// scroll bars depends on that.
void receivedBytes(TracePane& pane, QRandomGenerator& random) {
    for (int batch = 0; batch < 60; ++batch) {
        // The upper bound is exclusive, so a batch has 1 to 299 bytes and is never empty.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(random.bounded(1, 300)));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random.bounded(256));
        pane.appendDecimal(bytes.data(), bytes.size());
    }
}

// Command labels on lines of their own, each followed by the frame's bytes.
void sentFrames(TracePane& pane, QRandomGenerator& random) {
    for (int frame = 0; frame < 40; ++frame) {
        pane.appendLine(QString::fromUtf8(kLabels[random.bounded(int(std::size(kLabels)))]));
        // Each frame gets 3 to 89 bytes, so some fit on one line and others wrap over several,
        // depending on the width.
        for (int i = random.bounded(3, 90); i > 0; --i) {
            pane.appendHex(static_cast<std::uint8_t>(random.bounded(256)));
        }
    }
}

// What an operator may type or paste, next to traces.
void typedText(TracePane& pane, QRandomGenerator& random) {
    const char* pieces[] = {
        "hello",      " ",     "  ",
        "world-wide", "\t",    "中文字符",
        "x",          "\n",    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
        "(58)",       "don't", "1,234.5",
        "，。",       "😀"};
    for (int i = 0; i < 400; ++i) {
        // About one step in eight adds a byte trace, so typed pieces end up directly against
        // traces with no break between them.
        if (random.bounded(8) == 0) {
            const std::uint8_t bytes[] = {7, 58, 255, 100};
            pane.appendDecimal(bytes, std::size(bytes));
        } else {
            pane.appendAtEnd(QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]));
        }
    }
}

// Received bytes must stay first: the pixel test recognizes the single-paragraph content by the
// address of this element.
const Content kContents[] = {
    {"received bytes", receivedBytes},
    {"sent frames", sentFrames},
    {"typed text", typedText},
};

QStringList referenceLines(const QPlainTextEdit& edit) {
    QStringList lines;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        // Called for its side effect, the returned rectangle is dropped: Qt's plain text layout
        // lays a block out when its bounds are asked for, and until then the block may have no
        // lines to count.
        edit.document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            // Line offsets count from the start of their block, so they index the block's text and
            // not the whole document.
            lines << block.text().mid(layout->lineAt(i).textStart(),
                                      layout->lineAt(i).textLength());
        }
    }
    return lines;
}

QStringList paneLines(TracePane& pane) {
    QStringList lines;
    const std::vector<qint64> starts = pane.lineStarts(0, pane.lineCount());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // A line runs to the start of the next one, and the last to the end of the text. If the
        // text ends in a line break, the last line is empty, as is Qt's last block.
        const qint64 end = i + 1 < starts.size() ? starts[i + 1] : pane.characterCount();
        QString line = pane.text(starts[i], end);
        // The pane's text keeps the line break, whereas QTextBlock::text() leaves it out. Spaces
        // at a wrap stay on both sides, so a difference in where they go still shows.
        if (line.endsWith('\n')) line.chop(1);
        lines << line;
    }
    return lines;
}

::testing::AssertionResult sameLines(const QStringList& actual, const QStringList& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const auto line = [](const QStringList& l, qsizetype i) {
        // One list may have run out where the other goes on, so the index is checked before the
        // line is fetched.
        return i < l.size() ? QStringLiteral("\"%1\"").arg(l[i]).toStdString()
                            : std::string("(none)");
    };
    return ::testing::AssertionFailure()
           << actual.size() << " lines against " << expected.size() << "; line " << at << ": "
           << line(actual, at) << " against " << line(expected, at);
}

struct Pair {
    Pair(const QFont& font, int width) {
        // A bar that came and went with the content would change the width left for the text, and
        // the line breaks with it.
        reference.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Both widgets go through the same calls, so font and outer size cannot differ between
        // them. The casts give the list one element type.
        for (QWidget* w : {static_cast<QWidget*>(&pane), static_cast<QWidget*>(&reference)}) {
            w->setFont(font);
            w->resize(width, 177);
            w->show();
        }
    }
    // To be called after feeding and before any comparison. The reference takes its text from the
    // pane itself, so the tests check how lines are laid out and not whether the content is right.
    void sync() {
        reference.setPlainText(pane.text());
        pane.updateNow();
        QApplication::processEvents();
    }
    TracePane pane;
    QPlainTextEdit reference;
};

TEST(TraceWrap, LinesBreakWhereQtsPlainTextEditBreaksThem) {
    for (const QFont& font : fonts()) {
        for (const Content& content : kContents) {
            for (int width : {315, 329, 201, 120, 64}) {
                SCOPED_TRACE(font.family().toStdString() + ", " + content.name + ", " +
                             std::to_string(width) + " px");
                // New widgets and a newly seeded generator for each combination: the same content
                // is wrapped at every width, and no layout is carried over from the one before.
                Pair pair(font, width);
                QRandomGenerator random(17);
                content.feed(pair.pane, random);
                pair.sync();
                EXPECT_TRUE(sameLines(paneLines(pair.pane), referenceLines(pair.reference)));
            }
        }
    }
}

TEST(TraceWrap, LinesFollowAWidthOrFontChange) {
    Pair pair(fonts()[0], 315);
    QRandomGenerator random(5);
    receivedBytes(pair.pane, random);
    sentFrames(pair.pane, random);
    pair.sync();
    // There is no second sync() after these changes: the pane has to wrap its lines anew from the
    // resize and the font change alone, with its text untouched.
    pair.pane.resize(180, 177);
    pair.reference.resize(180, 177);
    pair.pane.setFont(fonts()[1]);
    pair.reference.setFont(fonts()[1]);
    QApplication::processEvents();
    EXPECT_TRUE(sameLines(paneLines(pair.pane), referenceLines(pair.reference)));
}

// The pixels too: the text, its margins, the line spacing and, for the receive log (one
// paragraph, where Qt's own scroll range counts every line), the scroll bar.
TEST(TraceWrap, ThePaneLooksLikeQtsPlainTextEdit) {
    for (const Content& content : kContents) {
        // Comparing addresses works because the loop variable is a reference to the array's
        // element, not a copy.
        const bool oneParagraph = &content == &kContents[0];
        // -1 stands for the end of the scroll range. Contents with several paragraphs are compared
        // at the top only, so the loop runs four cases for the first content and one for each of
        // the others.
        for (int at : {0, 7, 8, -1}) {
            if (at != 0 && !oneParagraph) continue;
            SCOPED_TRACE(std::string(content.name) + ", top line " + std::to_string(at));
            Pair pair(fonts()[0], 315);
            QRandomGenerator random(9);
            content.feed(pair.pane, random);
            pair.sync();
            for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(&pair.pane),
                                              static_cast<QAbstractScrollArea*>(&pair.reference)}) {
                QScrollBar* bar = area->verticalScrollBar();
                // For the end each bar goes to its own maximum; the check below makes sure that
                // the two maxima are equal.
                bar->setValue(at < 0 ? bar->maximum() : at);
            }
            QApplication::processEvents();
            if (oneParagraph) {
                EXPECT_EQ(pair.pane.verticalScrollBar()->maximum(),
                          pair.reference.verticalScrollBar()->maximum());
                EXPECT_EQ(pair.pane.verticalScrollBar()->pageStep(),
                          pair.reference.verticalScrollBar()->pageStep());
            }
            // With one paragraph the whole widget is compared, frame and scroll bar included.
            // Otherwise only the viewport is, since the bars' ranges need not agree there.
            const QWidget* mine =
                oneParagraph ? static_cast<QWidget*>(&pair.pane) : pair.pane.viewport();
            const QWidget* theirs =
                oneParagraph ? static_cast<QWidget*>(&pair.reference) : pair.reference.viewport();
            // grab() is not const, hence the casts; the widgets themselves are not const objects.
            // The images are equal only if size and pixels are.
            EXPECT_TRUE(const_cast<QWidget*>(mine)->grab().toImage() ==
                        const_cast<QWidget*>(theirs)->grab().toImage());
        }
    }
}

}  // namespace
