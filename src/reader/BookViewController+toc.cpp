// SPDX-License-Identifier: AGPL-3.0-or-later
// The table of contents, the jumps with their history, and the side-notes anchors of links.
#include "reader/BookViewController.h"

#include "reader/BookTocModel.h"
#include "reader/EpubReaderState.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderEpub.h"
#include "reader/ReaderServices.h"
#include "reader/ReaderVideo.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <engine/fitz/PdfApi.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QInputDialog>
#include <QLabel>
#include <QSlider>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace {

// Keys of one contents entry. A tree nests its entries under childrenContents; flatten() turns it
// into a pre-order list where each entry carries its level, its child count and, below the top,
// the list position of its parent. The list itself is not cut down when a branch closes:
// branchClose marks the entry, and visibleRows() then gives the positions that are shown. A row
// number in this code is therefore an index into those positions, not into the list.
const QString kLevel = QStringLiteral("level");
const QString kChildCount = QStringLiteral("childCount");
const QString kParent = QStringLiteral("parent");
const QString kLink = QStringLiteral("link");
const QString kBranchClose = QStringLiteral("branchClose");
const QString kChildren = QStringLiteral("childrenContents");

// Appends the tree to out in pre-order, so the descendants of an entry are exactly the run of
// deeper entries right after it. visibleRows() and the search in selectTocRowInSection() rely on
// that order.
void flatten(QVariantList &out, const QVariantList &tree, int level, std::optional<int> parent)
{
    for (const QVariant &item : tree) {
        QVariantMap copy = item.toMap();
        // take() moves the children out of the copy, so the flat entry keeps only their number.
        const QVariantList children = copy.take(kChildren).toList();
        copy.insert(kChildCount, int(children.size()));
        copy.insert(kLevel, level);
        if (parent)
            copy.insert(kParent, *parent);
        out << copy;
        // The position is read before the recursion appends more, as it is the parent index of the
        // children. For A with the child B, then C, out becomes A (level 0), B (level 1, parent
        // 0), C (level 0).
        const int self = int(out.size()) - 1;
        if (!children.isEmpty())
            flatten(out, children, level + 1, self);
    }
}

// Positions of the entries not inside a collapsed entry.
QList<int> visibleRows(const QVariantList &all)
{
    QList<int> rows;
    // Level of the closed entry whose descendants are being skipped, or -1 when none is. With
    // levels 0, 1 (closed), 2, 3, 1 the entries at 2 and 3 are skipped and the result is 0, 1, 4.
    int hiddenBelow = -1;
    for (int i = 0; i < all.size(); ++i) {
        const QVariantMap e = all.at(i).toMap();
        const int level = e.value(kLevel).toInt();
        if (hiddenBelow >= 0 && level > hiddenBelow)
            continue;
        // An entry at the same level or higher ends the closed branch. Skipped entries never get
        // here, so their own branchClose stays as it was and counts again once the outer branch
        // opens.
        hiddenBelow = -1;
        rows << i;
        if (e.value(kBranchClose).toBool())
            hiddenBelow = level;
    }
    return rows;
}

void tocPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Lists open with their first levels shown: entries deeper than level 1 that have children
// start collapsed.
void collapseInitially(QVariantList &all)
{
    // toMap() gives a copy, so the changed entry has to be written back into the list. In a list
    // with a root the document's own top entries are at level 1: they stay open, and their
    // children at level 2 show but start closed if they have children.
    for (QVariant &v : all) {
        QVariantMap e = v.toMap();
        if (e.value(kChildCount).toInt() > 0 && e.value(kLevel).toInt() > 1) {
            e.insert(kBranchClose, true);
            v = e;
        }
    }
}

const QString kNoteId = QStringLiteral("noteid");
const QString kBookMd5 = QStringLiteral("bookmd5");
const QString kStartPage = QStringLiteral("startpage");

} // namespace

// ---- Table of contents ----

QVariantList BookViewController::transTOC(const QVariantList &tree, bool hasRoot,
                                          const QString &rootTitle)
{
    // With a root, the root takes position 0 and level 0, and the tree hangs below it from level 1
    // with parent 0. An empty tree gives an empty list even when a root is asked for, so a
    // document without contents does not show a lone title. The root has no link, which is how
    // other methods tell it from a real entry.
    QVariantList out;
    if (hasRoot && !tree.isEmpty()) {
        out << QVariantMap{{kChildCount, int(tree.size())}, {kLevel, 0},
                           {QStringLiteral("title"), rootTitle}};
        flatten(out, tree, 1, 0);
    } else {
        flatten(out, tree, 0, std::nullopt);
    }
    return out;
}

QVariantList BookViewController::toc() const
{
    // The contents may still be waiting to be read after the first page, so they are read here
    // before the rows are used.
    ensureTableOfContents();
    QVariantList out;
    for (int i : m_tocRows)
        out << m_tocAllUI.value(i);
    return out;
}

const BookViewController &BookViewController::ensureTableOfContents() const
{
    // Reading on demand fills members from a const method, hence the cast. Once the contents are
    // read the call costs only this test.
    if (m_tocPending)
        const_cast<BookViewController *>(this)->readPendingTableOfContents();
    return *this;
}

void BookViewController::readPendingTableOfContents()
{
    // Several callers can lead here: both delayed calls and anyone who asks for the contents
    // earlier. The first one reads, and the rest find the flag cleared by loadTableOfContents()
    // and leave.
    if (!m_tocPending)
        return;
    loadTableOfContents();
    // The model must be reloaded before the focus is refreshed, because refreshFocusOfTOC() gives
    // up when the model's row count differs from m_tocRows.
    if (m_tocModel)
        m_tocModel->reload();
    refreshFocusOfTOC();
}

