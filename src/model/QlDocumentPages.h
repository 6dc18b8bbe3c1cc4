// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

// Page text and page count of a library document, by document identity. The document reader
// opens the file in the engine and registers its implementation at start-up; until then the
// plain one answers no text and no pages.
class QlDocumentPages
{
public:
    virtual ~QlDocumentPages();

    virtual QString textContentsForPageNo(const QString &md5, quint32 pageNo);
    virtual int pageCount(const QString &md5);

    static QlDocumentPages &instance();
    // Replaces the implementation; nullptr restores the plain one. Call at start-up.
    static void setInstance(std::unique_ptr<QlDocumentPages> pages);
};
