// SPDX-License-Identifier: AGPL-3.0-or-later
// The annotated PDF export started from the reader: one export at a time per reader.
#include "BookViewController.h"
#include "NotedBookPdfExport.h"

bool BookViewController::renderNotedBookToPdf(int renderMode)
{
    NotedBookPdfExport *last = pdfExport();
    if ((last && last->running()) || m_syncmode || !isOpen())
        return false;
    delete last;
    auto *exporter = new NotedBookPdfExport(this, renderMode);
    exporter->setObjectName(QStringLiteral("pdfExport"));
    return exporter->start();
}

NotedBookPdfExport *BookViewController::pdfExport() const
{
    return findChild<NotedBookPdfExport *>(QStringLiteral("pdfExport"), Qt::FindDirectChildrenOnly);
}
