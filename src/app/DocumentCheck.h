// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QString>

// Whether a file can join the library: it must be of a kind the library holds and the engine
// that shows that kind must open it (a PDF whose first page loads, an EPUB book with its package
// document and pages, a media file with a duration). A PDF that asks for a password counts as
// readable: the password is asked when the document is opened. Main thread only (the engines
// are opened here).
namespace DocumentCheck {

// Empty when the file can be imported; otherwise an error whose message is the reason in the
// user's words (without the file's name).
Result<void> check(const QString &path);

} // namespace DocumentCheck
