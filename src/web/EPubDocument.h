// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One open EPUB book in the document reader: its chapters, cover, table of contents and the
// mapping to the page numbers stored on notes, read through the engine's EPUB reader from the
// unpacked folder; and its pagination: how many screen pages every chapter takes at a view
// size and font. A pass loads every chapter into one hidden chapter view, one after another,
// and the result is kept per book and setting as an "EpubRange" record, so the next open with
// the same setting needs no pass. While a chapter is loaded, the fractions at which the table
// of contents' anchors of that chapter lie go to the settings record ("epubpercents"). Main
// thread only.

#include <model/QlEpubRange.h>

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <memory>

class EPubWebView;
class EpubChapterPass;
class QlBook;
struct EPubReader;
namespace store {
class Context;
}

class EPubDocument : public QObject
{
    Q_OBJECT
public:
    using Range = QlEpubRange::Range;

    // nullptr when the engine cannot read the package in `folder`. `md5` and `md5real` are the
    // book's short and full identity (equal for a book with a short one only).
    static std::unique_ptr<EPubDocument> open(const QString &folder, const QString &md5,
                                              const QString &md5real);
    static std::unique_ptr<EPubDocument> open(const QString &folder, QlBook *book);
    ~EPubDocument() override;

    QString fileURL() const { return m_folder; }
    QString md5() const { return m_md5; }
    QString md5real() const { return m_md5real; }
    store::Context *managedObjectContext() const { return m_context; }
    void setManagedObjectContext(store::Context *context) { m_context = context; }

    // --- the book ---
    int pageCount() const;
    QString getPageUrl(int index) const;
    QString getCoverUrl() const;
    int findUrlIndex(const QString &url) const;
    // The catalogue tree: {"title", "link", and "childrenContents" where an entry has children}.
    QVariantList getTOC() const;
    // The tree flattened in pre-order, each entry without "childrenContents" but with "level"
    // (0 at the top) and "childCount".
    static QVariantList transTOC(const QVariantList &tree);
    int transPageToDB(int index) const;
    int transPageToMem(int pageNo) const;
    QString getSourceUrl() const;

    // --- pagination ---
    // Starts a pass for the view size, font and margin after `delaySeconds`; a cache record of
    // the very setting fills the ranges at once instead.
    void refreshPages(const QSizeF &size, int fontSize, const QString &fontName, double marginPro,
                      double delaySeconds);
    // Ends a pass at once and empties the ranges.
    void stopRefresh();
    void closeWebView();
    const QList<Range> &pageRangeLst() const { return m_ranges; }
    bool pageRangeOK() const { return m_rangesOK; }
    // Whether the last refresh was answered from the cache (no pass ran).
    bool fromCache() const { return m_fromCache; }
    // The pass (for tests: its view, its time-out).
    EpubChapterPass *pass() const { return m_pass; }

    // The cache record of a setting in `context`: bookmd5 either identity, every number equal
    // at single precision, version 3.1; nullptr when there is none.
    static QlEpubRange *findRangeRecord(store::Context *context, const QString &md5,
                                        const QString &md5real, float width, float height,
                                        float fontSize, const QString &fontName);

signals:
    // The ranges are complete (from the cache or a finished pass).
    void pagesReady();

private:
    EPubDocument(EPubReader *reader, const QString &folder, const QString &md5, const QString &md5real);
    void chapterLoaded(int chapter, EPubWebView *view);
    void refreshOver();
    void storeAnchorFractions(EPubWebView *view, const QString &chapterUrl);

    EPubReader *m_reader = nullptr;
    QString m_folder, m_md5, m_md5real;
    store::Context *m_context = nullptr;
    QList<Range> m_ranges;
    bool m_rangesOK = false;
    bool m_fromCache = false;
    QVariantList m_tocAll;
    EpubChapterPass *m_pass = nullptr;
};