void BookViewController::loadTableOfContentsAfterFirstPage()
{
    m_tocPending = true;
    const auto later = [this] { readPendingTableOfContents(); };
    // Shortly after the page's image lands: a zero delay let the reading (some milliseconds
    // for a long contents) run in the same pass of the event loop as the image, before the
    // window had painted and shown it. Whatever asks for the contents earlier reads them then.
    PDFPageScrollView *page = currPageView();
    if (PDFPageView *image = page ? page->imageView() : nullptr) {
        connect(image, &PDFPageView::pageImageArrived, this,
                [this, later] {
                    DelayedCall::perform(this, QStringLiteral("loadTableOfContents"), 50, later);
                },
                Qt::SingleShotConnection);
    }
    // The fallback for a page that has no image view or whose image does not arrive: the contents
    // are then read after a second. If the image came first, this call finds nothing pending.
    DelayedCall::perform(this, QStringLiteral("loadTableOfContents"), 1000, later);
}

// The contents' root row: the document's title as the library shows it.
static QString contentsRootTitle(const QString &md5)
{
    return md5.isEmpty() ? QString() : ReaderStore::shared().bookTitle(md5);
}

void BookViewController::loadTableOfContents()
{
    // Cleared before anything is read, so a request for the contents made during the reading does
    // not start a second one. The lists are emptied as well, so that a document without contents
    // does not keep the entries of the one before.
    m_tocPending = false;
    m_tocAll.clear();
    m_tocAllUI.clear();
    m_tocRows.clear();
    m_pdfTocIndexMap.clear();
    if (isEpubOpen()) {
        // The package's own contents; a link names a chapter file and maybe a place in it.
        const QVariantList tree = epubDocument()->tocTree();
        // Two lists from the same tree: m_tocAll has no root, m_tocAllUI has the title row in
        // front. A position in one is therefore off by one in the other, and m_tocRows holds
        // positions in m_tocAllUI only.
        m_tocAll = transTOC(tree, false, QString());
        m_tocAllUI = transTOC(tree, true, contentsRootTitle(currBookMd5Real()));
        collapseInitially(m_tocAllUI);
        m_tocRows = visibleRows(m_tocAllUI);
        return;
    }
    auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    const std::optional<QVariantList> tree = api ? api->getTOC() : std::nullopt;
    if (!tree)
        return;
    m_tocAll = transTOC(*tree, false, QString());
    m_tocAllUI = transTOC(*tree, true, contentsRootTitle(currBookMd5Real()));
    // Positions in m_tocAll ordered by page, for contents whose entries do not run in page order.
    // The sort is stable, so entries on the same page keep their order in the contents. Links to
    // pages 5, 2, 5 give the map 1, 0, 2. For an EPUB the map stays empty, as its links are names
    // and not page numbers.
    for (int i = 0; i < m_tocAll.size(); ++i)
        m_pdfTocIndexMap << i;
    std::stable_sort(m_pdfTocIndexMap.begin(), m_pdfTocIndexMap.end(), [this](int a, int b) {
        return m_tocAll.at(a).toMap().value(kLink).toInt() < m_tocAll.at(b).toMap().value(kLink).toInt();
    });
    // Opened with the root and the first level expanded, deeper branches collapsed.
    collapseInitially(m_tocAllUI);
    m_tocRows = visibleRows(m_tocAllUI);
}

void BookViewController::retitleContents()
{
    if (m_tocPending || m_tocAllUI.isEmpty())
        return; // read later, under the title of that moment
    // Only the title row is touched: it is at level 0 and has no link. Anything else in first
    // place, or a title that has not changed, leaves the list and the view alone.
    QVariantMap root = m_tocAllUI.first().toMap();
    const QString title = contentsRootTitle(currBookMd5Real());
    if (root.value(QStringLiteral("level")).toInt() != 0 || root.contains(kLink)
        || root.value(QStringLiteral("title")).toString() == title)
        return;
    root.insert(QStringLiteral("title"), title);
    m_tocAllUI[0] = root;
    // Replacing the title changes no row count, so one dataChanged is enough and the view keeps
    // its selection and open branches, which a reload could lose.
    if (m_tocModel && !m_tocRows.isEmpty() && m_tocRows.first() == 0) {
        const QModelIndex first = m_tocModel->rowIndex(0, 0);
        emit m_tocModel->dataChanged(first, first);
    }
}

QVariantList BookViewController::tocNote() const
{
    QVariantList out;
    for (int i : m_tocNoteRows)
        out << m_tocNoteAll.value(i);
    return out;
}

QVariant BookViewController::transTOCFromNoteInfo(const QVariantMap &node, const QString &md5)
{
    // Cuts the outline down to what concerns one document. Children are judged first; a node stays
    // if it starts in the document itself or if any child stayed, so the path down to a matching
    // note is kept whole. A null result means the whole branch is dropped. For a root from another
    // book with two children, one of them in this book, the result is the root with that one
    // child.
    QVariantList kept;
    for (const QVariant &child : node.value(kChildren).toList()) {
        const QVariant k = transTOCFromNoteInfo(child.toMap(), md5);
        if (!k.isNull())
            kept << k;
    }
    const QVariant start = node.value(kStartPage);
    const bool own = start.isValid() && !start.isNull() && node.value(kBookMd5).toString() == md5;
    if (!own && kept.isEmpty())
        return {};
    QVariantMap copy = node;
    // The child list is replaced by the kept children, or removed when there are none, so that
    // flatten() counts only what is left and a node without kept children is not treated as a
    // branch.
    if (kept.isEmpty())
        copy.remove(kChildren);
    else
        copy.insert(kChildren, kept);
    return copy;
}

