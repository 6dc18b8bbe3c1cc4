// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIView.h"

#include "QlSearchGridView.h"
#include "QlSearchPanelHost.h"
#include "QlSearchTableViewCell.h"
#include "QlSearchThumbnailRenderer.h"
#include "ShellUiLook.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/BadgeView.h>
#include <widgets/FlatLook.h>

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>

#include <atomic>
#include <cmath>

namespace {

// This text is both the delay key and the name of the posted notification, so changing it also
// changes what observers must listen for. The other two strings serve only as delay keys.
const QString kRefreshSearchResult = QStringLiteral("RefreshSearchResult");
const QString kReloadGrid = QStringLiteral("reloadGrid");
const QString kCheckOp = QStringLiteral("checkOp");

// Tags of filled cells, shared by every panel of the process: a tag is never reused.
std::atomic<qint64> s_nextTag{0};

// Describes one PNG inside the shared thumbnail file. It is a map so that it can be stored in a
// result's own QVariantMap, under "imageRange".
QVariantMap range(qint64 location, qint64 length)
{
    return {{QStringLiteral("location"), location}, {QStringLiteral("length"), length}};
}

} // namespace

QlUIView::QlUIView(QWidget *parent)
    : QlUIView(nullptr, nullptr, parent)
{}

// A null renderer is replaced at once by the installed one, while a null host stays null until
// host() is first called. The Shared block sits behind a shared_ptr because background renders
// hold copies of it and may outlive the panel.
QlUIView::QlUIView(std::unique_ptr<QlSearchPanelHost> host,
                   std::shared_ptr<QlSearchThumbnailRenderer> renderer, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_renderer(renderer ? std::move(renderer) : QlSearchThumbnailRenderer::installed())
    , m_shared(std::make_shared<Shared>())
{
    setObjectName(QStringLiteral("documentPaneRootView"));
    resize(768, 1004);
    auto *center = NotificationCenter::defaultCenter();
    // A search streams in through two notifications: the first empties the panel, and each of the
    // second adds one result. Both handlers ask CheckNotify whether the notification concerns this
    // panel before they touch anything.
    center->addObserver(this, QStringLiteral("InitSearchResult"), nullptr,
                        [this](const Notification &n) { initSearchResult(n); });
    center->addObserver(this, QStringLiteral("AppendSearchResult"), nullptr,
                        [this](const Notification &n) { appendSearchResult(n); });
}

QlUIView::~QlUIView()
{
    // The observers and several delayed calls capture a bare this, so both must be dropped before
    // the panel is gone.
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    // The file itself stays until the next search replaces it.
    m_file.reset();
}

// The application's temporary path wins; without a delegate, or with an empty path, the process's
// own folder is used. The caller still tests the result for being empty.
QString QlUIView::thumbnailFolder()
{
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        const QString path = app->tempPath();
        if (!path.isEmpty())
            return path;
    }
    return AppFolders::processTemporaryFolder();
}

QlSearchPanelHost *QlUIView::host()
{
    if (!m_host)
        m_host = QlSearchPanelHost::application(this);
    return m_host.get();
}

void QlUIView::setFSearchTableView(QlSearchGridView *grid)
{
    // The grid asks this panel for its sections, counts and cells. The pointer may be null, so
    // each use of it tests it first.
    m_grid = grid;
    if (grid)
        grid->setDataSource(this);
}

// --- Streaming results ---

void QlUIView::initSearchResult(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(static_cast<const QWidget *>(this), &n))
        return;
    if (m_progress) {
        m_progress->hide();
        m_progress->setValue(0);
    }
    m_cellClassRegistered = true;
    // Renders still running for the last search carry the old number. Their pictures are then not
    // stored in the new list, where the same index means another result.
    ++m_generation;
    // Results and sections are emptied together, because each section holds an offset into the
    // results.
    m_results.clear();
    m_sections.clear();
    reloadGrid();
    scheduleRefreshNotification();
    // A new file at the same path; another panel's open handle keeps the old one.
    m_file.reset();
    const QString folder = thumbnailFolder();
    // Without a folder m_file stays null and the search goes on: nothing is stored,
    // thumbnailForResult() gives null images, and each filled cell asks for a render.
    if (folder.isEmpty()) {
        qWarning("search results: no private temporary folder for the thumbnail file");
        return;
    }
    const QString path = QDir(folder).filePath(thumbnailFileName());
    AppFolders::removeInside(path);
    auto file = std::make_unique<QFile>(path);
    if (file->open(QIODevice::ReadWrite | QIODevice::Truncate))
        m_file = std::move(file);
    else
        qWarning("search results: cannot create the thumbnail file %s", qPrintable(path));
}

