#include "runner/script_compiler.h"

#include <QStringList>

#include "commands/command_table.h"
#include "runner/script_parser.h"

namespace runner {

namespace {

using Kind = Statement::Kind;

class Compiler {
  public:
    explicit Compiler(const Variables& variables) : variables_(variables) {}

    std::vector<PlanStep> block(const std::vector<Statement>& statements) {
        Block b;
        for (const Statement& st : statements) statement(st, b);
        return std::move(b.steps);
    }

    std::vector<ScriptError> errors;

  private:
    // What a block has built so far, and the command an expect of it would belong to.
    struct Block {
        std::vector<PlanStep> steps;
        int lastCommandLine = 0;
        bool lastCommandExpected = false;
    };

    void statement(const Statement& st, Block& b) {
        PlanStep step;
        step.line = st.at.line;
        switch (st.kind) {
            case Kind::Command:
                command(st, step);
                commandAdded(b, std::move(step));
                break;
            case Kind::Send:
                step.kind = PlanStep::Kind::Command;
                step.name = step.label = QStringLiteral("send");
                for (const PatternByte& byte : bytes(st.words, false))
                    step.frame.push_back(byte.value);
                step.pace = pace_;
                commandAdded(b, std::move(step));
                break;
            case Kind::Expect:
                expect(st, b, step);
                break;
            case Kind::Wait:
                step.kind = PlanStep::Kind::Wait;
                step.duration = duration(*st.value);
                b.steps.push_back(std::move(step));
                break;
            case Kind::Timeout:
                timeout_ = duration(*st.value);
                break;
            case Kind::Pace:
                pace_ = duration(*st.value);
                break;
            case Kind::Set:
                variables_[st.name] = fill(*st.value);
                break;
            case Kind::Repeat:
            case Kind::Test:
                nested(st, step);
                b.steps.push_back(std::move(step));
                // The last command ran inside the block: an expect after it has none of its
                // own block's.
                b.lastCommandLine = 0;
                break;
        }
    }

    void commandAdded(Block& b, PlanStep step) {
        b.lastCommandLine = step.line;
        b.lastCommandExpected = false;
        b.steps.push_back(std::move(step));
    }

    void command(const Statement& st, PlanStep& step) {
        const commands::CommandSpec* spec = commands::findCommand(st.name);
        const QString argument = st.value ? fill(*st.value) : QString();
        const commands::FrameOutcome frame = spec->build(spec->code, argument);
        if (!frame.failure.isEmpty())
            error(st.value ? st.value->at : st.at, st.name + QStringLiteral(": ") + frame.failure);
        step.kind = PlanStep::Kind::Command;
        step.name = st.name;
        step.label = QString::fromUtf16(spec->label);
        step.frame = frame.bytes;
        step.pausesAfter = spec->pausesAfter;
        step.pace = pace_;
    }

    void expect(const Statement& st, Block& b, PlanStep& step) {
        if (b.lastCommandLine == 0) {
            error(st.at, QStringLiteral("expect has no command before it in its block"));
        } else if (b.lastCommandExpected) {
            error(st.at, QStringLiteral("the command of line %1 has an expect already")
                             .arg(b.lastCommandLine));
        }
        b.lastCommandExpected = true;
        step.kind = PlanStep::Kind::Expect;
        step.nothing = st.nothing;
        step.pattern = bytes(st.words, true);
        if (!st.nothing && step.pattern.empty())
            error(st.at, QStringLiteral("expect needs its bytes, or nothing"));
        step.bound = st.within ? duration(*st.within) : timeout_;
        b.steps.push_back(std::move(step));
    }

    void nested(const Statement& st, PlanStep& step) {
        if (st.kind == Kind::Repeat) {
            step.kind = PlanStep::Kind::Repeat;
            const QString count = fill(*st.value);
            bool ok = false;
            step.count = count.toInt(&ok);
            if (!ok || step.count < 1)
                error(st.value->at, QStringLiteral("not a count: '%1' (1 or more)").arg(count));
        } else {
            step.kind = PlanStep::Kind::Test;
            step.testName = fill(*st.value);
        }
        step.body = block(st.body);
    }

    void error(SourcePos at, const QString& message) { errors.push_back({at, message}); }

    // The text with its references filled in.
    QString fill(const ScriptText& text) {
        const QString& s = text.text;
        QString out;
        out.reserve(s.size());
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s[i] == u'$' && i + 1 < s.size() && s[i + 1] == u'{') {
                const qsizetype close = s.indexOf(u'}', i + 2);
                const QString name = s.mid(i + 2, close - i - 2);
                const auto found = variables_.find(name);
                if (found == variables_.end()) {
                    error({text.at.line, text.at.column + static_cast<int>(i)},
                          QStringLiteral("${%1} has no value (set it, or give --var %1=VALUE)")
                              .arg(name));
                } else {
                    out += found->second;
                }
                i = close;
                continue;
            }
            out += s[i] == kLiteralDollar ? QChar(u'$') : s[i];
        }
        return out;
    }

    std::chrono::microseconds duration(const ScriptText& text) {
        const QString filled = fill(text);
        const auto value = parseDuration(filled);
        if (!value) {
            error(text.at,
                  QStringLiteral("not a duration: '%1' (write 500ms, 2s, 250us or 0)").arg(filled));
            return {};
        }
        return *value;
    }

    // Hex words, each of which may have filled in to several.
    Pattern bytes(const std::vector<ScriptText>& words, bool wildcards) {
        Pattern out;
        for (const ScriptText& word : words) {
            const QStringList parts = fill(word).split(u' ', Qt::SkipEmptyParts);
            for (const QString& part : parts) {
                if (wildcards && part == QStringLiteral("??")) {
                    out.push_back({0, true});
                    continue;
                }
                bool ok = part.size() == 2;
                const uint value = part.toUInt(&ok, 16);
                if (!ok || part.size() != 2 || part.startsWith(u'+') || part.startsWith(u'-')) {
                    error(word.at, QStringLiteral("not a byte: '%1'").arg(part));
                    continue;
                }
                out.push_back({static_cast<std::uint8_t>(value), false});
            }
        }
        return out;
    }

    Variables variables_;
    std::chrono::microseconds timeout_ = kDefaultTimeout;
    std::chrono::microseconds pace_ = kDefaultPace;
};

}  // namespace

CompileOutcome compileScript(const Script& script, const Variables& variables) {
    Compiler compiler(variables);
    CompileOutcome out;
    out.plan.steps = compiler.block(script.statements);
    out.errors = std::move(compiler.errors);
    std::stable_sort(
        out.errors.begin(), out.errors.end(), [](const ScriptError& a, const ScriptError& b) {
            return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
        });
    return out;
}

std::int64_t expectCount(const std::vector<PlanStep>& steps) {
    std::int64_t n = 0;
    for (const PlanStep& step : steps) {
        if (step.kind == PlanStep::Kind::Expect) ++n;
        if (step.kind == PlanStep::Kind::Repeat) n += step.count * expectCount(step.body);
        if (step.kind == PlanStep::Kind::Test) n += expectCount(step.body);
    }
    return n;
}

}  // namespace runner