void BookViewController::transTOCFromStudy()
{
    // Fills the second section of the contents view, the notes of the study outline that lead into
    // this document. Toggles made by the reader live in m_tocNoteAll alone, so each rebuild starts
    // again from the closed branches of collapseInitially(). The model is reloaded last, when list
    // and rows match.
    QVariantList kept;
    for (const QVariant &tree : ReaderHosts::board(this)->tocNoteList()) {
        const QVariant k = transTOCFromNoteInfo(tree.toMap(), m_currentBookMd5);
        if (!k.isNull())
            kept << k;
    }
    m_tocNoteAll = transTOC(kept, false, QString());
    collapseInitially(m_tocNoteAll);
    m_tocNoteRows = visibleRows(m_tocNoteAll);
    if (m_tocModel)
        m_tocModel->reload();
}

int BookViewController::tocRowCount(int section) const
{
    // Section 0 is the document's contents; any other number means the outline notes. Contents
    // that are still pending count as no rows here, since this method does not read them.
    return int(section == 0 ? m_tocRows.size() : m_tocNoteRows.size());
}

QVariantMap BookViewController::tocEntry(int section, int row) const
{
    // Two steps: the row gives a position, the position gives the entry. A row out of range yields
    // an empty map, which callers see as an entry without title or link.
    const QList<int> &rows = section == 0 ? m_tocRows : m_tocNoteRows;
    const QVariantList &all = section == 0 ? m_tocAllUI : m_tocNoteAll;
    if (row < 0 || row >= rows.size())
        return {};
    return all.value(rows.at(row)).toMap();
}

QString BookViewController::tocRowTitle(int section, int row) const
{
    const QVariantMap e = tocEntry(section, row);
    QString title = e.value(QStringLiteral("title")).toString();
    // An entry made from a note shows the note's present title, so a rename shows without
    // rebuilding the list; the stored title is used when the note is gone or has none.
    if (e.contains(kNoteId)) {
        const OutlineNoteInfo note = ReaderStore::shared().outlineNote(e.value(kNoteId).toString());
        if (note.exists && !note.title.isNull())
            title = note.title;
    }
    return title.remove(QLatin1Char('\r'));
}

int BookViewController::tocRowPage(int section, int row) const
{
    if (!m_pdfViewHandle)
        return 0;
    const QVariantMap e = tocEntry(section, row);
    int page = e.value(kLink).toInt();
    // For a note the page comes from the note as it is now, but only if it belongs to the open
    // document, since a page number from another one would mean nothing here. Otherwise the
    // entry's link is used, and 0 stands for no page, as for the title row.
    if (e.contains(kNoteId)) {
        const OutlineNoteInfo note = ReaderStore::shared().outlineNote(e.value(kNoteId).toString());
        if (note.exists && !note.startpage.isNull() && note.bookmd5 == m_currentBookMd5)
            page = note.startpage.toInt();
    }
    return page;
}

int BookViewController::tocRowNotesCount(int section, int row) const
{
    if (!m_pdfViewHandle || m_currTopicId.isEmpty())
        return 0;
    const QVariantMap e = tocEntry(section, row);
    if (e.isEmpty() || e.contains(kNoteId))
        return 0;
    // The range runs from this row's page to the page of the next visible row; the last row gets
    // an upper bound of 1000000 in place of a next page. Because the next visible row is used,
    // closing a branch widens the range of its entry: with entries on pages 10, 12 and 20, closing
    // the first over the second changes its range from 10–12 to 10–20.
    const int page = e.value(kLink).toInt();
    const int end = row + 1 < tocRowCount(section) ? tocEntry(section, row + 1).value(kLink).toInt()
                                                   : 1000000;
    return ReaderStore::shared().notesCountBetween(m_currTopicId, m_currentBookMd5, page, end);
}

void BookViewController::setTocView(QAbstractItemView *view)
{
    if (!m_tocModel)
        m_tocModel = new BookTocModel(this);
    // Accessible name, selection mode and the reset connection are set once per view. Without this
    // test, handing in the same view again would connect expandAll another time.
    if (m_tocView != view) {
        m_tocView = view;
        if (view) {
            view->setAccessibleName(tr("Table of contents"));
            view->setSelectionMode(QAbstractItemView::SingleSelection);
            // A reset closes a tree's sections, which hold every entry: they open again, or
            // the contents read after the first page would show as two bare headings. Queued:
            // the view forgets what was open in its own answer to the reset, which may come
            // after this one.
            if (auto *tree = qobject_cast<QTreeView *>(view))
                connect(m_tocModel, &QAbstractItemModel::modelReset, tree, &QTreeView::expandAll,
                        Qt::QueuedConnection);
        }
    }
    // A table handed back from another view of the split shows this view's contents again,
    // drawn and toggled by this view's cells.
    if (view && view->model() != m_tocModel) {
        view->setModel(m_tocModel);
        // The view does not own its delegate and does not delete the old one when a new one is
        // set. Only a TOCCell is disposed of here, since another kind of delegate may belong to
        // someone else, and the deletion is deferred in case the view is still using it.
        QAbstractItemDelegate *old = view->itemDelegate();
        view->setItemDelegate(new TOCCell(this, view));
        if (qobject_cast<TOCCell *>(old))
            old->deleteLater();
    }
    m_tocModel->reload();
    if (auto *tree = qobject_cast<QTreeView *>(view)) {
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(false);
        tree->setIndentation(0);
        tree->expandAll();
    }
}

