// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PdfPagesViewController.h"

#include "PDFRenderOperation.h"

#include <engine/fitz/PdfApi.h>
#include <platform/foundation/ThreadPool.h>
#include <widgets/QlWidgetHost.h>

#include <QAction>
#include <QGuiApplication>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include <string>

// The grid's rows: one per page of the file; thumbnails come from the controller's cache.
class PdfPagesModel final : public QAbstractListModel
{
public:
    // The controller is also the QObject parent, so it owns the model and m_owner needs no guard
    // of its own.
    explicit PdfPagesModel(PdfPagesViewController *owner)
        : QAbstractListModel(owner)
        , m_owner(owner)
    {
    }
    int rowCount(const QModelIndex &parent) const override
    {
        // The list is flat: a valid parent is itself a row, and rows have no children.
        return parent.isValid() ? 0 : m_owner->m_pageCount;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        switch (role) {
        case Qt::DisplayRole:
            // Rows count from 0 and pages from 1, so row 0 shows "1".
            return QString::number(index.row() + 1);
        case Qt::AccessibleTextRole:
            return PdfPagesViewController::tr("Page %1").arg(index.row() + 1);
        case Qt::DecorationRole:
            // Asking for the picture has a side effect: on a cache miss it starts a render and
            // answers a null image. The cell is painted again when rowChanged announces the
            // result.
            return m_owner->thumbnail(index.row());
        case Qt::UserRole:
            // The selection lives in the controller's set, not in the view's selection model, so
            // the delegate gets it through this role.
            return m_owner->m_selectedRows.contains(index.row());
        default:
            return {};
        }
    }
    void rowChanged(int row)
    {
        const QModelIndex i = index(row);
        emit dataChanged(i, i);
    }
    void reset()
    {
        // The model stores no rows itself; the reset makes the view read the page count and the
        // cells again from the controller.
        beginResetModel();
        endResetModel();
    }

private:
    PdfPagesViewController *m_owner;
};

namespace {

QImage selectMark(bool selected)
{
    // The image has device pixels but is painted in logical units: at ratio 2 it is 64 by 64
    // pixels, while the circle and tick below keep their 0 to 32 coordinates. Without a screen the
    // ratio is 1.
    const double s = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1;
    QImage image(int(32 * s), int(32 * s), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(s);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = selected ? QColor(0, 122, 255) : QColor(Qt::lightGray);
    p.setPen(QPen(colour, 2));
    p.setBrush(selected ? colour : QColor(255, 255, 255, 160));
    p.drawEllipse(QRectF(5, 5, 22, 22));
    if (selected) {
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{{10, 16}, {14.5, 20.5}, {22, 11.5}});
    }
    return image;
}

// One cell: the thumbnail above, the number below, the selection mark at the top left.
class PageCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return PdfPagesViewController::itemSize(!QlWidgetHost::shared()->isTabletIdiom());
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QRect cell = option.rect;
        // The bottom 30 units stay free for the number. In a cell at y 0 with height 250 the
        // picture gets rows 0 to 219 and the text 230 to 249; QRect::bottom() is 249 there, hence
        // the 19 below.
        const QRect imageArea(cell.x(), cell.y(), cell.width(), cell.height() - 30);
        const QImage thumb = index.data(Qt::DecorationRole).value<QImage>();
        // Null while the render is pending or after it failed; the cell then shows just its number
        // and mark.
        if (!thumb.isNull()) {
            const QSizeF fit = thumb.deviceIndependentSize().scaled(imageArea.size(), Qt::KeepAspectRatio);
            const QRectF target(imageArea.x() + (imageArea.width() - fit.width()) / 2,
                                imageArea.y() + (imageArea.height() - fit.height()) / 2,
                                fit.width(), fit.height());
            p->drawImage(target, thumb);
            p->setPen(QPen(QColor(0, 0, 0, 40), 1));
            p->drawRect(target);
        }
        p->setPen(QlWidgetHost::shared()->defaultTextColor());
        QFont font = p->font();
        font.setPixelSize(12);
        p->setFont(font);
        p->drawText(QRect(cell.x(), cell.bottom() - 19, cell.width(), 20), Qt::AlignCenter,
                    index.data(Qt::DisplayRole).toString());
        p->drawImage(QRect(cell.x(), cell.y(), 32, 32), selectMark(index.data(Qt::UserRole).toBool()));
    }
};

} // namespace

PdfPagesViewController::PdfPagesViewController(QObject *parent)
    : ViewController(parent),
      m_pool(std::make_unique<ThreadPool>(1, "page thumbs", 30000))
{
}

