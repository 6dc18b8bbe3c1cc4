// SPDX-License-Identifier: AGPL-3.0-or-later
// Document messages: which pass the limiter (repeats, the budget per window, the bound on
// remembered texts, a clock going back), and MuPDF's warnings and errors arriving in the
// engine's log category instead of standard error.

#include <engine/fitz/EngineLog.h>
#include <engine/fitz/FitzContext.h>
#include <engine/fitz/MessageLimiter.h>

#include <QStringList>

#include <MessageCapture.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

namespace {

// Checks the message limiter alone with tables of timed messages, then the whole way from MuPDF to
// the engine's log. In the tables the time is an argument, so no test has to wait for a window to
// pass. The second part routes a context's messages through a limiter, raises one error and
// thousands of warnings, and reads both the log and the redirected standard error. Routing must
// come before the messages, and standard error must be restored before its text is examined.
struct Step
{
    const char *text;
    int at;          // ms
    bool logged;
    int heldBack;    // count handed out with this message
};

struct LimiterCase
{
    const char *name;
    // In order, as the cases use them: passes per text, passes for all texts together, window
    // length in milliseconds, and number of texts remembered.
    MessageLimiter::Limits limits;
    std::vector<Step> steps;
};

class Limiter : public testing::TestWithParam<LimiterCase>
{
};

TEST_P(Limiter, PassesTheFirstMessagesOfEachWindow)
{
    const LimiterCase &c = GetParam();
    MessageLimiter limiter(c.limits);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step &s = c.steps[i];
        // A value no step expects, so a call that leaves the count unwritten fails, for refused
        // messages too.
        std::int64_t heldBack = -1;
        EXPECT_EQ(limiter.admit(s.text, s.at, &heldBack), s.logged) << "step " << i;
        EXPECT_EQ(heldBack, s.heldBack) << "step " << i;
    }
}

// In the first case the third "a" is held back and "b" carries the count 1; at 100 a new window
// opens and "a" passes again. In the second, "d" and "e" exceed the budget of 3, so "f" carries 2.
// In the third, "c" is refused as a third text although the budget has room. In the last, time
// falls from 501 to 20, which opens a new window instead of blocking "a".
INSTANTIATE_TEST_SUITE_P(
    EngineLog, Limiter,
    testing::Values(
        LimiterCase{"repeatsOfOneText", {2, 10, 100, 16},
                    {{"a", 0, true, 0}, {"a", 1, true, 0}, {"a", 2, false, 0}, {"b", 3, true, 1},
                     {"a", 4, false, 0}, {"a", 100, true, 1}}},
        LimiterCase{"budgetAcrossTexts", {5, 3, 100, 16},
                    {{"a", 0, true, 0}, {"b", 0, true, 0}, {"c", 0, true, 0}, {"d", 0, false, 0},
                     {"e", 50, false, 0}, {"f", 100, true, 2}}},
        LimiterCase{"rememberedTextsBounded", {5, 100, 100, 2},
                    {{"a", 0, true, 0}, {"b", 0, true, 0}, {"c", 0, false, 0}, {"a", 1, true, 1},
                     {"c", 100, true, 0}}},
        LimiterCase{"clockGoingBack", {1, 10, 100, 16},
                    {{"a", 500, true, 0}, {"a", 501, false, 0}, {"a", 20, true, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Standard error, redirected to a temporary file for the object's life.
class StderrCapture
{
public:
    StderrCapture()
    {
        // Text buffered earlier still goes to the real standard error.
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(2);
        // Redirects the descriptor, not the stream, so output from C libraries is caught too.
        dup2(fileno(m_file), 2);
    }
    // Puts standard error back even when a failed assertion leaves the test early.
    ~StderrCapture() { restore(); }
    // Can be called repeatedly: m_saved drops to −1 on the first call, and later calls return the
    // text already read.
    QByteArray restore()
    {
        if (m_saved < 0)
            return m_text;
        // Must precede dup2, or buffered text would miss the file.
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            m_text.append(buf, qsizetype(n));
        std::fclose(m_file);
        return m_text;
    }

private:
    FILE *m_file = nullptr;
    int m_saved = -1;
    QByteArray m_text;
};

void throwAndCatch(fz_context *ctx, const char *message)
{
    // Passed through "%s", so a percent sign in the message is not read as a format.
    fz_try(ctx) { fz_throw(ctx, FZ_ERROR_GENERIC, "%s", message); }
    fz_catch(ctx) {}
}

TEST(EngineLog, DocumentMessagesReachTheEngineCategoryNotStandardError)
{
    MessageLimiter limiter({5, 20, 60000, 64});
    MessageCapture engineLog(MessageCapture::Options().inCategory("engine"));
    StderrCapture err;
    {
        fitz::ThreadContext ctx;
        ASSERT_TRUE(ctx);
        fitz::routeMessagesToLog(ctx.get(), &limiter);
        throwAndCatch(ctx.get(), "cannot find startxref");
        // A damaged file can raise a warning for every object it names.
        for (int i = 0; i < 5000; ++i)
            fz_warn(ctx.get(), "object %d is broken", i);
        // MuPDF holds the latest warning back to count repeats; this pushes it out.
        fz_flush_warnings(ctx.get());
        fitz::routeMessagesToLog(ctx.get());
    }
    const QByteArray stderrText = err.restore();
    const QStringList engineMessages = engineLog.take();

    EXPECT_TRUE(stderrText.isEmpty()) << stderrText.left(200).constData();
    ASSERT_FALSE(engineMessages.isEmpty());
    EXPECT_TRUE(engineMessages.first().contains("cannot find startxref"));
    EXPECT_TRUE(engineMessages.filter("object 0 is broken").size() == 1);
    // The 5000 texts all differ, so the shared budget of 20 has to stop them, not the limit per
    // text.
    EXPECT_LE(engineMessages.size(), 20);
}

} // namespace