void BookViewController::toggleTocBranch(int row)
{
    toggleTocBranchInSection(0, row);
}

void BookViewController::toggleTocBranchInSection(int section, int row)
{
    if (section == 0)
        ensureTableOfContents();
    QList<int> &rows = section == 0 ? m_tocRows : m_tocNoteRows;
    QVariantList &all = section == 0 ? m_tocAllUI : m_tocNoteAll;
    if (row < 0 || row >= rows.size())
        return;
    // Keeps refreshFocusOfTOC() from moving the selection while the rows and the model are being
    // brought into step. The early return above comes before the lock, so no path leaves it set.
    m_lockTOCRefresh = true;
    const int pos = rows.at(row);
    QVariantMap e = all.at(pos).toMap();
    e.insert(kBranchClose, !e.value(kBranchClose).toBool());
    all[pos] = e;
    // The new rows are computed before they are put in place because the model has to be told the
    // change in both directions: once before, with the old rows still standing, and once after.
    // Closing an entry with three visible descendants gives a delta of -3; toggling an entry
    // without children gives 0.
    const QList<int> next = visibleRows(all);
    const int delta = int(next.size() - rows.size());
    if (m_tocModel)
        m_tocModel->rowsChangedAfter(section, row, delta, true);
    rows = next;
    if (m_tocModel)
        m_tocModel->rowsChangedAfter(section, row, delta, false);
    m_lockTOCRefresh = false;
}

void BookViewController::selectTocRow(int row)
{
    selectTocRowInSection(0, row);
}

void BookViewController::selectTocRowInSection(int section, int row)
{
    if (section == 0)
        ensureTableOfContents();
    if (row < 0 || row >= tocRowCount(section))
        return;
    if (section == 0) {
        // An EPUB link is a text that names a chapter file, a PDF link is a page number. The title
        // row has neither and so jumps nowhere, yet ClearContentsView is posted in every case.
        if (isEpubOpen()) {
            const QString link = tocEntry(0, row).value(kLink).toString();
            if (!link.isEmpty())
                openEpubTocLink(link);
            tocPost(QStringLiteral("ClearContentsView"), this);
            return;
        }
        const int page = tocEntry(0, row).value(kLink).toInt();
        if (m_pdfViewHandle && page > 0)
            openLinkWithPdfPageNo(page);
        tocPost(QStringLiteral("ClearContentsView"), this);
        return;
    }
    ReaderStore &store = ReaderStore::shared();
    const QVariantMap chosen = tocEntry(1, row);
    OutlineNoteInfo note = store.outlineNote(chosen.value(kNoteId).toString());
    if (!note.exists)
        return;
    QString noteid = chosen.value(kNoteId).toString();
    // A note can be reached in the open document only if it exists, belongs to it and has a start
    // page.
    const auto ofThisDocument = [this](const OutlineNoteInfo &n) {
        return n.exists && n.bookmd5 == m_currentBookMd5 && !n.startpage.isNull();
    };
    if (!ofThisDocument(note)) {
        // A root from elsewhere leads to its first descendant in this document.
        noteid.clear();
        // The descendants are the rows right after the chosen one with a greater level, so the
        // first row at the same level or higher ends the search. For a choice at level 1 followed
        // by levels 2, 3, 1 only the next two rows are looked at. If none fits, noteid stays empty
        // and nothing is posted.
        const int level = chosen.value(kLevel).toInt();
        for (int r = row + 1; r < tocRowCount(1); ++r) {
            const QVariantMap e = tocEntry(1, r);
            if (e.value(kLevel).toInt() <= level)
                break;
            const OutlineNoteInfo n = store.outlineNote(e.value(kNoteId).toString());
            if (ofThisDocument(n)) {
                note = n;
                noteid = e.value(kNoteId).toString();
                break;
            }
        }
    }
    if (noteid.isEmpty())
        return;
    tocPost(QStringLiteral("ActiveDigestNote"), this,
            {{kNoteId, noteid}, {QStringLiteral("topicid"), note.topicid}});
}

int BookViewController::tocRowForCurrentPage() const
{
    ensureTableOfContents();
    QList<int> pages;
    for (int i : m_tocRows)
        pages << m_tocAllUI.at(i).toMap().value(kLink).toInt();
    // The -1 says that no row is selected, so the answer depends on the pages alone and not on
    // what the view has highlighted.
    return BookPages::tocFocusRow(pages, m_currPageNo, -1);
}

