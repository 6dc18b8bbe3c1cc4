// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The keys of an excerpt's selection data, stored text highlight, selection entries and
// render-info record, shared by the page view's excerpt files.

#include <QString>

namespace excerptkeys {
// Names the dictionary keys that the excerpt code reads and writes, so a key is spelled in one
// place. Each constant is an inline QString, which gives the whole program one shared object
// however many files include the header. The text inside the literal is what matters to data
// already stored; the C++ name can change without touching it.
inline const QString selLst = QStringLiteral("selLst");
inline const QString texSelMode = QStringLiteral("texSelMode");
inline const QString startPosFix = QStringLiteral("startPosFix");
inline const QString attributedText = QStringLiteral("attributedText");
inline const QString hasTextCoords = QStringLiteral("hasTextCoords");
inline const QString maskRangeList = QStringLiteral("maskRangeList");
inline const QString textMaskRects = QStringLiteral("textMaskRects");
inline const QString maskRects = QStringLiteral("maskRects");
inline const QString replaceText = QStringLiteral("replaceText");
inline const QString replacePic = QStringLiteral("replacePic");
inline const QString isFocus = QStringLiteral("isFocus");

// Spellings mix camel case and underscores, and must stay as they are: a QVariantMap lookup under
// another spelling reports no error and just yields an invalid QVariant.
inline const QString highlightText = QStringLiteral("highlight_text");
inline const QString textCoords = QStringLiteral("textCoords");
inline const QString coordsHash = QStringLiteral("coords_hash");
inline const QString maskList = QStringLiteral("maskList");
inline const QString textSelLst = QStringLiteral("textSelLst");
inline const QString textSelData = QStringLiteral("textSelData");

// pageNo and page are separate keys, so a value written under one is not found under the other.
inline const QString pageNo = QStringLiteral("pageNo");
inline const QString page = QStringLiteral("page");
inline const QString rect = QStringLiteral("rect");
inline const QString path = QStringLiteral("path");
inline const QString imgRect = QStringLiteral("imgRect");
inline const QString rotation = QStringLiteral("rotation");
inline const QString size = QStringLiteral("size");
inline const QString charRect = QStringLiteral("char_rect");
inline const QString charPage = QStringLiteral("char_page");
} // namespace excerptkeys