PdfPagesViewController::~PdfPagesViewController()
{
    // Queued and running renders use m_view, so the pool must be empty and idle before the view is
    // released. The view in turn goes before the API it was created from.
    m_pool->clear();
    m_pool->waitForDone();
    if (m_view)
        PDF_UnlockRefView(m_view);
    if (m_api)
        PDF_DestroyAPI(m_api);
}

void PdfPagesViewController::setUrl(const QString &path)
{
    m_url = path;
    // Renders of the previous file must finish before its view is released below. Thumbnails,
    // waits and selection are keyed by row alone, so kept entries would be applied to the new
    // file's pages.
    m_pool->clear();
    m_pool->waitForDone();
    m_thumbCache.clear();
    m_thumbWait.clear();
    m_selectedRows.clear();
    if (m_view)
        PDF_UnlockRefView(m_view);
    m_view = 0;
    m_pageCount = 0;
    // The engine API is created once and reused for every later file; the destructor gives it
    // back.
    if (!m_api)
        m_api = PDF_CreateAPI();
    PDFViewNotifyCallback callbacks{};
    // A named variable, because the pointer taken from it must stay valid during PDF_CreateView.
    const std::u16string wide = path.toStdU16String();
    const long view = m_api ? PDF_CreateView(m_api, reinterpret_cast<const uint16_t *>(wide.c_str()),
                                             &callbacks, 1, 0, 800, 600)
                            : 0;
    int count = 0;
    // A view is kept only when it is valid and has at least one page. Otherwise it is released,
    // m_view and m_pageCount stay 0, and the grid is empty.
    if (view && PDF_IsValid(view) && PDF_GetPageCount(view, &count) == 0 && count > 0) {
        m_view = view;
        m_pageCount = count;
    } else if (view) {
        PDF_UnlockRefView(view);
    }
    // The file may be set before the view is loaded; there is no model yet then, and the one made
    // in viewDidLoad reads the count itself.
    if (m_model)
        m_model->reset();
    refreshSelectedItem();
}

QSize PdfPagesViewController::itemSize(bool phone)
{
    return phone ? QSize(160, 200) : QSize(200, 250);
}

QSizeF PdfPagesViewController::thumbnailSize(QSizeF page, int rotation, QSizeF area)
{
    // The page is passed by value, so swapping its sides for a quarter turn leaves the caller's
    // size alone.
    if (rotation == 90 || rotation == 270)
        page.transpose();
    // Guards the divisions below; the caller takes the empty result as "nothing to render".
    if (page.isEmpty() || area.isEmpty())
        return {};
    // The relatively wider shape is limited by the width, the other by the height. In an area of
    // 200 by 220, a 600 by 800 page becomes 165 by 220; turned by 90 degrees it becomes 200 by
    // 150.
    if (page.width() / page.height() > area.width() / area.height())
        return {area.width(), page.height() * area.width() / page.width()};
    return {page.width() * area.height() / page.height(), area.height()};
}

QImage PdfPagesViewController::thumbnail(int row)
{
    // The cache keeps its pointer; the caller gets a QImage that shares the pixels. An evicted row
    // is simply rendered again when next asked for.
    if (QImage *cached = m_thumbCache.object(row))
        return *cached;
    requestThumbnail(row);
    return {};
}

void PdfPagesViewController::requestThumbnail(int row)
{
    // A cell can be painted many times before its thumbnail arrives; m_thumbWait keeps that from
    // queuing the same row twice.
    if (!m_view || row < 0 || row >= m_pageCount || m_thumbWait.contains(row))
        return;
    double x = 0, y = 0, w = 0, h = 0;
    if (PDF_GetPageMediaRect(m_view, row + 1, &x, &y, &w, &h) != 0)
        return;
    const int rotation = PDF_GetPageRotation(m_view, row + 1);
    // The larger cell is used on phones too, where the delegate scales the picture down, so cached
    // thumbnails do not depend on the device.
    const QSize cell = itemSize(false);
    const QSizeF fit = thumbnailSize({w, h}, rotation, QSizeF(cell.width(), cell.height() - 30));
    if (fit.isEmpty())
        return;
    m_thumbWait.insert(row);
    // The callback may run after the controller is gone; the guarded pointer turns null then.
    QPointer<PdfPagesViewController> self(this);
    // Rendered at twice the fitted size and marked with ratio 2 in the callback: 165 by 220 is
    // requested as 330 by 440. The default PageTheme keeps thumbnails black on white whatever the
    // reading theme.
    auto op = PDFRenderOperation::initWithMediaQueryCV(
        m_view, row + 1, fit * 2, QRectF(0, 0, 1, 1), this,
        [self, row](const QVariantMap &result) {
            if (!self)
                return;
            // Cleared before the null test, so that a failed row can be requested again at a later
            // paint.
            self->m_thumbWait.remove(row);
            QImage image = result.value(QStringLiteral("image")).value<QImage>();
            if (image.isNull())
                return;
            image.setDevicePixelRatio(2);
            // The cache takes ownership of the new image.
            self->m_thumbCache.insert(row, new QImage(image));
            if (self->m_model)
                self->m_model->rowChanged(row);
        },
        QVariant(), false, PageTheme());
    PDFRenderOperation::start(m_pool.get(), op);
}