void BookViewController::refreshFocusOfTOC()
{
    if (m_lockTOCRefresh)
        return;
    m_lastTOCRefreshDate = QDateTime::currentDateTimeUtc();
    const bool book = isEpubOpen() && m_epub->page;
    if ((!m_pdfViewHandle && !book) || !m_tocView || !m_tocModel)
        return;
    // If the model still has another number of rows than m_tocRows, a row number could select the
    // wrong entry or none, so the refresh is left out.
    const QModelIndex section = m_tocModel->index(0, 0);
    if (m_tocModel->rowCount(section) != m_tocRows.size())
        return;
    int selected = -1;
    const QModelIndex current = m_tocView->selectionModel() ? m_tocView->selectionModel()->currentIndex()
                                                            : QModelIndex();
    // Only a current index with the internal id 1 counts as a row of the contents; any other
    // current index, such as one elsewhere in the tree, leaves selected at -1.
    if (current.isValid() && current.internalId() == 1)
        selected = current.row();
    int focus = -1;
    if (book) {
        // A book's entries are chapters and places in them: the entry of the place read.
        ReaderEpubPage *page = m_epub->page.get();
        QList<EpubReading::TocPlace> entries;
        for (int i : m_tocRows) {
            const QString link = m_tocAllUI.at(i).toMap().value(kLink).toString();
            const qsizetype hash = link.indexOf(QLatin1Char('#'));
            EpubReading::TocPlace e;
            // The part before # names the chapter: ch2.xhtml#s3 is looked up as ch2.xhtml with the
            // anchor s3. An entry without link gets chapter -1. The anchor's place is asked for
            // only in the chapter on screen, as the loaded page can measure no other.
            e.chapter = link.isEmpty() ? -1 : m_epub->book->findUrlIndex(hash < 0 ? link : link.left(hash));
            if (hash >= 0 && e.chapter == page->index) {
                QString anchor = link.mid(hash + 1);
                // Undoes one layer of escaping in the anchor: a%2520b becomes a%20b.
                anchor.replace(QLatin1String("%25"), QLatin1String("%"));
                e.anchor = page->percentOfAnchor(anchor);
            }
            entries << e;
        }
        focus = EpubReading::tocFocusRow(entries, page->index, page->percent());
    } else {
        QList<int> pages;
        for (int i : m_tocRows)
            pages << m_tocAllUI.at(i).toMap().value(kLink).toInt();
        focus = BookPages::tocFocusRow(pages, m_currPageNo, selected);
    }
    // Setting the row that is already current would be needless, and a result below 0 means no
    // entry fits, in which case the old selection stays.
    if (focus < 0 || focus == selected)
        return;
    m_tocView->selectionModel()->setCurrentIndex(m_tocModel->rowIndex(0, focus),
                                                 QItemSelectionModel::ClearAndSelect);
}

// ---- Anchors and history ----

void BookViewController::postHistoryCounts()
{
    // The lengths of both lists, so that whoever shows the back and forward controls can tell
    // whether they lead anywhere.
    tocPost(QStringLiteral("browseHistoryChanged"), this,
         {{QStringLiteral("count_back"), int(m_anchorBack.size())},
          {QStringLiteral("count_forw"), int(m_anchorForward.size())}});
}

void BookViewController::clearAnchorHistory()
{
    m_anchorBack.clear();
    m_anchorForward.clear();
    if (ReaderHosts::isMainReader(this))
        postHistoryCounts();
}

QVariantMap BookViewController::currentLocationRecord() const
{
    // An empty map means there is no place to remember; addCurrToAnchorHistory() then adds
    // nothing.
    if (!m_book || m_book->md5.isEmpty())
        return {};
    QVariantMap record{{QStringLiteral("bookmd5"), m_book->md5}};
    // Only values that are known go into the record, since jumpTo() decides by the presence of a
    // key how to restore the place. The topic is left out when there is none; goAnchorList() reads
    // the missing key as an empty text, which equals an empty current topic.
    if (m_location) {
        if (!m_location->currpage.isNull())
            record.insert(QStringLiteral("page"), m_location->currpage);
        if (!m_location->currpageoff.isNull())
            record.insert(QStringLiteral("pageoff"), m_location->currpageoff);
        if (!m_location->currpagepercent.isNull())
            record.insert(QStringLiteral("pagepercent"), m_location->currpagepercent);
        // The words of the screen: a relayout since (another width, another text size) puts
        // other words at the same screen number.
        if (!m_location->currpagemark.isEmpty())
            record.insert(QStringLiteral("pagemark"), m_location->currpagemark);
    }
    if (!m_currTopicId.isEmpty())
        record.insert(QStringLiteral("topicid"), m_currTopicId);
    return record;
}

void BookViewController::addCurrToAnchorHistory()
{
    // A new jump starts a new branch of the history, so the places ahead no longer follow from
    // here and are dropped.
    m_anchorForward.clear();
    const QVariantMap record = currentLocationRecord();
    if (!record.isEmpty())
        m_anchorBack << record;
    if (ReaderHosts::isMainReader(this))
        postHistoryCounts();
}

void BookViewController::openLinkWithPdfPageNoRect(int pageNo, QRectF rect)
{
    if (pageNo == 0)
        return;
    addCurrToAnchorHistory();
    // A page number can stand at several indices of the sequence, or at none. An empty list or a
    // first index outside the sequence means the page is not shown now.
    const QList<long long> indices = indicesFromPageNo(pageNo);
    if (indices.isEmpty() || indices.first() < 0 || indices.first() >= imageCount()) {
        // A page the sequence does not show: a collapsed blank opens, a page taken out of the
        // notebook's sequence comes back after the page before it; then the jump again.
        if (m_inMissingPageJump)
            return;
        // Numbers above the document's own pages belong to blanks, which are opened by toggling; a
        // number there that is no blank leads nowhere.
        if (pageNo > maxOriginalPageNo()) {
            if (!isPageNoBlank(pageNo))
                return;
            toggleBlankOfPageNo(pageNo);
        } else {
            verifyPageMap();
            const QList<long long> before = indicesFromPageNo(pageNo - 1);
            // The page goes after the first place of the page before it. If that one is not shown
            // either, it goes at the end of the sequence.
            const long long after = before.isEmpty() ? imageCount() - 1 : before.first();
            if (!addBlankPagePageNo(after, pageNo))
                return;
        }
        m_inMissingPageJump = true;
        openLinkWithPdfPageNoRect(pageNo, rect);
        m_inMissingPageJump = false;
        return;
    }
    long long target = indices.first();
    // When the page is shown in several parts, the part whose area meets the rect is the target;
    // without a rect, or with no match, it is the first.
    if (indices.size() > 1 && !rect.isNull()) {
        for (long long i : indices) {
            if (mediaRectFromIndex(i).intersects(rect)) {
                target = i;
                break;
            }
        }
    }
    // The page has to be set and tiled before its view is looked up below, since the scroll needs
    // the page view and its image to measure the rect.
    setPageAtIndex(target);
    tilePages();
    if (isHorizontal() || rect.isNull())
        return;
    PDFPageScrollView *page = pageViewOfPageNo(pageNo);
    if (!page || !page->imageView())
        return;
    PDFPageView *image = page->imageView();
    const QPointF inImage = image->cvtToView(rect.center());
    const QPointF inScroll = image->mapTo(m_pagingScrollView, inImage.toPoint());
    // Distance of the rect's centre from the middle of the visible area. With a view 600 high, a
    // centre at 700 and an offset of 1000, d is 400 and the new offset 1400, which puts the centre
    // at 300. Near the start of the document the offset stops at 0.
    const double d = inScroll.y() - m_pagingScrollView->height() / 2.0;
    if (!std::isfinite(d))
        return;
    const QPointF o = m_pagingScrollView->contentOffset();
    m_pagingScrollView->setContentOffset(QPointF(o.x(), std::max(0.0, o.y() + d)));
}