void QlUIView::appendSearchResult(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(static_cast<const QWidget *>(this), &n))
        return;
    QVariantMap record = n.userInfo;
    if (record.contains(QStringLiteral("image"))) {
        // The picture's bytes go to the file and the record keeps only their range. The bytes
        // leave the record even when the write failed; the cell is then rendered when it is shown.
        const QVariantMap r = appendToFile(record.value(QStringLiteral("image")).toByteArray());
        if (!r.isEmpty())
            record.insert(QStringLiteral("imageRange"), r);
        record.remove(QStringLiteral("image"));
    }
    const QString md5 = record.value(QStringLiteral("md5")).toString();
    // A section is a run of neighbouring results with one md5, marked by the index of its first
    // result. Results for A, A, B, A give offsets 0, 2 and 3, so A has two sections.
    if (m_sections.isEmpty() ||
        m_sections.last().toMap().value(QStringLiteral("md5")).toString() != md5) {
        m_sections.append(QVariantMap{{QStringLiteral("md5"), md5},
                                      {QStringLiteral("offset"), int(m_results.size())}});
    }
    m_results.append(record);
    // Limits how often the grid reloads. A result more than 1000 ms after the last reload shows at
    // once; an earlier one replaces the pending reload with one 200 ms ahead. With results every
    // 50 ms the pending reload keeps moving, and the grid reloads at about 1050 ms; after the last
    // result it follows within 200 ms.
    DelayedCall::cancel(this, kReloadGrid);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!m_lastUpdate.isValid() || m_lastUpdate.msecsTo(now) > 1000)
        reloadGrid();
    else
        DelayedCall::perform(this, kReloadGrid, 200, [this] { reloadGrid(); });
    scheduleRefreshNotification();
}

void QlUIView::reloadGrid()
{
    m_lastUpdate = QDateTime::currentDateTimeUtc();
    if (m_grid)
        m_grid->reloadData();
}

void QlUIView::scheduleRefreshNotification()
{
    DelayedCall::perform(this, kRefreshSearchResult, 500, [this] {
        NotificationCenter::defaultCenter()->postNotificationName(kRefreshSearchResult, this);
    });
}

QVariantMap QlUIView::appendToFile(const QByteArray &bytes)
{
    if (!m_file || bytes.isEmpty())
        return {};
    // Reading thumbnails moves the same handle's position, so each write first seeks to the end.
    // With 5000 bytes in the file, a PNG of 1200 bytes gets location 5000 and length 1200, and the
    // next one starts at 6200.
    const qint64 offset = m_file->size();
    if (!m_file->seek(offset) || m_file->write(bytes) != bytes.size()) {
        qWarning("search results: cannot write a thumbnail");
        return {};
    }
    m_file->flush();
    return range(offset, bytes.size());
}

// A null image stands for a bad index, no file, no stored range or bytes that do not decode;
// fillCell() answers it by asking for a render.
QImage QlUIView::thumbnailForResult(int index)
{
    if (index < 0 || index >= m_results.size() || !m_file)
        return {};
    const QVariantMap r =
        m_results.at(index).toMap().value(QStringLiteral("imageRange")).toMap();
    const qint64 location = r.value(QStringLiteral("location")).toLongLong();
    const qint64 length = r.value(QStringLiteral("length")).toLongLong();
    // A result without a stored range reads as location 0 and length 0, so the length test turns
    // it away. The end test keeps a range from reaching past the file.
    if (length <= 0 || location < 0 || location + length > m_file->size() ||
        !m_file->seek(location))
        return {};
    QImage image;
    image.loadFromData(m_file->read(length), "PNG");
    return image;
}

