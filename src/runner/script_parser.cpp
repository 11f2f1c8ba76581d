#include "runner/script_parser.h"

#include <QStringList>
#include <cmath>

#include "commands/command_table.h"

namespace runner {

namespace {

using Kind = Statement::Kind;

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

bool isNameStart(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool isNameChar(QChar c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// One line's reading: the line's text, its number, a position in it, and its errors.
class LineReader {
  public:
    LineReader(QStringView line, int number, std::vector<ScriptError>& errors)
        : line_(line), number_(number), errors_(errors) {}

    SourcePos here() const { return {number_, static_cast<int>(pos_) + 1}; }
    SourcePos at(qsizetype pos) const { return {number_, static_cast<int>(pos) + 1}; }

    void skipBlanks() {
        while (pos_ < line_.size() && isBlank(line_[pos_])) ++pos_;
    }
    // At the end of the statement: the line's end or a comment.
    bool atEnd() {
        skipBlanks();
        return pos_ >= line_.size() || line_[pos_] == u'#';
    }
    ScriptText word() {
        skipBlanks();
        const qsizetype start = pos_;
        while (pos_ < line_.size() && !isBlank(line_[pos_]) && line_[pos_] != u'#') ++pos_;
        return {line_.mid(start, pos_ - start).toString(), at(start)};
    }
    // Every word up to the statement's end.
    std::vector<ScriptText> words() {
        std::vector<ScriptText> out;
        while (!atEnd()) out.push_back(word());
        return out;
    }
    // An argument to the end of the statement, quoted or bare; nullopt when there is none
    // (or it was malformed, which is reported).
    std::optional<ScriptText> argument() {
        if (atEnd()) return std::nullopt;
        if (line_[pos_] == u'"') return quoted();
        const qsizetype start = pos_;
        while (pos_ < line_.size() && line_[pos_] != u'#') ++pos_;
        qsizetype end = pos_;
        while (end > start && isBlank(line_[end - 1])) --end;
        return ScriptText{line_.mid(start, end - start).toString(), at(start)};
    }
    void error(SourcePos where, const QString& message) {
        errors_.push_back({where, message});
        failed_ = true;
    }
    bool failed() const { return failed_; }

  private:
    std::optional<ScriptText> quoted() {
        const qsizetype open = pos_++;
        QString text;
        for (;;) {
            if (pos_ >= line_.size()) {
                error(at(open), QStringLiteral("the quote is not closed"));
                return std::nullopt;
            }
            const QChar c = line_[pos_++];
            if (c == u'"') break;
            if (c != u'\\') {
                text += c;
                continue;
            }
            if (pos_ >= line_.size()) continue;  // reported as the unclosed quote
            const QChar e = line_[pos_++];
            switch (e.unicode()) {
                case u'"':
                case u'\\':
                    text += e;
                    break;
                // A mark no text holds, which the compiler turns into "$" once references are
                // filled in.
                case u'$':
                    text += kLiteralDollar;
                    break;
                case u'n':
                    text += u'\n';
                    break;
                case u'r':
                    text += u'\r';
                    break;
                case u't':
                    text += u'\t';
                    break;
                default:
                    error(at(pos_ - 2), QStringLiteral("unknown escape \\%1").arg(e));
                    return std::nullopt;
            }
        }
        if (!atEnd()) {
            error(here(), QStringLiteral("text after the closing quote"));
            return std::nullopt;
        }
        return ScriptText{text, at(open)};
    }

    QStringView line_;
    qsizetype pos_ = 0;
    int number_;
    std::vector<ScriptError>& errors_;
    bool failed_ = false;
};

// `${NAME}` references are well formed; a `$` not followed by `{` stands for itself.
void checkReferences(const ScriptText& text, LineReader& reader) {
    const QString& s = text.text;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'$' || i + 1 >= s.size() || s[i + 1] != u'{') continue;
        // Columns count from the text's start; inside quotes escapes shift them a little,
        // which only matters for texts that need them.
        const SourcePos where{text.at.line, text.at.column + static_cast<int>(i)};
        qsizetype j = i + 2;
        if (j >= s.size() || !isNameStart(s[j])) {
            reader.error(where, QStringLiteral("a reference needs a name: ${NAME}"));
            return;
        }
        while (j < s.size() && isNameChar(s[j])) ++j;
        if (j >= s.size() || s[j] != u'}') {
            reader.error(where, QStringLiteral("the reference is not closed with }"));
            return;
        }
        i = j;
    }
}

bool hasReference(const QString& s) {
    return s.contains(QStringLiteral("${"));
}

void checkDuration(const ScriptText& text, LineReader& reader) {
    checkReferences(text, reader);
    if (!hasReference(text.text) && !parseDuration(text.text)) {
        reader.error(
            text.at,
            QStringLiteral("not a duration: '%1' (write 500ms, 2s, 250us or 0)").arg(text.text));
    }
}

void checkHexWord(const ScriptText& word, bool wildcard, LineReader& reader) {
    checkReferences(word, reader);
    if (hasReference(word.text)) return;
    const QString& w = word.text;
    const bool hex = w.size() == 2 && isHexDigit(w[0]) && isHexDigit(w[1]);
    if (hex || (wildcard && w == QStringLiteral("??"))) return;
    reader.error(word.at, wildcard
                              ? QStringLiteral("not a byte: '%1' (two hex digits, or ?\?)").arg(w)
                              : QStringLiteral("not a byte: '%1' (two hex digits)").arg(w));
}

void needEnd(LineReader& reader) {
    if (!reader.atEnd()) reader.error(reader.here(), QStringLiteral("unexpected text"));
}

// Each statement's rest of the line, after its first word; the statement's kind is set.
void parseSend(LineReader& reader, Statement& st) {
    st.kind = Kind::Send;
    st.words = reader.words();
    if (st.words.empty()) reader.error(reader.here(), QStringLiteral("send needs its bytes"));
    for (const ScriptText& word : st.words) checkHexWord(word, false, reader);
}

// Takes "within DURATION" off the end of an expect's words.
bool takeWithin(LineReader& reader, std::vector<ScriptText>& words, Statement& st) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].text != QStringLiteral("within")) continue;
        if (i + 2 != words.size()) {
            reader.error(words[i].at, QStringLiteral("within needs one duration, at the end"));
            return false;
        }
        st.within = words[i + 1];
        checkDuration(*st.within, reader);
        words.resize(i);
        break;
    }
    return true;
}

