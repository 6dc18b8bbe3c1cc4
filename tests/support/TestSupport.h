// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

namespace testsupport {

// The read-only corpus of real documents carried in tests/corpus.
QString corpusPath(const QString &relative);

// The private folder HOME and XDG_* point at while the tests run.
QString homePath();

} // namespace testsupport
