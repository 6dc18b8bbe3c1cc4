// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class QMimeData;

namespace excerptswitches {

// Something the panes can paste: a picture ("image/..."), text, a web or file address
// ("text/uri-list" with http, https or file addresses) or a note link copied in the program.
// Anything else (another program's private type, a promise of a file) is not.
bool pastable(const QMimeData *data);

} // namespace excerptswitches