// Walks all results and returns whole records in order of arrival. Both page and md5 must match,
// since one search can cover several documents.
QVariantList QlUIView::getSearchHighlights(int page, const QString &md5) const
{
    QVariantList out;
    for (const QVariant &v : m_results) {
        const QVariantMap r = v.toMap();
        if (r.value(QStringLiteral("page")).toInt() == page &&
            r.value(QStringLiteral("md5")).toString() == md5)
            out << r;
    }
    return out;
}

// --- Grid shape ---

int QlUIView::numberOfSections() const
{
    return int(m_sections.size());
}

int QlUIView::numberOfItemsInSection(int s) const
{
    if (s < 0 || s >= m_sections.size())
        return 0;
    // A section ends where the next begins, and the last one ends with the results. Offsets 0, 2
    // and 3 with four results give 2, 1 and 1 items.
    const int start = m_sections.at(s).toMap().value(QStringLiteral("offset")).toInt();
    const int end = s + 1 < m_sections.size()
                        ? m_sections.at(s + 1).toMap().value(QStringLiteral("offset")).toInt()
                        : int(m_results.size());
    return end - start;
}

// Turns a grid position into an index of m_results, or -1 when the position does not exist. With
// offsets 0, 2 and 3, section 2, row 0 is result 3.
int QlUIView::resultIndex(int s, int r) const
{
    if (s < 0 || s >= m_sections.size() || r < 0 || r >= numberOfItemsInSection(s))
        return -1;
    return m_sections.at(s).toMap().value(QStringLiteral("offset")).toInt() + r;
}

QSizeF QlUIView::itemSize(double gridWidth) const
{
    if (m_thumbnailsMode)
        return {150, 200};
    // At least one column: a grid under 200 points wide shows its items at full width.
    const int n = qMax(1, int(std::floor(gridWidth / 400 + 0.5)));
    // The column count is the width over 400, rounded to the nearest whole number. A width of 768
    // gives 1.92, so 2 columns of 768 / 2 - 20 = 364 points.
    return {gridWidth / n - 20, 97};
}

int QlUIView::sectionInset() const
{
    // The cast is needed because host() may create the host on first use and so is not const.
    return const_cast<QlUIView *>(this)->host()->isPhoneIdiom() ? 0 : 10;
}

double QlUIView::headerHeight(int section) const
{
    if (section < 0 || section >= m_sections.size())
        return 0;
    return const_cast<QlUIView *>(this)->host()->studyMode() >= 2 ? 30 : 0;
}

// Follows headerHeight(): a section with no height gets no header. The panel keeps no pointer to
// the one it returns.
QWidget *QlUIView::headerView(int section)
{
    if (headerHeight(section) <= 0)
        return nullptr;
    auto *header = new ContentsSearchHeaderView;
    const QString md5 = m_sections.at(section).toMap().value(QStringLiteral("md5")).toString();
    const QString title = host()->bookTitle(md5);
    header->label()->setProperty("fullText", title);
    header->label()->setText(title);
    return header;
}

// --- Cells ---

