// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudDocumentsList.h"
#include "CloudListMenu.h"

#include "CloudSyncLog.h"
#include "DriveDocuments.h"

#include <app/DocumentImport.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/drive/iCloud.h>
#include <platform/foundation/NotificationCenter.h>

#include <QCollator>
#include <QFileInfo>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace cloudsync {

namespace {

// The roles continue upward from the base delegate's kind role, so CloudRowDelegate can read the
// kind without knowing this list. The kind decides a lot there: 0 gets the header height, and only
// 1 reacts to clicks on the row's buttons.
enum DocRole : int {
    DocKindRole = CloudRowDelegate::KindRole, // 0 header, 1 drive document, 2 downloading
    DocNameRole,                      // the drive name
    DocLocalRole,
    DocPieRole,                       // the pie's fraction, or invalid
};

// Averages each channel of the two colours, so black text on a white base gives a middle grey. It
// follows light and dark palettes alike, and the result is opaque whatever alpha the inputs had.
QColor halfWay(const QColor &a, const QColor &b)
{
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2);
}

// The local file and folder of a drive name.
std::pair<QString, QString> fileAndFolder(const QString &driveName)
{
    // The split is at the last slash: a local name "a/b/c.pdf" gives the file "c.pdf" and the
    // folder "a/b", and a plain "c.pdf" gives an empty folder. These two halves are the key under
    // which the database is asked for the book.
    const QString local = DriveDocuments::OSFileName(driveName);
    return {local.section(QLatin1Char('/'), -1), local.section(QLatin1Char('/'), 0, -2)};
}

// Rows painted by hand: the name, the download arrow without a local copy, the pie of a moving
// file and the menu dots; the downloading section's names in a paler colour.
class DocumentRowDelegate final : public CloudRowDelegate
{
public:
    using CloudRowDelegate::CloudRowDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The painter is shared with the other rows, so each way out of this method must restore
        // it, the early return for headers included.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const QPalette &pal = option.palette;
        const int kind = index.data(DocKindRole).toInt();
        if (kind == 0) {
            paintHeader(p, option, index.data(Qt::DisplayRole).toString());
            p->restore();
            return;
        }
        paintTitle(p, option, index.data(Qt::DisplayRole).toString(),
                   kind == 2 ? halfWay(pal.color(QPalette::Text), pal.color(QPalette::Base)) : pal.color(QPalette::Text));
        const QColor tint = pal.color(QPalette::Highlight);
        // Only drive documents get the dots, in step with editorEvent, which ignores clicks on the
        // other kinds.
        if (kind == 1)
            paintMenuDots(p, r, tint);
        const QVariant pie = index.data(DocPieRole);
        if (pie.isValid()) {
            // The pie takes the place of the download arrow.
            const QRectF d = QRectF(downloadButtonRect(r)).adjusted(12, 12, -12, -12);
            // The 44 pixel button rect shrunk by 12 on each side leaves a ring 20 pixels wide; the
            // filled pie sits 2 pixels inside it.
            p->setPen(QPen(tint, 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(d);
            p->setPen(Qt::NoPen);
            p->setBrush(tint);
            // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Starting at 90 * 16 puts the start at the top, and the negative span runs clockwise:
            // a fraction of 0.25 spans -1440 and ends at three o'clock. The clamp keeps an odd
            // fraction from drawing more than a full turn.
            p->drawPie(d.adjusted(2, 2, -2, -2), 90 * 16, -int(std::clamp(pie.toDouble(), 0.0, 1.0) * 360 * 16));
        } else if (kind == 1 && !index.data(DocLocalRole).toBool()) {
            paintDownloadArrow(p, r, tint);
        }
        p->restore();
    }

protected:
    // Must agree with the arrow's condition in paint, or a click would start a download where no
    // arrow is drawn. The row kind is not tested here because editorEvent has already let through
    // kind 1 only.
    bool offersDownload(const QModelIndex &index) const override
    {
        return !index.data(DocLocalRole).toBool() && !index.data(DocPieRole).isValid();
    }
};

} // namespace

