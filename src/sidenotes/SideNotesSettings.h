// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The user defaults the side-notes column reads and writes, in one place so that the
// controller, the placement, the views and the popups agree on their names and ranges.

#include <QString>

class UserDefaults;

namespace SideNotesSettings {

inline const QString kNoteLineWidth = QStringLiteral("quillon_notelinewidth");
inline const QString kBackNoteMode = QStringLiteral("quillon_backnotemode");
inline const QString kFlashcardsMarkMode = QStringLiteral("quillon_flashcardsmarkmode");
inline const QString kSplitModeBackup = QStringLiteral("quillon_splitmode_backup");
inline const QString kSplitModeBackupReview = QStringLiteral("quillon_splitmode_backup_review");
inline const QString kFirstCommentNotAsTitle = QStringLiteral("quillon_firstcommentnotastitle");
inline const QString kLastCardPaint = QStringLiteral("quillon_lastcardpaint");
inline const QString kHideLinks = QStringLiteral("quillon_hidelinks");
inline const QString kHideNumberOnBook = QStringLiteral("quillon_hidenumberonbook");
inline const QString kColorQueue = QStringLiteral("quillon_colorqueue0");
inline const QString kColorQueueLock = QStringLiteral("quillon_colorqueue_lock");
inline const QString kDefaultHighlightStyle = QStringLiteral("default_highlightStyle");
inline const QString kDefaultHighlightStylePic = QStringLiteral("default_highlightStyle_pic");
// The column's own width buttons ("W+", "W-") at its bottom; off unless set, as the width is
// chosen with the document pane's handle and in the preferences.
inline const QString kWidthButtons = QStringLiteral("quillon_notelinewidthbuttons");

// The three widths the column offers.
constexpr int kNarrowWidth = 160;
constexpr int kNormalWidth = 300;
constexpr int kWideWidth = 450;

// The stored column width, snapped to one of the three widths: a missing or unknown value
// reads as the normal width, so a hand-edited or damaged preference cannot make the column
// vanish or cover the pages.
int noteLineWidth(const UserDefaults *defaults = nullptr);
void setNoteLineWidth(int width, UserDefaults *defaults = nullptr);

} // namespace SideNotesSettings
