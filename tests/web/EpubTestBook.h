// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Small EPUB books written by the tests: a package with chapters and a navigation map.

#include <QList>
#include <QPair>
#include <QString>

namespace epubtest {

struct Chapter
{
    QString file; // below OEBPS/; may end in "#fragment"
    QString body; // the chapter's <body> content; null: listed in the book, no file written
};
struct TocEntry
{
    QString title;
    QString link; // below OEBPS/, fragment included
    QList<TocEntry> children;
};

// Writes the unpacked book into `folder`; false when a file cannot be written.
bool writeBook(const QString &folder, const QList<Chapter> &chapters, const QList<TocEntry> &toc);

} // namespace epubtest