CloudDocumentsList::CloudDocumentsList(Env env, QWidget *parent)
    : CloudListBase(tr("Cloud documents"), tr("Documents in the cloud drive"), parent)
    , m_env(std::move(env))
{
    setAlert(m_env.alert);
    // The base class fills in the delegate's click callbacks, which end in this class's download
    // and showMenu.
    setRowDelegate(new DocumentRowDelegate(m_view));
    connect(m_view, &QListView::activated, this, [this](const QModelIndex &index) {
        if (index.data(DocKindRole).toInt() == 1)
            openDocument(index.data(DocNameRole).toString());
    });

    // The timer is only prepared here; refreshAllBooks starts it and close stops it.
    m_timer = new QTimer(this);
    m_timer->setInterval(m_env.progressMs);
    connect(m_timer, &QTimer::timeout, this, &CloudDocumentsList::updateDownloadUpload);
    m_refreshSoon = new QTimer(this);
    // Being single shot, each further start sets the wait back to its full length. With a delay of
    // 3000 ms, changes at 0 and 2000 ms lead to one refresh at 5000 ms.
    m_refreshSoon->setSingleShot(true);
    m_refreshSoon->setInterval(m_env.refreshDelayMs);
    connect(m_refreshSoon, &QTimer::timeout, this, &CloudDocumentsList::refreshAllBooks);
    // A burst of changes refreshes once, a while after the last; not while hidden.
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("iCloudFilesDidChange"), nullptr,
                                                     [this](const Notification &) {
        if (isVisible())
            m_refreshSoon->start();
    });
    // Nothing is read from the drive yet: the name lists are still empty, so the view stays empty
    // until refreshAllBooks runs.
    rebuild();
}

