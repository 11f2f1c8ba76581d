// The pane's content against a plain string that goes through the same appends and edits.
#include "trace/trace_text.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>
#include <thread>

#include "trace/trace_format.h"

namespace {

using trace::TraceText;

::testing::AssertionResult sameText(const QString& actual, const QString& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": \"" << actual.mid(at - 10, 30).toStdString() << "\" vs \""
           << expected.mid(at - 10, 30).toStdString() << "\"";
}

// A content and its model, fed the same way.
struct Pair {
    TraceText text;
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
        model += trace::normalizedLineBreaks(s);
    }
    void replace(qint64 from, qint64 to, const QString& s) {
        text.replace(from, to, s);
        model.replace(from, to - from, trace::normalizedLineBreaks(s));
    }
};

std::vector<std::uint8_t> randomBytes(QRandomGenerator& random, int n) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    for (auto& b : out) b = static_cast<std::uint8_t>(random.bounded(256));
    return out;
}

TEST(TraceText, RandomAppendsAndEditsKeepTheTrueText) {
    QRandomGenerator random(11);
    Pair p;
    const QString samples[] = {"打开文件", "\n", "a\r\nb", "x", "\r", QString(QChar(0x2029)),
                               "😀",        "  ", "note"};
    for (int step = 0; step < 800; ++step) {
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
                const qint64 from = random.bounded(p.model.size() + 1);
                const qint64 to = std::min<qint64>(p.model.size(), from + random.bounded(40));
                // Never inside a surrogate pair: the operator's caret cannot stop there.
                if ((from > 0 && from < p.model.size() && p.model[from].isLowSurrogate()) ||
                    (to > 0 && to < p.model.size() && p.model[to].isLowSurrogate())) {
                    break;
                }
                p.replace(from, to,
                          random.bounded(3) == 0
                              ? QString()
                              : samples[random.bounded(int(std::size(samples)))]);
            }
        }
        ASSERT_EQ(p.text.size(), p.model.size()) << "step " << step;
    }
    EXPECT_TRUE(sameText(p.text.text(0, p.text.size()), p.model));
    for (int i = 0; i < 500; ++i) {
        const qint64 from = random.bounded(p.model.size());
        const qint64 to = std::min<qint64>(p.model.size(), from + random.bounded(3000));
        ASSERT_TRUE(sameText(p.text.text(from, to), p.model.mid(from, to - from)));
        ASSERT_EQ(p.text.charAt(from), p.model[from]);
    }
    QByteArray utf8;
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
    const QString expected = p.model;

    // Another thread reads the snapshot while this one appends into the same blocks and edits.
    QString read;
    std::thread reader([&] { read = snapshot.text(0, snapshot.size()); });
    for (int i = 0; i < 2000; ++i) {
        p.decimal(randomBytes(random, 17));
        p.hex(static_cast<std::uint8_t>(i));
    }
    p.replace(10, 50000, "cut");
    reader.join();
    EXPECT_TRUE(sameText(read, expected));
    EXPECT_TRUE(sameText(snapshot.text(0, snapshot.size()), expected));
    EXPECT_TRUE(sameText(p.text.text(0, p.text.size()), p.model));
}

TEST(TraceText, CuttingInsideAByteTraceLeavesItsHalvesAsText) {
    Pair p;
    p.decimal({255, 7, 58});
    p.replace(1, 2, "");  // "2" "5  " -> "25  "
    EXPECT_EQ(p.text.text(0, p.text.size()), "25  7  58  ");
    p.replace(5, 5, "x");
    EXPECT_EQ(p.text.text(0, p.text.size()), "25  7x  58  ");
    p.text.appendDecimal(std::vector<std::uint8_t>{1}.data(), 1);
    EXPECT_EQ(p.text.text(0, p.text.size()), "25  7x  58  1  ");
    EXPECT_EQ(p.text.revision(), 2u);
    p.text.clear();
    EXPECT_TRUE(p.text.isEmpty());
    EXPECT_EQ(p.text.text(0, 10), "");
}

}  // namespace
