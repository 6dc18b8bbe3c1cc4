// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLabel>

namespace cloudsync {

// Shows a status line on a label whose accessible name says what the line is ("Sync status"):
// the name hides the label's words from a screen reader, so they go in its description too.
inline void setStatusLine(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
    if (label->accessibleDescription() != text)
        label->setAccessibleDescription(text);
}

} // namespace cloudsync
