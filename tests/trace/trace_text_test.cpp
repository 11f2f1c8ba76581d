// The pane's content against a plain string that goes through the same appends and edits.
#include "trace/trace_text.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>
#include <thread>

#include "trace/text_boundaries.h"
#include "trace/trace_format.h"

namespace {

using trace::TraceText;

::testing::AssertionResult sameText(const QString& actual, const QString& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // When one string is a prefix of the other, the loop ends at the shorter length, and the sizes
    // in the message tell the two apart.
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // For a difference near the start the position given to mid() is negative, and Qt then takes
    // that many characters off the length: at 4 it is mid(-6, 30), the first 24 characters. The
    // excerpt thus ends 20 characters past the difference, or at the end of the string.
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": \"" << actual.mid(at - 10, 30).toStdString() << "\" vs \""
           << expected.mid(at - 10, 30).toStdString() << "\"";
}

// A content and its model, fed the same way.
struct Pair {
    TraceText text;
    // Stands for the right answer only while every change goes through the methods below. A test
    // that calls the content directly leaves the model behind and must compare with literals from
    // then on.
    QString model;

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
        // Normalized piece by piece, before joining: a "\r" and a "\n" added by two calls are
        // never seen together as one break.
        model += trace::normalizedLineBreaks(s);
    }
    void replace(qint64 from, qint64 to, const QString& s) {
        text.replace(from, to, s);
        // The content takes an exclusive end offset and QString a length, hence the subtraction.
        // Both offsets refer to the text before the edit, and the new text is normalized first so
        // that later offsets still agree.
        model.replace(from, to - from, trace::normalizedLineBreaks(s));
    }
};

std::vector<std::uint8_t> randomBytes(QRandomGenerator& random, int n) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    for (auto& b : out) b = static_cast<std::uint8_t>(random.bounded(256));
    return out;
}

TEST(TraceText, RandomAppendsAndEditsKeepTheTrueText) {
    // The fixed seed replays the same steps on each run, so a step number from a failure message
    // can be reproduced.
    QRandomGenerator random(11);
    Pair p;
    const QString samples[] = {"打开文件", "\n", "a\r\nb", "x", "\r", QString(QChar(0x2029)),
                               "😀",        "  ", "note"};
    for (int step = 0; step < 800; ++step) {
        // Values 0 to 2 append, one kind each; 3, 4 and 5 all fall to the default, so half of the
        // steps are edits.
        switch (random.bounded(6)) {
            case 0:
                // Sizes that cross the byte blocks now and then.
                p.decimal(randomBytes(random, random.bounded(3) == 0 ? 40000 : random.bounded(50)));
                break;
            case 1:
                for (int i = random.bounded(20); i > 0; --i)
                    p.hex(static_cast<std::uint8_t>(random.bounded(256)));
                break;
            case 2:
                p.plain(samples[random.bounded(int(std::size(samples)))]);
                break;
            default: {
                // The extra one lets an edit start just past the last character, which also keeps
                // the bound above zero while the model is still empty.
                const qint64 from = random.bounded(p.model.size() + 1);
                // A length of 0 makes the edit a pure insertion; otherwise up to 39 characters go,
                // cut short at the end of the text.
                const qint64 to = std::min<qint64>(p.model.size(), from + random.bounded(40));
                // Never inside a surrogate pair: the operator's caret cannot stop there.
                if ((from > 0 && from < p.model.size() && p.model[from].isLowSurrogate()) ||
                    (to > 0 && to < p.model.size() && p.model[to].isLowSurrogate())) {
                    // Leaves the switch and not the loop: the step makes no edit, and the size
                    // check below still runs.
                    break;
                }
                p.replace(from, to,
                          random.bounded(3) == 0
                              ? QString()
                              : samples[random.bounded(int(std::size(samples)))]);
            }
        }
        // Sizes are compared after every step, so a drift in length is pinned to the step that
        // caused it; the characters are compared once the loop is done.
        ASSERT_EQ(p.text.size(), p.model.size()) << "step " << step;
    }
    EXPECT_TRUE(sameText(p.text.text(0, p.text.size()), p.model));
    for (int i = 0; i < 500; ++i) {
        // Here the bound is the size itself, without the extra one, because charAt() and the
        // model's index both need a character at this position.
        const qint64 from = random.bounded(p.model.size());
        const qint64 to = std::min<qint64>(p.model.size(), from + random.bounded(3000));
        ASSERT_TRUE(sameText(p.text.text(from, to), p.model.mid(from, to - from)));
        ASSERT_EQ(p.text.charAt(from), p.model[from]);
    }
    QByteArray utf8;
    // The chunks are joined before the comparison, so the check covers the bytes and their order,
    // not where the chunks are cut.
    p.text.forEachUtf8Chunk(0, p.text.size(), 777, [&](const char* data, std::size_t n) {
        utf8.append(data, qsizetype(n));
        return true;
    });
    EXPECT_EQ(utf8, p.model.toUtf8());
}

TEST(TraceText, ASnapshotKeepsItsTextWhileTheOriginalGoesOn) {
    QRandomGenerator random(3);
    Pair p;
    p.decimal(randomBytes(random, 70000));
    p.plain("label\n");
    for (int i = 0; i < 100; ++i) p.hex(static_cast<std::uint8_t>(i));
    const TraceText snapshot = p.text.snapshot();
    // Copied at the same moment as the snapshot. QString detaches when the model next changes, so
    // this copy stays at the old text.
    const QString expected = p.model;

    // Another thread reads the snapshot while this one appends into the same blocks and edits.
    QString read;
    // The result is written by the reader alone and looked at only after join(), which orders the
    // two threads; no lock is needed for it.
    std::thread reader([&] { read = snapshot.text(0, snapshot.size()); });
    for (int i = 0; i < 2000; ++i) {
        p.decimal(randomBytes(random, 17));
        p.hex(static_cast<std::uint8_t>(i));
    }
    // Removes 49990 characters that the snapshot must still show, possibly while the reader is in
    // the middle of them.
    p.replace(10, 50000, "cut");
    reader.join();
    EXPECT_TRUE(sameText(read, expected));
    // The reader may have finished before the first change was made, so the snapshot is read once
    // more now that all of them are done.
    EXPECT_TRUE(sameText(snapshot.text(0, snapshot.size()), expected));
    EXPECT_TRUE(sameText(p.text.text(0, p.text.size()), p.model));
}