void parseExpect(LineReader& reader, Statement& st) {
    st.kind = Kind::Expect;
    std::vector<ScriptText> words = reader.words();
    if (!takeWithin(reader, words, st)) return;
    if (!words.empty() && words[0].text == QStringLiteral("nothing")) {
        st.nothing = true;
        if (words.size() > 1)
            reader.error(words[1].at, QStringLiteral("expect nothing takes no bytes"));
        return;
    }
    st.words = std::move(words);
    if (st.words.empty())
        reader.error(reader.here(), QStringLiteral("expect needs its bytes, or nothing"));
    for (const ScriptText& word : st.words) checkHexWord(word, true, reader);
}

void parseDurationStatement(LineReader& reader, Statement& st, Kind kind, const QString& word) {
    st.kind = kind;
    st.value = reader.argument();
    if (!st.value) {
        reader.error(reader.here(), word + QStringLiteral(" needs a duration"));
        return;
    }
    checkDuration(*st.value, reader);
    needEnd(reader);
}

bool isName(const QString& text) {
    bool good = !text.isEmpty() && isNameStart(text[0]);
    for (QChar c : text) good = good && isNameChar(c);
    return good;
}

void parseSet(LineReader& reader, Statement& st) {
    st.kind = Kind::Set;
    const ScriptText name = reader.word();
    if (!isName(name.text)) {
        reader.error(name.text.isEmpty() ? reader.here() : name.at,
                     QStringLiteral("set needs a name (letters, digits, _) and a value"));
        return;
    }
    if (name.text == QStringLiteral("station") || name.text == QStringLiteral("port")) {
        reader.error(name.at, QStringLiteral("${%1} is the run's own").arg(name.text));
        return;
    }
    st.name = name.text;
    st.value = reader.argument();
    if (!st.value && !reader.failed())
        reader.error(reader.here(), QStringLiteral("set %1 needs a value").arg(st.name));
    if (st.value) checkReferences(*st.value, reader);
}

