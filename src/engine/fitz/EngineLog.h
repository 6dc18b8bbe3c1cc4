// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's logging category ("engine"). MuPDF's warnings and errors are routed into it,
// rate-limited (see MessageLimiter), instead of going to standard error.
//
// Internal to src/engine/fitz.

#include <QLoggingCategory>

typedef struct fz_context fz_context;
class MessageLimiter;

Q_DECLARE_LOGGING_CATEGORY(lcEngine)

namespace fitz {

// Points the context's warning and error output at the engine's log, through `limiter`
// (null: the one the whole engine shares; another must outlive the context). Contexts made by
// rootContext and newThreadContext already have the shared one.
void routeMessagesToLog(fz_context *ctx, MessageLimiter *limiter = nullptr);

} // namespace fitz