namespace {

void jumpTo(BookViewController *reader, const QVariantMap &record)
{
    // Page numbers in records start at 1; a missing page reads as 0 and jumps nowhere. For an
    // EPUB, page 3 means the chapter at index 2.
    const int page = record.value(QStringLiteral("page")).toInt();
    if (page <= 0)
        return;
    if (ReaderEpubPage *chapter = reader->isEpubOpen() ? reader->epubPage() : nullptr) {
        // A chapter and the screen or place in it.
        if (chapter->index != page - 1)
            reader->showEpubChapter(page - 1);
        // The most reliable clue is tried first: the words of the screen, which survive a new
        // layout, then the screen number, then the share of the chapter. The words are used only
        // when the chapter is paged, with the share passed along.
        const QString mark = record.value(QStringLiteral("pagemark")).toString();
        if (!mark.isEmpty() && chapter->paged())
            chapter->setReadingMark(mark, record.value(QStringLiteral("pagepercent")).toDouble());
        else if (record.contains(QStringLiteral("pageoff")))
            chapter->setPageOff(record.value(QStringLiteral("pageoff")).toInt());
        else if (record.contains(QStringLiteral("pagepercent")))
            chapter->setPercent(record.value(QStringLiteral("pagepercent")).toDouble());
        reader->epubUpdateSlider();
        return;
    }
    reader->setPageAtIndex(reader->indexFromPageNo(page));
    reader->tilePages();
}

} // namespace

bool BookViewController::goAnchorList(QVariantList &list)
{
    // An empty list changes nothing: no place is moved to the other list.
    if (list.isEmpty() || !m_book)
        return false;
    // The newest record is last. One from another document or topic cannot be reached by moving
    // this view, so it is handed on through openBookByInfo. The record leaves the list in both
    // cases.
    const QVariantMap record = list.last().toMap();
    if (record.value(QStringLiteral("bookmd5")).toString() != m_book->md5
        || record.value(QStringLiteral("topicid")).toString() != m_currTopicId)
        tocPost(QStringLiteral("openBookByInfo"), this, record);
    else
        jumpTo(this, record);
    list.removeLast();
    ReaderHosts::pane(this)->showBar(true);
    return true;
}

void BookViewController::goBackAnchorHistory()
{
    if (m_anchorBack.isEmpty() || !m_book || m_viewmode == 2)
        return;
    // The present place is recorded before the jump, because the jump changes it. With A, B behind
    // and the reader at C, going back leaves A behind, shows B and puts C ahead;
    // goForwardAnchorHistory() does the same with the lists swapped.
    m_anchorForward << currentLocationRecord();
    goAnchorList(m_anchorBack);
    if (ReaderHosts::isMainReader(this))
        postHistoryCounts();
}

void BookViewController::goForwardAnchorHistory()
{
    if (m_anchorForward.isEmpty() || !m_book || m_viewmode == 2)
        return;
    m_anchorBack << currentLocationRecord();
    goAnchorList(m_anchorForward);
    if (ReaderHosts::isMainReader(this))
        postHistoryCounts();
}

// ---- Side notes ----

QPointF BookViewController::notelinePlace(QPointF pt, bool horizontal, long long currPageIndex,
                                          QSizeF viewSize, QPointF visibleOrigin)
{
    // Turns a point of the reader into a place for the side column. The result is not an ordinary
    // point: its x is the vertical position and its y the distance from the right edge, 0 at the
    // edge and negative to the left of it.
    const double w = viewSize.width();
    const double h = viewSize.height();
    if (horizontal) {
        // Pages side by side are treated as if stacked: every page width to the right counts as
        // one view height further down. With a view of 400 by 600, page index 2 and the point
        // (1300, 100), x becomes 500, then 100 with y at 700, and the result is (700, -300). The
        // test for w keeps the loops from running forever on a view without width.
        pt.rx() -= double(currPageIndex) * w;
        if (w > 0) {
            while (pt.x() < 0) {
                pt.rx() += w;
                pt.ry() -= h;
            }
            while (pt.x() > w) {
                pt.rx() -= w;
                pt.ry() += h;
            }
        }
    } else {
        pt -= visibleOrigin;
    }
    return QPointF(pt.y(), pt.x() - w);
}