void parseRepeat(LineReader& reader, Statement& st) {
    st.kind = Kind::Repeat;
    st.value = reader.argument();
    if (!st.value) {
        reader.error(reader.here(), QStringLiteral("repeat needs a count"));
        return;
    }
    checkReferences(*st.value, reader);
    bool ok = false;
    const int n = st.value->text.toInt(&ok);
    if (!hasReference(st.value->text) && (!ok || n < 1))
        reader.error(st.value->at,
                     QStringLiteral("not a count: '%1' (1 or more)").arg(st.value->text));
}

void parseTest(LineReader& reader, Statement& st) {
    st.kind = Kind::Test;
    const auto name = reader.argument();
    if (!name || name->text.isEmpty()) {
        if (!reader.failed()) reader.error(reader.here(), QStringLiteral("test needs a name"));
        return;
    }
    checkReferences(*name, reader);
    st.value = name;
}

void parseCommand(LineReader& reader, Statement& st, const commands::CommandSpec& spec,
                  const QString& word) {
    st.kind = Kind::Command;
    st.name = QLatin1String(spec.name);
    if (!spec.editBox) {
        needEnd(reader);
        return;
    }
    st.value = reader.argument();
    if (!st.value && !reader.failed())
        reader.error(reader.here(), QStringLiteral("%1 needs %2 (\"\" for an empty one)")
                                        .arg(word, QString::fromUtf16(spec.boxAsks)));
    if (st.value) checkReferences(*st.value, reader);
}

// One statement from a line that is not blank or a comment; nullopt for `end` (the caller's)
// and for a line with an error (reported).
std::optional<Statement> parseLine(LineReader& reader) {
    Statement st;
    st.at = reader.here();
    const ScriptText head = reader.word();
    const QString& w = head.text;
    if (w == QStringLiteral("send")) {
        parseSend(reader, st);
    } else if (w == QStringLiteral("expect")) {
        parseExpect(reader, st);
    } else if (w == QStringLiteral("wait")) {
        parseDurationStatement(reader, st, Kind::Wait, w);
    } else if (w == QStringLiteral("timeout")) {
        parseDurationStatement(reader, st, Kind::Timeout, w);
    } else if (w == QStringLiteral("pace")) {
        parseDurationStatement(reader, st, Kind::Pace, w);
    } else if (w == QStringLiteral("set")) {
        parseSet(reader, st);
    } else if (w == QStringLiteral("repeat")) {
        parseRepeat(reader, st);
    } else if (w == QStringLiteral("test")) {
        parseTest(reader, st);
    } else if (const commands::CommandSpec* spec = commands::findCommand(w)) {
        parseCommand(reader, st, *spec, w);
    } else if (w == QStringLiteral("end")) {
        needEnd(reader);
        return std::nullopt;
    } else {
        reader.error(head.at, QStringLiteral("unknown statement '%1'").arg(w));
    }
    if (reader.failed()) return std::nullopt;
    return st;
}

QString blockName(Kind kind) {
    return kind == Kind::Repeat ? QStringLiteral("repeat") : QStringLiteral("test");
}

}  // namespace

namespace {

// The blocks open while the lines are read, innermost last, over the script's own statements.
class BlockStack {
  public:
    explicit BlockStack(ParseOutcome& out) : out_(out) {}

