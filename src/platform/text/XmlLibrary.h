// SPDX-License-Identifier: AGPL-3.0-or-later
// The XML library's process-wide set-up.
#pragma once

namespace XmlLibrary {

// Sets the XML library up once, on the calling thread. A program that parses on several
// threads (EPUB chapters on the pool, footnotes on their queue, exports on theirs) calls this on
// its main thread before any of them starts, as the library asks of threaded programs.
void prepareForThreads();

} // namespace XmlLibrary