CloudDocumentsList::~CloudDocumentsList()
{
    // The observer's callback holds a bare pointer to this object, so it has to be gone before the
    // object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void CloudDocumentsList::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

// Reads the drive's file names again, asks for the transfers, redraws and restarts the progress
// timer. It is both the call for showing the page and the end of a burst of file changes.
void CloudDocumentsList::refreshAllBooks()
{
    // A refresh still waiting would only repeat this one.
    m_refreshSoon->stop();
    QStringList names;
    // Without a drive the list becomes empty rather than keeping old names. The suffix is lowered
    // before the test, so "Report.PDF" is judged as "pdf".
    if (m_env.docs)
        for (const QString &n : m_env.docs->cloudFiles())
            if (DocumentImport::isExtSupported(QFileInfo(n).suffix().toLower()))
                names << n;
    const QCollator collator = CloudListBase::titleCollator();
    std::sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    m_bookFiles = names;
    updateDownloadUpload();
    // Needed even after the transfer query, which redraws the rows only when the number of
    // downloads changes, while here the document names themselves may have changed.
    rebuild();
    m_timer->start();
}

// Stops the pending refresh as well as the progress timer, since that refresh would start the
// progress timer again.
void CloudDocumentsList::close()
{
    m_timer->stop();
    m_refreshSoon->stop();
}

bool CloudDocumentsList::progressTimerRunning() const
{
    return m_timer->isActive();
}

void CloudDocumentsList::updateDownloadUpload()
{
    if (!m_env.store || !m_env.docs || !m_env.docs->available())
        return; // the lists keep what they had
    // The answer may come after the page is gone; the guarded pointer is tested before any member
    // is touched.
    QPointer<CloudDocumentsList> self(this);
    m_env.store->queryDownloadWithBlock([this, self](const QVariantList &downloads, const QVariantList &uploads) {
        if (!self)
            return;
        // Names and fractions are kept in two lists with matching positions, which pieOf relies
        // on: both are emptied and filled together, one entry each per transfer.
        auto split = [](const QVariantList &entries, QStringList &names, QList<double> &percents) {
            names.clear();
            percents.clear();
            for (const QVariant &v : entries) {
                const QVariantMap m = v.toMap();
                names << m.value(QStringLiteral("path")).toString();
                percents << m.value(QStringLiteral("percent")).toDouble();
            }
        };
        const qsizetype before = m_downloading.size();
        split(downloads, m_downloading, m_downloadPercents);
        split(uploads, m_uploading, m_uploadPercents);
        // A changed number of downloads adds or removes rows in the lower section, so the rows are
        // built anew. Otherwise only the pies are set in place below, which leaves the rows and
        // the selection as they are.
        if (before != m_downloading.size()) {
            rebuild();
            return;
        }
        for (int i = 0; i < m_model->rowCount(); ++i) {
            QStandardItem *item = m_model->item(i);
            if (item->data(DocKindRole).toInt() == 0)
                continue;
            const std::optional<double> pie = pieOf(item->data(DocNameRole).toString());
            // An invalid value removes the pie, and the row goes back to showing its arrow if it
            // has no local copy.
            item->setData(pie ? QVariant(*pie) : QVariant(), DocPieRole);
        }
    });
}

// Looks the drive name up in the transfer lists. A fraction of 0.4 is returned as it is; 1.0 or
// more counts as finished and gives no pie, the same as a name that is not moving.
std::optional<double> CloudDocumentsList::pieOf(const QString &name) const
{
    // A file moving both ways shows its upload.
    double p = 0;
    if (const qsizetype u = m_uploading.indexOf(name); u >= 0)
        p = m_uploadPercents.value(u);
    else if (const qsizetype d = m_downloading.indexOf(name); d >= 0)
        p = m_downloadPercents.value(d);
    else
        return std::nullopt;
    if (p >= 1.0)
        return std::nullopt;
    return p;
}

// The answer comes from the database's book records, not from a look at the disk. Without a model
// tool each document counts as having no local copy.
bool CloudDocumentsList::hasLocalCopy(const QString &name) const
{
    QlModelTool *tool = m_env.tool ? m_env.tool() : nullptr;
    const auto [file, folder] = fileAndFolder(name);
    return tool && tool->hasBookByFilePath(file, folder);
}

// Builds all rows from the name lists: first the drive documents, then the header and the
// downloading names if there are any. A document that is downloading can thus have two rows, one
// of each kind.
void CloudDocumentsList::rebuild()
{
    // Clearing the model drops the selection, so the chosen names are noted first and selected
    // again at the end. Names that have left the list simply drop out.
    const QStringList selected = selectedNames();
    m_model->clear();
    for (const QString &n : std::as_const(m_bookFiles)) {
        auto *item = new QStandardItem(DriveDocuments::OSFileName(n));
        item->setData(1, DocKindRole);
        item->setData(n, DocNameRole);
        const bool local = hasLocalCopy(n);
        item->setData(local, DocLocalRole);
        const std::optional<double> pie = pieOf(n);
        item->setData(pie ? QVariant(*pie) : QVariant(), DocPieRole);
        // The arrow is only painted, so a screen reader learns of the missing local copy from this
        // text.
        item->setData(local ? DriveDocuments::OSFileName(n) : tr("%1, not on this computer").arg(DriveDocuments::OSFileName(n)),
                      Qt::AccessibleTextRole);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_model->appendRow(item);
    }
    if (!m_downloading.isEmpty()) {
        auto *header = new QStandardItem(tr("Downloading..."));
        header->setData(0, DocKindRole);
        // Not selectable, so a drag or a select-all passes over the header.
        header->setFlags(Qt::ItemIsEnabled);
        m_model->appendRow(header);
        for (const QString &n : std::as_const(m_downloading)) {
            auto *item = new QStandardItem(DriveDocuments::OSFileName(n));
            item->setData(2, DocKindRole);
            item->setData(n, DocNameRole);
            const std::optional<double> pie = pieOf(n);
            item->setData(pie ? QVariant(*pie) : QVariant(), DocPieRole);
            item->setData(tr("%1, downloading").arg(DriveDocuments::OSFileName(n)), Qt::AccessibleTextRole);
            // Rows that are downloading are not chosen for the commands.
            item->setFlags(Qt::ItemIsEnabled);
            m_model->appendRow(item);
        }
    }
    if (!selected.isEmpty())
        selectFiles(selected);
}

// Replaces the current selection with the listed names. Only document rows are matched, so a name
// that also stands in the downloading section is selected once, and unknown names are ignored.
void CloudDocumentsList::selectFiles(const QStringList &names)
{
    QItemSelection selection;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const QModelIndex index = m_model->index(i, 0);
        if (index.data(DocKindRole).toInt() == 1 && names.contains(index.data(DocNameRole).toString()))
            selection.select(index, index);
    }
    // The rows are collected first and applied in one step, so listeners hear of one change
    // instead of one per row.
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QStringList CloudDocumentsList::selectedNames() const
{
    QModelIndexList indexes = m_view->selectionModel()->selectedIndexes();
    // The selection model gives its indexes in no promised order; sorting by row makes the
    // commands and the numbered confirmation text follow the order on screen.
    std::sort(indexes.begin(), indexes.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList out;
    for (const QModelIndex &i : indexes)
        if (i.data(DocKindRole).toInt() == 1)
            out << i.data(DocNameRole).toString();
    return out;
}

bool CloudDocumentsList::manageEnabled() const
{
    return !selectedNames().isEmpty();
}

void CloudDocumentsList::download()
{
    dismissMenu();
    // The names are taken now, so a later change of selection does not alter a run already under
    // way.
    downloadNext(selectedNames());
}

// Handles the first name and passes the shorter list on, so the documents are fetched one after
// another. The empty list ends the run; that is also where a call with nothing selected goes at
// once.
void CloudDocumentsList::downloadNext(QStringList names)
{
    if (names.isEmpty() || !m_env.docs) {
        post(QStringLiteral("PopulateShelf"), {{QStringLiteral("nodelay"), true}});
        if (QlModelTool *tool = m_env.tool ? m_env.tool() : nullptr)
            tool->savedb();
        // The rows ask the database again for local copies, so this is what removes the arrows of
        // the documents just fetched.
        rebuild();
        emit downloadsFinished();
        return;
    }
    const QString name = names.takeFirst();
    // A name already on its way answers with that retrieval, not here: go on with the rest.
    if (m_env.docs->writingFiles().contains(name)) {
        downloadNext(names);
        return;
    }
    // Both values go into one arg call, so a document name that itself contains "%2" is shown
    // unchanged. The matching StopWaitHUD is posted once the retrieval has answered.
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("text"), QStringLiteral("<%1> %2").arg(name, tr("Downloading..."))}});
    QPointer<CloudDocumentsList> self(this);
    m_env.docs->retrieveFromiCloud(name, true, [this, self, names](const drive::DriveError &) {
        // A failed download is not reported here: the run goes on with the next document.
        QTimer::singleShot(0, this, [this, self, names] {
            if (!self)
                return;
            post(QStringLiteral("StopWaitHUD"));
            downloadNext(names);
        });
    });
}

