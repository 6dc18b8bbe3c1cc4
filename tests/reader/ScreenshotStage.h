// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the reader's screenshot tools share: the corpus manual shown at page 3 in a
// 1000 × 800 window, waiting for its pictures, and saving a grab.

#include "SelectionFixtures.h"

#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/ThreadPool.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace readershots {

// Runs the event loop for `ms`, then lets the reader's queue finish, so tiles are drawn.
inline void settle(BookViewController &reader, int ms = 1500)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    reader.queue()->waitForDone();
    QCoreApplication::processEvents();
}

inline void shoot(QWidget *w, const QString &path)
{
    w->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Shows the reader in `window` on the manual at page 3 and answers that page's view, or
// null (with a message) when it is not shown.
inline PDFPageView *showManualPage3(BookViewController &reader, QWidget &window)
{
    window.resize(1000, 800);
    reader.view()->setParent(&window);
    reader.view()->setGeometry(0, 0, 1000, 800);
    window.show();
    reader.openDocument({seltest::kMd5, "gnuplot.pdf", true}, seltest::kTopic, QString(), std::nullopt);
    reader.setPageAtIndex(reader.indexFromPageNo(3));
    reader.tilePages();
    settle(reader);
    PDFPageScrollView *page = reader.pageViewOfPageNo(3);
    if (!page || !page->imageView()) {
        std::fprintf(stderr, "page 3 is not shown\n");
        return nullptr;
    }
    return page->imageView();
}

} // namespace readershots