TEST(TraceText, CuttingInsideAByteTraceLeavesItsHalvesAsText) {
    Pair p;
    p.decimal({255, 7, 58});
    p.replace(1, 2, "");  // "2" "5  " -> "25  "
    EXPECT_EQ(p.text.text(0, p.text.size()), "25  7  58  ");
    // Equal offsets remove nothing: the "x" goes in behind the "7" at index 4, ahead of the two
    // spaces that followed it.
    p.replace(5, 5, "x");
    EXPECT_EQ(p.text.text(0, p.text.size()), "25  7x  58  ");
    // The temporary vector lives until the end of the whole statement, so its pointer holds for
    // the call.
    p.text.appendDecimal(std::vector<std::uint8_t>{1}.data(), 1);
    EXPECT_EQ(p.text.text(0, p.text.size()), "25  7x  58  1  ");
    // Only the two replacements have counted; neither the append before them nor the one after
    // raised the number.
    EXPECT_EQ(p.text.revision(), 2u);
    p.text.clear();
    EXPECT_TRUE(p.text.isEmpty());
    // A range that reaches past the end yields what is there, here nothing.
    EXPECT_EQ(p.text.text(0, 10), "");
}

// Received and sent bytes between lines of text, and edits that put line breaks amid them.
void feedParagraphs(Pair& p, QRandomGenerator& random) {
    for (int step = 0; step < 300; ++step) {
        switch (random.bounded(4)) {
            case 0:
                p.decimal(randomBytes(random, random.bounded(4) == 0 ? 30000 : random.bounded(40)));
                break;
            case 1:
                for (int i = random.bounded(12); i > 0; --i)
                    p.hex(static_cast<std::uint8_t>(random.bounded(256)));
                break;
            case 2:
                p.plain(random.bounded(2) == 0 ? "\n" : "ab\ncd\nef gh\n\nij\nkl mn\nop");
                break;
            default: {
                // All text fed here is ASCII, so no offset can fall inside a surrogate pair and
                // the check of the other random test is not needed.
                const qint64 from = random.bounded(p.model.size() + 1);
                const qint64 to = std::min<qint64>(p.model.size(), from + random.bounded(30));
                p.replace(from, to, random.bounded(2) == 0 ? "\n" : "x");
            }
        }
    }
}

// A limit `pos` + `sign` * a distance, either a few characters or a few hundred, in the text.
qint64 limitNear(QRandomGenerator& random, qint64 pos, int sign, qint64 size) {
    const qint64 distance = random.bounded(random.bounded(2) == 0 ? 8 : 300);
    // The clamp keeps a limit within the text: position 5 less a distance of 9 gives 0, not -4.
    return std::clamp<qint64>(pos + sign * distance, 0, size);
}

// Line breaks sit only in text pieces: the paragraph bounds skip the traces' pieces whole and
// stop at the limits given, whatever the edits made of the pieces.
TEST(TraceText, ParagraphBoundsAreTheLineBreaksWithinTheLimits) {
    QRandomGenerator random(5);
    Pair p;
    feedParagraphs(p, random);
    const qint64 size = p.model.size();
    std::vector<qint64> breaks;
    for (qint64 at = p.model.indexOf(u'\n'); at >= 0; at = p.model.indexOf(u'\n', at + 1))
        breaks.push_back(at);
    // The loop below picks from this list by a random index, which an empty list could not serve.
    ASSERT_FALSE(breaks.empty());
    for (int i = 0; i < 3000; ++i) {
        // Anywhere, or a few characters around a line break; no limit, or one near.
        const qint64 pos =
            random.bounded(2) == 0
                ? random.bounded(size + 1)
                : limitNear(random, breaks[random.bounded(static_cast<quint32>(breaks.size()))],
                            random.bounded(2) == 0 ? 1 : -1, size);
        const qint64 floor = random.bounded(2) == 0 ? 0 : limitNear(random, pos, -1, size);
        const qint64 ceiling = random.bounded(2) == 0 ? size : limitNear(random, pos, 1, size);
        // A break at the position itself belongs to the paragraph's end, so the search starts one
        // before it. The guard also keeps -1 from reaching lastIndexOf(), which would take it as
        // the last character and search the whole text.
        const qsizetype head = pos > floor ? p.model.lastIndexOf(u'\n', pos - 1) : -1;
        const qsizetype tail = p.model.indexOf(u'\n', pos);
        // In "ab\ncd" at 4 the break before is at 2, so the start is 3. With a floor of 4 nothing
        // is searched and the floor itself is the answer.
        ASSERT_EQ(trace::paragraphStart(p.text, pos, floor), head >= floor ? head + 1 : floor)
            << "at " << pos << " from " << floor;
        // In "ab\ncd" at 0 the end is 2, the break's own position; with a ceiling of 1 it is 1. A
        // break exactly at the ceiling gives the same number either way.
        ASSERT_EQ(trace::paragraphEnd(p.text, pos, ceiling),
                  tail >= 0 && tail < ceiling ? tail : ceiling)
            << "at " << pos << " to " << ceiling;
    }
}

}  // namespace