void BookViewController::refreshNoteline(const QVariantMap &params)
{
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    // The side notes follow the main reader only, and only while its note column is on.
    if (!pane->noteMode() || !ReaderHosts::isMainReader(this))
        return;
    // Not while a long erase lets the window draw its wait display.
    if (const AppDelegate *app = AppDelegate::sharedInstance(); app && app->inRunLoop())
        return;
    // A video's timeline reports where its visible clips sit.
    if (m_videoView) {
        m_videoView->updateNoteline(params);
        return;
    }
    // An EPUB chapter measures its places on its page: the rows come from it, later.
    if (isEpubOpen()) {
        if (ReaderEpubPage *page = epubPage())
            page->refreshNoteline(params);
        return;
    }
    QVariantList anchors;
    if (m_pdfViewHandle) {
        auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
        const QSizeF viewSize = m_pagingScrollView->size();
        const QPointF origin = m_pagingScrollView->contentOffset();
        auto tool = QlModelTool::globalInstance();
        // One row per note or group, at its occurrence nearest the middle of the view; then
        // one per link.
        QHash<QString, int> rowOfNote;
        const double middle = m_pagingScrollView->height() / 2.0;
        // A page point in the reader's view; the page image may be drawn scaled.
        const auto inReaderView = [this](PDFPageView *image, QPointF cvt) {
            const double w = image->pageSize().width();
            // Ratio of the image's present width to its page size: an image 900 wide for a page
            // size of 600 gives 1.5. An empty page size counts as unscaled, which avoids a
            // division by zero.
            const double z = w > 0 ? image->width() / w : 1.0;
            return contentPoint(image->mapTo(m_pagingScrollView, image->cvtToView(cvt) * z));
        };
        for (PDFPageScrollView *page : visiblePages()) {
            PDFPageView *image = page->imageView();
            if (!image)
                continue;
            for (QlBookNote *note : image->bookNotes()) {
                if (!note || note->noteid().isEmpty() || note->annotation())
                    continue;
                QPointF pt = getContextPointIsStartOrEnd(
                    PDFPageView::selectionData(note).value(QStringLiteral("selLst")).toList(), nullptr);
                // A note that starts and ends at the same place is a pin and has no selected text,
                // so its place is read from its start position, written as x,y. For other notes
                // the point (-1, -1) means there is no place, and they get no row.
                const bool pointNote = note->startpos() == note->endpos() &&
                                       note->startpage() == note->endpage();
                if (pointNote) {
                    const QStringList xy = note->startpos().split(QLatin1Char(','));
                    bool okX = false, okY = false;
                    const double x = xy.size() == 2 ? xy.at(0).toDouble(&okX) : 0;
                    const double y = xy.size() == 2 ? xy.at(1).toDouble(&okY) : 0;
                    // A point whose place cannot be read has no row.
                    if (!okX || !okY)
                        continue;
                    pt = inReaderView(image, QPointF(x, y));
                } else if (pt == QPointF(-1, -1)) {
                    continue;
                }
                // A grouped note is listed under its group's id, so all members of a group share a
                // single row. If the group cannot be found the note stands for itself.
                QlBookNote *shown = note;
                if (!note->groupnoteid().isEmpty() && tool) {
                    if (QlBookNote *group = tool->getNoteFromId(note->groupnoteid()))
                        shown = group;
                }
                const QString id = shown->noteid();
                if (id.isEmpty())
                    continue;
                const QPointF place = notelinePlace(pt, isHorizontal(), m_currPageIndex, viewSize,
                                                    origin);
                if (auto it = rowOfNote.constFind(id); it != rowOfNote.constEnd()) {
                    // Of two occurrences the one nearer the middle stays. With the middle at 400,
                    // an old place at 100 is 300 away and a new one at 650 is 250 away, so the new
                    // one replaces it; at equal distance the later one wins.
                    const double old = anchors.at(*it).toMap().value(QStringLiteral("pos")).toDouble();
                    if (std::abs(place.x() - middle) > std::abs(old - middle))
                        continue;
                    anchors.removeAt(*it);
                    // Removing a row moves all later rows up by one, so the remembered indices
                    // behind it must follow, or a later comparison would read another note's row.
                    // The map holds notes only, but its indices also count the link rows in
                    // between.
                    for (int &row : rowOfNote) {
                        if (row > *it)
                            --row;
                    }
                    rowOfNote.remove(id);
                }
                rowOfNote.insert(id, int(anchors.size()));
                anchors << QVariantMap{{QStringLiteral("pos"), place.x()},
                                       {QStringLiteral("xoff"), place.y()},
                                       {QStringLiteral("note"), id},
                                       {QStringLiteral("key"), id}};
            }
            // Then the page's links, as the engine reads them.
            if (!api)
                continue;
            const int pageNo = int(image->pageNo());
            QList<QVariantMap> taken;
            for (const QVariant &v : api->getPdfLinks(pageNo)) {
                const QVariantMap l = v.toMap();
                // The comparison is made before the key is added, so it covers page and target but
                // not the rectangle: a link broken over two lines, reported as two rectangles with
                // one target, gets a single row at the first of them.
                QVariantMap link{{QStringLiteral("sourcePageNo"), pageNo}};
                const QString type = l.value(QStringLiteral("type")).toString();
                if (type == QLatin1String("LaunchURL"))
                    link.insert(QStringLiteral("url"), l.value(QStringLiteral("URL")));
                else if (type == QLatin1String("ScrollTo"))
                    link.insert(QStringLiteral("destPageNo"), l.value(QStringLiteral("pageNo")));
                if (taken.contains(link))
                    continue;
                taken << link;
                const QRectF r = l.value(QStringLiteral("rect")).toRectF();
                // Page and whole-number rectangle together name the link, so the same link gets
                // the same key at each refresh.
                const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                        .arg(pageNo)
                                        .arg(int(r.x()))
                                        .arg(int(r.y()))
                                        .arg(int(r.width()))
                                        .arg(int(r.height()));
                link.insert(QStringLiteral("key"), key);
                const QPointF inReader = inReaderView(image, r.center());
                const QPointF place = notelinePlace(inReader, isHorizontal(), m_currPageIndex,
                                                    viewSize, origin);
                anchors << QVariantMap{{QStringLiteral("pos"), place.x()},
                                       {QStringLiteral("xoff"), place.y()},
                                       {QStringLiteral("link"), link},
                                       {QStringLiteral("key"), key}};
            }
        }
    }
    // Posted even when there are no anchors, as when no document is open. The caller's params are
    // passed on unchanged, and left out when empty.
    QVariantMap info{{QStringLiteral("noteline"), anchors}};
    if (!params.isEmpty())
        info.insert(QStringLiteral("params"), params);
    tocPost(QStringLiteral("UpdateNoteline"), this, info);
}