// Removes the book's record and its notebooks without notes; a notebook that has notes stays.
// Nothing is saved here, because deleteLocalCopies saves once for the whole list.
void CloudDocumentsList::deleteLocalCopy(const QString &name)
{
    QlModelTool *tool = m_env.tool ? m_env.tool() : nullptr;
    if (!tool)
        return;
    const auto [file, folder] = fileAndFolder(name);
    QlBook *book = tool->getBookByFilePath(file, folder);
    if (!book)
        return;
    // The hash is copied out first because the book is looked at no more once the deletions start.
    const QString md5 = book->md5real();
    for (QlTopic *topic : tool->getTopicsOfBook(md5))
        if (topic && !tool->hasNotes(topic->topicid()))
            tool->deleteTopic(topic->topicid());
    tool->deleteBookByMd5(md5);
}

void CloudDocumentsList::deleteLocalCopies(const QStringList &names)
{
    for (const QString &n : names)
        deleteLocalCopy(n);
    if (QlModelTool *tool = m_env.tool ? m_env.tool() : nullptr)
        tool->savedb();
    rebuild();
    // The redraw may have taken selected rows away, so listeners are told outright to read the
    // selection again.
    announce();
}

void CloudDocumentsList::deleteFromLocal()
{
    dismissMenu();
    const QStringList names = selectedNames();
    if (names.isEmpty())
        return;
    // Splits the selection in two: copies that match the drive go at once, while edited ones need
    // an answer each. Without a drive to compare with, all of them land in the first group.
    QStringList now;
    QStringList edited;
    for (const QString &n : names) {
        if (m_env.docs && m_env.docs->localDiffersFromCloud(n))
            edited << n;
        else
            now << n;
    }
    for (const QString &n : std::as_const(now))
        if (m_env.docs)
            m_env.docs->removeLocalCacheOfBookName(n);
    deleteLocalCopies(now);
    // An edit not yet in the drive would be lost with the local copy: upload it first, or keep it.
    for (const QString &n : std::as_const(edited)) {
        const int answer = ask({{}, tr("“%1” has changes on this computer that are not in the cloud drive yet.")
                                        .arg(DriveDocuments::OSFileName(n)),
                                tr("Upload the changes first, then delete the local copy, or keep it here."),
                                {tr("Upload, Then Delete"), tr("Keep on This Computer")}});
        // The answer is the index of the button, so 0 is the upload; any other leaves this copy
        // alone and goes on to the next question.
        if (answer != 0)
            continue;
        QPointer<CloudDocumentsList> self(this);
        m_env.docs->uploadLocalCopy(n, [this, self, n](const drive::DriveError &e) {
            if (!self)
                return;
            if (e) {
                ask({{}, tr("“%1” could not be uploaded; the local copy is kept.").arg(DriveDocuments::OSFileName(n)),
                     e.domain, {tr("OK")}});
                return;
            }
            // Reached only after an upload without error, so the drive holds the edit before the
            // local copy goes.
            m_env.docs->removeLocalCacheOfBookName(n);
            deleteLocalCopies({n});
        });
    }
}

