// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's state of an open EPUB book (BookViewController+epub.cpp).

#include "reader/ReaderEpub.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <memory>

struct EpubReaderState
{
    // Kept across books: the size is the reader's, the family is reset at every open.
    int fontSize = EpubReading::kDefaultFontSize;
    QString fontName = QString::fromLatin1(EpubReading::kDefaultFontName);
    // The open book.
    QString folder;
    std::unique_ptr<ReaderEpubBook> book;
    std::unique_ptr<ReaderEpubPage> page;
    QList<ReaderEpubBook::Range> ranges;   // as the pagination gave them, then as chapters grow
    QHash<int, int> pageLoadingMap;
    bool disableRefreshEpubPages = false;
    // The size of the pages' view the book's screens were last counted for.
    QSizeF countedSize;
    bool lockSlider = false;
    // A count for another size keeps the slider on the count before (`ranges`) until it is
    // over: the slider and its label stay as they were rather than fall to a step a chapter.
    bool keepCountMeanwhile = false;
    int sliderMaximum = 0;
    // Page turns asked for while the chapter they start from was still loading: made once it
    // has (a turn needs the chapter's screens), in order.
    int pendingTurns = 0;
    QPointer<QTimer> checkOverTimer;
    // The bookmarks list's pictures (PNG) by section and percent, drawn in `picturesTheme`:
    // each listing would otherwise draw and encode one a bookmark. Dropped when the book is
    // laid out anew, closed or the theme changes.
    QHash<QString, QByteArray> bookmarkPictures;
    QString picturesTheme;
    // The chapter, offset and place of the screen the side notes were last asked to follow.
    QString notesShownFor;
};
