// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The page texts of searched documents, kept in an FTS5 trigram table in the cache folder so
// that a later search hands the engine only the pages that can hold its term. Each page is
// stored as the engine's index key of the text it compared (recognised layers included), under
// the document's identity and a stamp of the files that text came from; a document whose stamp
// changed is searched whole again and its pages replaced.
//
// Holding the term's key is necessary for a page to match, so narrowing never changes results;
// where the index cannot answer (no complete set for the stamp, a term too short for trigrams,
// an unreadable file) the caller searches every page.
//
// Threads: any; calls are serialised on one connection.

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class PageTextIndex
{
public:
    // Terms of fewer characters than this cannot be looked up through trigrams.
    static constexpr int kShortestTerm = 3;

    // The index in the application's cache folder, opened on first use; null when it cannot be
    // opened there.
    static std::shared_ptr<PageTextIndex> shared();

    // Opens or makes the index file at `path`; isOpen() says whether that worked.
    explicit PageTextIndex(const QString &path);
    ~PageTextIndex();
    PageTextIndex(const PageTextIndex &) = delete;
    PageTextIndex &operator=(const PageTextIndex &) = delete;

    bool isOpen() const;
    QString path() const;

    // What the index holds of document `md5` for `stamp`, in one look: whether it holds the
    // document's pages, and then, when `termKey` can narrow, the pages whose keys contain it,
    // in page order. No pages means: search every page.
    struct Lookup
    {
        bool held = false;
        std::optional<QList<int>> pages;
    };
    Lookup lookup(const QString &md5, const QString &stamp, const QString &termKey);

    struct Page
    {
        int page = 0;
        int source = 0; // 0: the page's own text, 1: a recognised layer
        QString key;
    };
    // Replaces what the index holds of the document by `pages` (all of its pages), in one
    // transaction. False, leaving the old set or none, when the write fails.
    bool replaceDocument(const QString &md5, const QString &stamp, const QList<Page> &pages);

    // Whether `termKey` can narrow at all: three characters or more, no lone surrogate, no NUL.
    static bool canNarrow(const QString &termKey);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
