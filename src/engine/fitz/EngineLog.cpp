// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EngineLog.h"

#include "MessageLimiter.h"

#include <QElapsedTimer>

extern "C" {
#include <mupdf/fitz.h>
}

// Sends MuPDF's warnings and errors to the "engine" log category. routeMessagesToLog hooks two
// callbacks into a context, and both end in logMessage, which asks a MessageLimiter whether the
// text may pass before logging it by severity.
Q_LOGGING_CATEGORY(lcEngine, "engine")

namespace fitz {

namespace {

// One damaged file can raise a warning per object or per glyph: hundreds of thousands.
MessageLimiter &limiter()
{
    static MessageLimiter instance;
    return instance;
}

std::int64_t nowMs()
{
    // Starts on the first call, so the limiter sees milliseconds since then, not wall-clock time.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// MuPDF callbacks: they must not throw.
void logMessage(void *user, bool error, const char *message) noexcept
{
    // Building the string can throw; the message is then dropped, since an exception leaving a
    // noexcept function would end the process.
    try {
        MessageLimiter &gate = user ? *static_cast<MessageLimiter *>(user) : limiter();
        const std::string text = message ? message : "";
        std::int64_t heldBack = 0;
        if (!gate.admit(text, nowMs(), &heldBack))
            return;
        // Logged ahead of the admitted message, and at info level even when that message is an
        // error.
        if (heldBack > 0)
            qCInfo(lcEngine, "%lld further document messages were held back", qint64(heldBack));
        if (error)
            qCWarning(lcEngine, "document error: %s", text.c_str());
        else
            qCInfo(lcEngine, "document warning: %s", text.c_str());
    } catch (...) {
    }
}

void onWarning(void *user, const char *message)
{
    logMessage(user, false, message);
}

void onError(void *user, const char *message)
{
    logMessage(user, true, message);
}

} // namespace

void routeMessagesToLog(fz_context *ctx, MessageLimiter *limiter)
{
    // newThreadContext passes its clone on unchecked, so a failed clone arrives here as null.
    if (!ctx)
        return;
    // A null limiter is stored as it is; logMessage swaps in the shared one for each message.
    fz_set_warning_callback(ctx, onWarning, limiter);
    fz_set_error_callback(ctx, onError, limiter);
}

} // namespace fitz