void PdfPagesViewController::waitForThumbnails()
{
    // Once the pool is idle, results that were posted to this thread still have to be delivered;
    // only then do they reach the cache.
    m_pool->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void PdfPagesViewController::addAll()
{
    if (!m_finalizationBlock)
        return;
    QList<int> pages;
    for (int i = 1; i <= m_pageCount; ++i)
        pages.append(i);
    m_finalizationBlock(this, pages);
}

void PdfPagesViewController::addSelected()
{
    if (!m_finalizationBlock)
        return;
    // The set has no order, so the rows are sorted before they become page numbers: rows 4, 0, 2
    // are handed over as pages 1, 3, 5, whatever order they were clicked in.
    QList<int> rows(m_selectedRows.begin(), m_selectedRows.end());
    std::sort(rows.begin(), rows.end());
    for (int &r : rows)
        r += 1;
    m_finalizationBlock(this, rows);
}

void PdfPagesViewController::setRowSelected(int row, bool selected)
{
    // Rows outside the file are refused, so addSelected never hands over a page that does not
    // exist.
    if (row < 0 || row >= m_pageCount)
        return;
    if (selected)
        m_selectedRows.insert(row);
    else
        m_selectedRows.remove(row);
    if (m_model)
        m_model->rowChanged(row);
    refreshSelectedItem();
}

void PdfPagesViewController::refreshSelectedItem()
{
    // The action exists only after viewDidLoad, while setUrl and setRowSelected may come earlier.
    if (m_selectedBarItem)
        m_selectedBarItem->setEnabled(!m_selectedRows.isEmpty());
}

void PdfPagesViewController::loadView()
{
    auto *root = new QWidget;
    root->setAccessibleName(tr("Pages"));
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    // viewDidLoad adds the grid and the bar to this widget's layout, so the layout has to be in
    // place by then.
    setView(root);
}

void PdfPagesViewController::viewDidLoad()
{
    m_model = new PdfPagesModel(this);
    m_collectionView = new QListView(view());
    m_collectionView->setAccessibleName(tr("Pages of the file"));
    m_collectionView->setViewMode(QListView::IconMode);
    m_collectionView->setResizeMode(QListView::Adjust);
    m_collectionView->setMovement(QListView::Static);
    m_collectionView->setUniformItemSizes(true);
    m_collectionView->setSpacing(5); // 10 between cells, 10 at the edges with the margins
    m_collectionView->setContentsMargins(5, 5, 5, 5);
    // Qt's own selection is off; a click toggles the row in m_selectedRows instead, so several
    // pages can be picked without modifier keys.
    m_collectionView->setSelectionMode(QAbstractItemView::NoSelection);
    m_collectionView->setItemDelegate(new PageCellDelegate(m_collectionView));
    m_collectionView->setModel(m_model);
    m_collectionView->setFrameShape(QFrame::NoFrame);
    connect(m_collectionView, &QListView::clicked, this, [this](const QModelIndex &index) {
        setRowSelected(index.row(), !m_selectedRows.contains(index.row()));
    });
    view()->layout()->addWidget(m_collectionView);

    auto *bar = new QToolBar(view());
    bar->setAccessibleName(tr("Page picker commands"));
    // Three expanding spacers, before, between and after the two actions, spread them over the
    // bar.
    auto spacer = [bar] {
        auto *s = new QWidget(bar);
        s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar->addWidget(s);
    };
    spacer();
    m_addAllBarItem = bar->addAction(tr("Add All"), this, [this] { addAll(); });
    spacer();
    m_selectedBarItem = bar->addAction(tr("Add Selected"), this, [this] { addSelected(); });
    spacer();
    view()->layout()->addWidget(bar);
    refreshSelectedItem();
}

void PdfPagesViewController::viewWillAppear(bool)
{
    // Repaints the cells with the current text colour; selection and cached thumbnails live in the
    // controller and survive the reset.
    if (m_model)
        m_model->reset();
    if (m_collectionView) {
        QPalette pal = m_collectionView->palette();
        pal.setColor(QPalette::Base, QlWidgetHost::shared()->defaultNotebookColor());
        m_collectionView->setPalette(pal);
    }
    refreshSelectedItem();
}