QString CloudDocumentsList::deleteConfirmationText() const
{
    const QStringList names = selectedNames();
    const qsizetype n = names.size();
    QString text;
    int c = 1;
    for (const QString &name : names) {
        if (!text.isEmpty() || n >= 2)
            text += QLatin1Char('\n');
        // A single name stands alone; several are numbered on lines of their own, so two documents
        // give "1: a.pdf" and "2: b.pdf".
        text += n <= 1 ? name : QStringLiteral("%1: %2").arg(c).arg(name);
        ++c;
    }
    return text;
}

void CloudDocumentsList::deleteFromServer()
{
    dismissMenu();
    const QStringList names = selectedNames();
    if (names.isEmpty())
        return;
    const int answer = ask({{}, tr("Delete these documents from the cloud drive and from this computer?%1").arg(deleteConfirmationText()),
                            {}, {tr("Cancel"), tr("OK")}});
    // OK is the second button, index 1. When no prompt can be shown, ask returns 0, which reads as
    // Cancel, so nothing is deleted without a yes.
    if (answer != 1)
        return;
    deleteFromServerInner(names);
}

// Needs at least one name: the closing steps run from the last deletion's answer, and with an
// empty list no answer would come to end the wait notice. deleteFromServer checks this beforehand.
void CloudDocumentsList::deleteFromServerInner(const QStringList &names)
{
    if (!m_env.store) {
        ask({{}, tr("The cloud drive is not available."), {}, {tr("OK")}});
        return;
    }
    post(QStringLiteral("WaitHUD"));
    // The counter and the failure list are shared by the callbacks and outlive this call. With
    // three names the counter goes 3, 2, 1, 0, and the answer that brings it to 0 does the closing
    // work, whichever document it belongs to.
    auto pending = std::make_shared<qsizetype>(names.size());
    auto failures = std::make_shared<QStringList>();
    QPointer<CloudDocumentsList> self(this);
    for (const QString &n : names) {
        // The companion "a.pdf.texts" goes along with "a.pdf". Its result is neither counted nor
        // reported, so it holds nothing up.
        m_env.store->deleteDocumentWithName(n + QStringLiteral(".texts"), [](const QString &, const drive::DriveError &) {});
        m_env.store->deleteDocumentWithName(n, [this, self, n, names, pending, failures](const QString &,
                                                                                        const drive::DriveError &e) {
            if (!self)
                return;
            // A document already missing from the drive is what the user wanted, so it does not
            // count as a failure.
            if (e && e.code != drive::DriveMissing)
                *failures << QStringLiteral("%1 (%2)").arg(DriveDocuments::OSFileName(n), e.domain);
            if (--*pending > 0)
                return;
            post(QStringLiteral("StopWaitHUD"));
            // The user asked for both: the local copies go even where the drive refused.
            deleteLocalCopies(names);
            if (!failures->isEmpty()) {
                qCInfo(lcCloudSync) << "drive deletions failed:" << failures->size();
                ask({{}, tr("Some documents could not be deleted from the cloud drive; their copies on this computer were deleted."),
                     failures->join(QLatin1Char('\n')), {tr("OK")}});
            }
            QTimer::singleShot(m_env.afterDeleteMs, this, [this, self] {
                if (self)
                    refreshAllBooks();
            });
            // Sent before the delayed refresh, so a listener may still find the deleted names in
            // bookFiles.
            emit deletionFinished();
        });
    }
}

