// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The rows of the library home's more menu, help menu and migration menu, as plain values the
// home turns into menu rows: the title, the command the row sends to the home and its image.

#include <QList>
#include <QString>

namespace homemenus {

struct Row
{
    QString title;
    QString selector;
    QString image;
};

// More menu: the cloud row only while cloud sync is on, the help row only in the compact
// layout (where the home has no help button).
QList<Row> moreRows(bool cloudSync, bool compact);
// Help menu: the web tutorials only for a first preferred language beginning with "zh".
QList<Row> helpRows(const QString &language);
QList<Row> migrationRows();
// The note that opens the user guide, by the first preferred language.
QString userGuideNoteId(const QString &language);
// The first preferred language of the user, "en" when none is set.
QString preferredLanguage();

constexpr int kRowHeight = 60;
constexpr int kMenuWidth = 260;

} // namespace homemenus