void QlUIView::fillCell(QlSearchTableViewCell *cell, int section, int row)
{
    // Each fill takes a fresh tag, even for a cell used before, so a late render meant for its
    // former content no longer matches.
    const qint64 tag = ++s_nextTag;
    cell->setTag(tag);
    const int index = resultIndex(section, row);
    cell->setSelected(false);
    // The cell keeps these actions and could outlive the panel, hence the guarded pointer instead
    // of this.
    QPointer<QlUIView> self = this;
    cell->setClickAction([self, section, row] {
        if (self)
            self->didSelectItem(section, row);
    });
    cell->setDoubleTapAction([self] {
        if (self)
            self->host()->dismissPopover();
    });
    // The position has no result behind it, so the picture and badges of an earlier use are
    // cleared. The tag is not listed as visible and no render starts.
    if (index < 0) {
        cell->setThumbnail({});
        cell->setPageBadge(nullptr);
        cell->setNoteBadge(nullptr);
        return;
    }
    const QVariantMap record = m_results.at(index).toMap();
    // A record's "bookpage" is only for display; opening the result and counting notes use "page".
    const QString badgeText = record.contains(QStringLiteral("bookpage"))
                                  ? QString::number(record.value(QStringLiteral("bookpage")).toInt())
                                  : QString::number(record.value(QStringLiteral("page")).toInt());
    const QImage image = thumbnailForResult(index);
    cell->setThumbnail(image);
    {
        // Render jobs read this set on other threads, hence the lock. The tag must be in it before
        // requestRender() runs, or the job could find it missing and give up.
        QMutexLocker lock(&m_shared->lock);
        m_shared->visibleTags.insert(tag);
    }
    DelayedCall::perform(this, kCheckOp, 200, [this] { checkOp(); });
    if (image.isNull())
        requestRender(cell, index);

    const QColor text = ShellUiLook::color(QlTheme::Role::Text);
    // A screen reader names each result by where it leads and says the words found there,
    // which the eye reads off its picture.
    // A document's hit brings its line's words; a book's brings the words before, the match
    // and the words after.
    const QString found = (record.value(QStringLiteral("text")).toString()
                           + record.value(QStringLiteral("match")).toString()
                           + record.value(QStringLiteral("after")).toString())
                              .simplified();
    // The last two values go in through one arg() call, which fills both places in a single pass.
    // Found text that itself contains something like "%3" is therefore not taken for a
    // placeholder.
    cell->setAccessibleName(found.isEmpty()
                                ? tr("Result %1, page %2").arg(index + 1).arg(badgeText)
                                : tr("Result %1, page %2: %3").arg(index + 1).arg(badgeText, found));
    cell->setPageBadge(new BadgeView(badgeText, ShellUiLook::withAlpha(text, 0.4),
                                     ShellUiLook::withAlpha(ShellUiLook::color(QlTheme::Role::Background), 0.8),
                                     false, Qt::white, 0.8, false));
    cell->setNoteBadge(nullptr);
    if (m_thumbnailsMode) {
        QObject *view = host()->currentBookViewController();
        if (view && host()->hasPdf(view)) {
            const int count = host()->noteCount(host()->topicIdOf(view), host()->md5Of(view),
                                                record.value(QStringLiteral("page")).toInt());
            if (count > 0) {
                const QColor inset = FlatLook::mix(ShellUiLook::color(QlTheme::Role::Tint),
                                                        QColor(0, 0, 0, 255), 0.85);
                cell->setNoteBadge(new BadgeView(tr("%n note(s)", nullptr, count), Qt::white, inset,
                                                 false, Qt::white, 0.8, false));
            }
        }
    }
    cell->innerLayoutSubviews();
}