bool CloudDocumentsList::openDocument(const QString &name)
{
    QlModelTool *tool = m_env.tool ? m_env.tool() : nullptr;
    if (!tool)
        return false;
    const auto [file, folder] = fileAndFolder(name);
    QlBook *book = tool->getBookByFilePath(file, folder);
    if (!book)
        return false;
    // The notebook last shown comes first. If its id is empty or no longer leads to a notebook,
    // the book's first notebook is taken instead.
    QlTopic *topic = nullptr;
    if (!book->currenttopicid().isEmpty())
        topic = tool->getTopicFromId(book->currenttopicid());
    if (!topic) {
        const QList<QlTopic *> topics = tool->getTopicsOfBook(book->md5real());
        topic = topics.isEmpty() ? nullptr : topics.first();
    }
    if (!topic)
        return false;
    // The page does not switch views itself; it posts the notebook and book ids, and true means
    // only that this was done.
    post(QStringLiteral("ChangeCurrentTopic"),
         {{QStringLiteral("topicid"), topic->topicid()}, {QStringLiteral("bookmd5"), book->md5real()}});
    return true;
}

void CloudDocumentsList::showMenu(QWidget *anchor, const QRect &rect)
{
    // The command names must match those registered in the CloudListBase constructor. The third
    // value is the negated enabled state, so with no document selected it is true for all three
    // entries.
    showCloudListMenu(this, m_popover, anchor, rect,
                      {{tr("Download from the cloud drive"), "download:", !manageEnabled()},
                       {tr("Delete from the cloud drive and this computer"), "deleteFromServer:", !deleteEnabled()},
                       {tr("Delete from this computer"), "deleteFromLocal:", !manageEnabled()}},
                      tr("Document commands"));
}

} // namespace cloudsync