// ---- Focus note ----

void BookViewController::setFocusNote(const QString &noteid, bool focusInDigestView)
{
    if (m_book && isEpubOpen()) {
        auto tool = QlModelTool::globalInstance();
        setEpubFocusNote(tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr);
        if (ReaderEpubPage *page = epubPage())
            page->setCurrentNoteNoMenu(noteid);
    } else if (m_book && m_pdfViewHandle) {
        // The page draws the focus from the note itself: a note focused from the side notes,
        // the outline or the map shows its handles, and the one it replaces loses them.
        auto tool = QlModelTool::globalInstance();
        QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
        setPdfFocusNote(note);
        // When no note is found the id itself is still remembered; an empty id clears the focus
        // this way. It comes after setPdfFocusNote(), so this value is the one that stands.
        if (!note)
            m_pdfFocusNoteId = noteid;
    } else if (m_book) {
        m_pdfFocusNoteId = noteid;
    }
    if (!noteid.isEmpty() && focusInDigestView)
        tocPost(QStringLiteral("FocusNoteInDigestView"), this, {{QStringLiteral("noteid"), noteid}});
    noteLineRefreshSoon(0.2);
}

void BookViewController::appendSubnoteToNote(const QString &noteid)
{
    tocPost(QStringLiteral("SwitchNoteLine"), this, {{QStringLiteral("notemode"), 1}});
    // The column lays its notes out as it opens; the comment starts once the note's card is
    // there. A book's chapter hands the column its notes only once it has drawn them, later
    // still when the column's opening lays the chapter out anew at the narrower width: the
    // comment is tried again until the card is there, for a few seconds.
    startSideNoteCommentSoon(noteid, 500, isEpubOpen() ? 20 : 0);
}

void BookViewController::startSideNoteCommentSoon(const QString &noteid, int delayMs, int retries)
{
    // The reader may be gone by the time the delayed call runs; the guarded pointer is then null
    // and the call ends without touching it.
    QPointer<BookViewController> self(this);
    DelayedCall::perform(this, QStringLiteral("appendSubnoteToNote"), delayMs, [self, noteid, retries] {
        ReaderDocumentPane *pane = self ? ReaderHosts::pane(self) : nullptr;
        if (!pane)
            return;
        pane->startSideNoteComment(noteid);
        // Whether the comment started is read from the pane, which names the note being edited.
        // Each failed try in a book schedules the next with one retry fewer: from 500 ms and 20
        // retries the last try comes about 500 + 20 × 250 = 5500 ms after the start. A PDF begins
        // with no retries and gets a single try.
        if (pane->sideNoteEditingNoteId() == noteid)
            return;
        if (retries > 0 && self->isEpubOpen()) {
            self->bringPointNoteOnScreen(noteid);
            self->startSideNoteCommentSoon(noteid, 250, retries - 1);
            return;
        }
        // The comment never started: a note made for it alone, still empty, is not kept
        // where nobody sees it.
        if (auto t = QlModelTool::globalInstance())
            self->delayRefreshDB(t->getNoteFromId(noteid));
    });
}

void BookViewController::bringPointNoteOnScreen(const QString &noteid)
{
    // A chapter laid out anew for the opening column keeps the text at the middle of its
    // screen; a note pinned at the screen's start can then lie on the screen before, where
    // its card has no room beside the page.
    ReaderEpubPage *page = isEpubOpen() ? m_epub->page.get() : nullptr;
    auto t = QlModelTool::globalInstance();
    QlBookNote *note = page && t ? t->getNoteFromId(noteid) : nullptr;
    // Nothing moves unless the note is a pin, lies in the chapter on screen, the chapter has
    // finished loading and the note is not on the screen already. The call can therefore be
    // repeated at each retry without shifting a page that is right.
    if (!note || page->inLoading() || note->startpos() != note->endpos()
        || note->startpage().toInt() != page->pageNo || page->placeOnScreen(note->startpos()))
        return;
    page->setAnchorNote(noteid, true, false);
}

int BookViewController::bookIndexInTopic(const QString &md5, const QString &localBookMd5,
                                         const QString &bookList)
{
    // The place of a document in a topic: 0 for the topic's local book, 1 and up for its position
    // in the list separated by |, and -1 for an empty md5 or no match. If b matches in a|b|c the
    // result is 2. The local book is tested first, so it stays 0 even if the list names it too.
    if (md5.isEmpty())
        return -1;
    if (QlDocIdentity::isEqualToMd5(md5, localBookMd5))
        return 0;
    const QStringList books = bookList.split(QLatin1Char('|'));
    for (int i = 0; i < books.size(); ++i) {
        if (QlDocIdentity::isEqualToMd5(books.at(i), md5))
            return i + 1;
    }
    return -1;
}
