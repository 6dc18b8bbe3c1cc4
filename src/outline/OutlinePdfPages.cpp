// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OutlinePdfPages.h"

#include "DigestTableView.h"
#include "OutlineHost.h"

#include <reader/NotedBookPdfExport.h>

#include <QFileInfo>

namespace {

// What the throw-away list reads of its surroundings: the organising mode the export runs in,
// the document, a draft as the focus, and pictures made at once so that they are on the page.
class ExportOutlineHost : public OutlineHost
{
public:
    explicit ExportOutlineHost(const NotebookPdfPages::Request &r) : m_request(r) {}
    int studyMode() const override { return 2; }
    QString topicFocusNoteId() const override { return m_request.draftNoteId; }
    QString currentBookMd5() const override { return m_request.bookmd5; }
    QString notebookPaneTopic() const override { return m_request.topicid; }
    bool isNoteEditable(QlBookNote *) const override { return false; }
    bool syncLoadImages() const override { return true; }

private:
    const NotebookPdfPages::Request &m_request;
};

} // namespace

void installOutlinePdfPages()
{
    NotebookPdfPages::shared().outline = [](const NotebookPdfPages::Request &r) {
        ExportOutlineHost host(r);
        // Inside the export's canvas, so that rows are laid out at the page's width.
        DigestTableView list(r.host);
        list.setHost(&host);
        list.setGeometry(QRect(QPoint(0, 0), r.pageSize.toSize()));
        list.currBook = r.bookmd5;
        list.currTopic = r.topicid;
        // Drafts are shown through the focus; the notebook's own outline keeps its focus only
        // when the export is limited to it.
        if (r.draftNoteId.isEmpty())
            list.disableFocusMode = !r.focusMode;
        // Shown, so that rows are measured at the list's width as they load.
        list.show();
        list.loadBookNotes();
        if (list.infoLst().isEmpty())
            return 0;
        const int pages = list.renderToPDFFile(r.path, r.pageSize);
        if (pages < 0 || !QFileInfo::exists(r.path))
            return -1;
        return pages;
    };
}