// Everything the job needs is copied here on the main thread. The worker checks the tag, renders
// and encodes from those copies, then hands back to the main thread, where alone the panel, the
// cell and the file are touched.
void QlUIView::requestRender(QlSearchTableViewCell *cell, int index)
{
    const QVariantMap record = m_results.at(index).toMap();
    const qint64 tag = cell->tag();
    const quint64 generation = m_generation;
    std::shared_ptr<Shared> shared = m_shared;
    std::shared_ptr<QlSearchThumbnailRenderer> renderer = m_renderer;
    std::shared_ptr<QlModelTool> tool = host()->modelTool();
    QPointer<QlUIView> self = this;
    QPointer<QlSearchTableViewCell> target = cell;
    host()->performInBackground([=] {
        {
            QMutexLocker lock(&shared->lock);
            if (!shared->visibleTags.contains(tag))
                return; // the cell left the screen before its turn
        }
        const QImage image = renderer ? renderer->render(record, tool) : QImage();
        QByteArray png;
        // Encoding happens on the worker to keep that cost off the main thread. A failed render
        // leaves the bytes empty, and nothing is stored.
        if (!image.isNull()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        runOnMainThread(nullptr, [=] {
            if (!self)
                return;
            // By now the cell may be deleted, hidden or filled with another result; only an
            // unchanged tag shows that it still waits for this picture.
            if (target && target->window() && target->isVisible() && target->tag() == tag)
                target->setThumbnail(image);
            // Storing does not depend on the cell: a picture whose cell has scrolled away is still
            // kept, and the next fill reads it from the file.
            if (png.isEmpty() || generation != self->m_generation)
                return;
            const QVariantMap r = self->appendToFile(png);
            if (!r.isEmpty() && index < self->m_results.size()) {
                // The list holds its maps by value, so the record is copied out, given its range
                // and put back.
                QVariantMap copy = self->m_results.at(index).toMap();
                copy.insert(QStringLiteral("imageRange"), r);
                self->m_results[index] = copy;
            }
        });
    });
}

// Drops tags whose cells have left the grid, so that their waiting renders stop early. With 5, 6
// and 7 listed and 6, 7 and 8 on the grid, 6 and 7 remain. Without a grid the set becomes empty.
void QlUIView::checkOp()
{
    QSet<qint64> visible;
    if (m_grid)
        for (QlSearchTableViewCell *cell : m_grid->visibleCells())
            visible.insert(cell->tag());
    QMutexLocker lock(&m_shared->lock);
    m_shared->visibleTags.intersect(visible);
}

QSet<qint64> QlUIView::visibleTags() const
{
    QMutexLocker lock(&m_shared->lock);
    return m_shared->visibleTags;
}

// --- Selection ---

void QlUIView::didSelectItem(int section, int row)
{
    const int index = resultIndex(section, row);
    if (index < 0)
        return;
    const QVariantMap record = m_results.at(index).toMap();
    QlSearchPanelHost *h = host();
    auto *center = NotificationCenter::defaultCenter();
    if (h->displayMode() == 0 && h->studyMode() == 2) {
        if (h->rightMapMode())
            h->resizeRight();
        else
            h->resizeLeft();
    }
    center->postNotificationName(QStringLiteral("RefreshSearchBookShortcut"),
                                 m_grid ? static_cast<QObject *>(m_grid.data()) : this);
    const QString md5 = record.value(QStringLiteral("md5")).toString();
    QObject *best = h->bestBookViewControllerForMd5(md5);
    // The view must become the active one before the page opens, because openResultPage() asks the
    // host for the current view again.
    if (best && best != h->currentBookViewController())
        center->postNotificationName(QStringLiteral("ActiveBookViewController"), this,
                                     {{QStringLiteral("controller"), QVariant::fromValue(best)}});
    // 4.–5.
    if (best && h->md5Of(best) == md5) {
        openResultPage(record);
    } else {
        center->postNotificationName(
            QStringLiteral("ChangeCurrentTopic"), this,
            {{QStringLiteral("topicid"), best ? h->topicIdOf(best) : QString()},
             {QStringLiteral("bookmd5"), md5}});
        QPointer<QlUIView> self = this;
        // The topic change gets a second to bring up the document. The record is captured by
        // value, so a new search in the meantime does not alter what opens.
        DelayedCall::perform(this, QStringLiteral("openAfterTopicChange"), 1000, [self, record] {
            if (self)
                self->openResultPage(record);
        });
    }
    center->postNotificationName(QStringLiteral("ClearContentsView"), this);
    h->dismissPopover();
}

void QlUIView::openResultPage(const QVariantMap &record)
{
    QlSearchPanelHost *h = host();
    QObject *view = h->currentBookViewController();
    if (!view)
        return;
    const int page = record.value(QStringLiteral("page")).toInt();
    // "_percent" marks a result in an EPUB, placed by its share of the page; a missing "_hit" is
    // passed as -1. Other results open as PDF pages, which count from 1, so a missing page reads
    // as 0 and opens nothing.
    if (record.contains(QStringLiteral("_percent")))
        h->openEpubPage(view, page, record.value(QStringLiteral("_percent")).toDouble(),
                        record.value(QStringLiteral("_hitText")).toString(),
                        record.contains(QStringLiteral("_hit")) ? record.value(QStringLiteral("_hit")).toInt() : -1);
    else if (page >= 1)
        h->openPdfPage(view, page, record.value(QStringLiteral("renderRect")).toRectF());
}

void QlUIView::resizeEvent(QResizeEvent *)
{
    if (m_booksView) {
        const QRect g = m_booksView->geometry();
        // Keeps the view in the middle half of the panel, with its top and height unchanged: at a
        // width of 768 it starts at 192 and is 384 wide.
        m_booksView->setGeometry(width() / 4, g.y(), width() / 2, g.height());
    }
}