    std::vector<Statement>& target() {
        return open_.empty() ? out_.script.statements : open_.back().body;
    }
    void openBlock(Statement block) { open_.push_back(std::move(block)); }
    void close(SourcePos at) {
        if (open_.empty()) {
            out_.errors.push_back({at, QStringLiteral("end without repeat or test")});
            return;
        }
        Statement done = std::move(open_.back());
        open_.pop_back();
        target().push_back(std::move(done));
    }
    // A block whose line failed still opens, so that its end does not count as stray.
    void openFailed(const QString& head, SourcePos at) {
        if (head != QStringLiteral("repeat") && head != QStringLiteral("test")) return;
        Statement placeholder;
        placeholder.kind = head == QStringLiteral("repeat") ? Kind::Repeat : Kind::Test;
        placeholder.at = at;
        open_.push_back(std::move(placeholder));
    }
    void add(Statement st, LineReader& reader) {
        if (st.kind == Kind::Test && !open_.empty()) {
            reader.error(st.at, QStringLiteral("a test cannot be inside a %1 (line %2)")
                                    .arg(blockName(open_.front().kind))
                                    .arg(open_.front().at.line));
        }
        if (st.kind == Kind::Repeat || st.kind == Kind::Test) {
            open_.push_back(std::move(st));
            return;
        }
        target().push_back(std::move(st));
    }
    void finish() {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            out_.errors.push_back({it->at, blockName(it->kind) + QStringLiteral(" without end")});
    }

  private:
    ParseOutcome& out_;
    std::vector<Statement> open_;
};

}  // namespace

ParseOutcome parseScript(QStringView text) {
    ParseOutcome out;
    BlockStack blocks(out);
    const QStringList lines = text.toString().split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        if (i == 0 && line.startsWith(QChar(0xFEFF))) line = line.mid(1);
        LineReader reader(line, static_cast<int>(i) + 1, out.errors);
        if (reader.atEnd()) continue;
        const SourcePos start = reader.here();
        std::vector<ScriptError> ignored;
        const QString head = LineReader(line, 0, ignored).word().text;
        std::optional<Statement> st = parseLine(reader);
        if (head == QStringLiteral("end")) {
            if (!reader.failed()) blocks.close(start);
        } else if (!st) {
            if (reader.failed()) blocks.openFailed(head, start);
        } else {
            blocks.add(std::move(*st), reader);
        }
    }
    blocks.finish();
    std::stable_sort(
        out.errors.begin(), out.errors.end(), [](const ScriptError& a, const ScriptError& b) {
            return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
        });
    return out;
}

std::optional<std::chrono::microseconds> parseDuration(QStringView text) {
    if (text == QStringLiteral("0")) return std::chrono::microseconds(0);
    double scale = 0;
    QStringView number;
    if (text.endsWith(QStringLiteral("ms"))) {
        scale = 1000;
        number = text.chopped(2);
    } else if (text.endsWith(QStringLiteral("us"))) {
        scale = 1;
        number = text.chopped(2);
    } else if (text.endsWith(u's')) {
        scale = 1e6;
        number = text.chopped(1);
    } else {
        return std::nullopt;
    }
    if (number.isEmpty() || number.startsWith(u'-') || number.startsWith(u'+')) return std::nullopt;
    for (QChar c : number) {
        if (!(c.isDigit() && c.unicode() < 128) && c != u'.') return std::nullopt;
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    // A day is more than any bench waits; past it the count is surely a typing slip.
    if (!ok || value * scale > 86400e6) return std::nullopt;
    return std::chrono::microseconds(std::llround(value * scale));
}

QString durationText(std::chrono::microseconds duration) {
    const std::int64_t us = duration.count();
    if (us == 0) return QStringLiteral("0");
    if (us % 1000000 == 0 && us >= 10000000) return QStringLiteral("%1s").arg(us / 1000000);
    if (us % 1000 == 0) return QStringLiteral("%1ms").arg(us / 1000);
    if (us % 100 == 0) return QStringLiteral("%1ms").arg(static_cast<double>(us) / 1000.0);
    return QStringLiteral("%1us").arg(us);
}

QString quoteArgument(const QString& text) {
    bool bare = !text.isEmpty() && !isBlank(text.front()) && !isBlank(text.back()) &&
                text.front() != u'"' && !text.contains(u'#') && !text.contains(u'$') &&
                !text.contains(u'\\');
    for (QChar c : text) bare = bare && c != u'\n' && c != u'\r' && c != u'\t';
    if (bare) return text;
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'"':
                out += QStringLiteral("\\\"");
                break;
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u'$':
                out += QStringLiteral("\\$");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            default:
                out += c;
        }
    }
    return out + u'"';
}

}  // namespace runner
