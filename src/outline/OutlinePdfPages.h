// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Makes the notebook's outline (and its drafts' outlines) pages of the reader's annotated PDF
// export: each is built in a throw-away outline list and drawn into pages of the export's
// width. An outline without rows gives no pages.
void installOutlinePdfPages();
