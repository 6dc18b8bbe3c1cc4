// SPDX-License-Identifier: AGPL-3.0-or-later
// The projects pane's cell and its title editor.
#include "QlStreamCollectionViewCell.h"

#include "QlUITopicStreamController.h"

#include <widgets/WidgetImages.h>
#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/StudySets.h>
#include <platform/ui/VirtualTableView.h>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

namespace {

// The create tile's plus, or the big folder tinted with the theme's highlight blend colour
// (left as drawn when that colour is white).
QPixmap streamCellPicture(bool create, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out in an 80-unit square and s scales them to the asked size: the grid's
    // 80 gives s = 1, the list's 30 gives 0.375, so the plus's 8-unit bar comes out 3 pixels
    // thick.
    const double s = size / 80.0;
    const QColor tint = AppDelegate::themeColor(QlTheme::Role::Tint);
    p.setPen(Qt::NoPen);
    if (create) {
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(36 * s, 12 * s, 8 * s, 56 * s), 2 * s, 2 * s);
        p.drawRoundedRect(QRectF(12 * s, 36 * s, 56 * s, 8 * s), 2 * s, 2 * s);
        return pm;
    }
    QColor body = tint;
    const QColor blend = AppDelegate::themeColor(QlTheme::Role::HighlightBlend);
    // The tint is multiplied by the blend channel by channel: a red of 0.8 with a blend of 0.5
    // gives 0.4. White would multiply by 1, so the step is skipped.
    if (blend != QColor(Qt::white))
        body = QColor::fromRgbF(float(body.redF() * blend.redF()), float(body.greenF() * blend.greenF()),
                                float(body.blueF() * blend.blueF()));
    // The lighter tab is drawn first and reaches from 10 to 24 units down. The body starts at 18
    // and covers the tab's lower corners, so 8 units of it stay in sight.
    p.setBrush(body.lighter(130));
    p.drawRoundedRect(QRectF(4 * s, 10 * s, 30 * s, 14 * s), 3 * s, 3 * s);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(4 * s, 18 * s, 72 * s, 54 * s), 5 * s, 5 * s);
    return pm;
}

} // namespace

QlStreamCollectionViewCell::QlStreamCollectionViewCell(QWidget *parent)
    : CollectionCell(QStringLiteral("stream"), parent)
{
    // Above the picture: the package's map.
    m_boardThumb = new QLabel(this);
    m_boardThumb->setObjectName(QStringLiteral("boardThumb"));
    m_boardThumb->setAlignment(Qt::AlignCenter);
    // The map lies over the picture area; without this it, and not the cell, would be the target
    // of clicks there.
    m_boardThumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_boardThumb->hide();
    m_grayView = new QWidget(this);
    m_grayView->setObjectName(QStringLiteral("grayView"));
    m_grayView->hide();
    addCellTail();
    m_lineView->hide();
}

QlStreamCollectionViewCell::~QlStreamCollectionViewCell() = default;

// False until a pane has been set and once that pane is gone, so such a cell is laid out as a grid
// tile.
bool QlStreamCollectionViewCell::listForm() const
{
    return m_controller && m_controller->listMode();
}

// Puts back together what fill() split: "Work" and "Biology" give "Work/Biology", and an item at
// the top level is its bare name, without a leading slash.
QString QlStreamCollectionViewCell::itemPath() const
{
    return m_folderPath.isEmpty() ? m_folder : m_folderPath + QLatin1Char('/') + m_folder;
}

// The pane pointer stays, but the item becomes -1 and the names empty, so itemPath() is empty and
// isCreateTile() false until the next fill. The -1 also makes that fill close a popover still
// open, as it differs from a real index.
void QlStreamCollectionViewCell::prepareForReuse()
{
    if (m_controller)
        m_controller->removePopover();
    m_item = -1;
    m_folder.clear();
    m_folderPath.clear();
    m_boardThumb->clear();
    m_boardThumb->hide();
}

void QlStreamCollectionViewCell::fill(QlUITopicStreamController *pane, int item)
{
    // An open menu belongs to the item shown before. Filling the same item again leaves it open.
    if (pane->hasPopover() && m_item != item)
        pane->removePopover();
    // The pane and the names are set before the rest because later steps read them back:
    // isCreateTile() looks at m_folder, and layoutCell() gets the form from m_controller.
    m_controller = pane;
    m_item = item;
    const QString entry = pane->dirs().value(item);
    // Split at the last slash: "Work/Biology" gives the name "Biology" in "Work", and "Biology"
    // alone gives an empty folder path.
    const int slash = entry.lastIndexOf(QLatin1Char('/'));
    m_folder = slash >= 0 ? entry.mid(slash + 1) : entry;
    m_folderPath = slash >= 0 ? entry.left(slash) : QString();
    m_package = pane->isPackageItem(item);
    const bool create = isCreateTile();
    const bool editing = pane->isEditing();
    const bool list = pane->listMode();

    m_fullTitle = pane->itemTitle(item);
    setAccessibleName(m_fullTitle);
    setAccessibleDescription(create ? tr("Create Project") : (m_package ? tr("Project") : tr("Folder")));
    QFont f = font();
    f.setPixelSize(13);
    if (m_titleLabel->font() != f)
        m_titleLabel->setFont(f);
    cellLook::setTextColor(m_titleLabel, AppDelegate::themeColor(QlTheme::Role::Text));
    const Qt::Alignment align = list ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter | Qt::AlignTop;
    if (m_titleLabel->alignment() != align)
        m_titleLabel->setAlignment(align);
    m_titleLabel->setWordWrap(!list);
    m_tagsLabel->clear();

    // The picture: the plus, or the folder; a package in the list shows none.
    if (list && m_package)
        m_imageView->clear();
    else
        m_imageView->setPixmap(streamCellPicture(create, list ? 30 : 80));

    // The package's map over its folder, in the grid only.
    m_boardThumb->hide();
    // This comes after the folder picture is set, since setBoardThumb() clears that picture: in
    // the other order an answer given at once would end up with the folder drawn under the map.
    if (!list && m_package) {
        pane->requestBoardThumb(this, item);
    } else {
        // The cell may have shown a package before; the request made for it must not bring a map
        // to a folder, the create tile or a list row.
        pane->cancelBoardThumb(this);
        m_boardThumb->clear();
    }

    cellLook::paintBack(
        this, list ? QColor(Qt::transparent)
                   : cellLook::mixOpaque(AppDelegate::themeColor(QlTheme::Role::Background),
                                         AppDelegate::themeColor(QlTheme::Role::Text), 0.98));
    QPalette mp = m_moreButton->palette();
    mp.setColor(QPalette::ButtonText, AppDelegate::themeColor(QlTheme::Role::Tint));
    m_moreButton->setPalette(mp);
    m_moreButton->setVisible(!create);
    // The mark's visibility is settled before setCellSelected() below, which reads it to decide
    // whether to change the description.
    m_multiSel->setVisible(editing && !create);
    QColor veil = AppDelegate::themeColor(QlTheme::Role::Notebook);
    veil.setAlphaF(0.7f);
    cellLook::paintBack(m_grayView, veil);
    // While editing, the create tile is veiled instead of getting a selection mark.
    m_grayView->setVisible(create && editing);
    cellLook::paintBack(m_focusBack, [] {
        QColor c = AppDelegate::themeColor(QlTheme::Role::DarkBookHeader);
        c.setAlphaF(0.03f);
        return c;
    }());
    setCellSelected(pane->isItemSelected(item));
    layoutCell();
}

// A null image leaves an empty label in the folder's place until a map arrives; a real one is
// scaled to fit whole.
void QlStreamCollectionViewCell::setBoardThumb(const QImage &image)
{
    if (image.isNull()) {
        m_boardThumb->clear();
    } else {
        // The same area layoutCell() gives the label: a 160 by 200 cell leaves 140 by 120. The
        // floor of 1 keeps the box valid in a cell that has no size yet.
        const QSize box(std::max(1, width() - 20), std::max(1, height() - 80));
        m_boardThumb->setPixmap(WidgetImages::fittedPixmap(image, box, Qt::KeepAspectRatio, devicePixelRatioF()));
    }
    // The folder gives way to the map, also while the map is being drawn.
    m_imageView->clear();
    m_boardThumb->show();
    m_boardThumb->raise();
}

void QlStreamCollectionViewCell::setCellSelected(bool selected)
{
    m_multiSel->setPixmap(cellLook::selectionMark(selected));
    // With the mark hidden, the description fill() wrote stands, so the create tile keeps its own.
    if (m_multiSel->isVisible())
        setAccessibleDescription(selected ? tr("Selected") : (m_package ? tr("Project") : tr("Folder")));
}

// Places the children by hand from the cell's size. In a 160 by 200 tile the picture ends at 130,
// the title runs from 140 to 176 and the tags from 177 to 197, with the more button in the bottom
// right corner. In a list row 60 high and 400 wide the title is 240 wide and the tags take the
// last 20 points.
void QlStreamCollectionViewCell::layoutCell()
{
    const int W = width(), H = height();
    const bool list = listForm();
    m_focusBack->setGeometry(rect());
    if (!list) {
        m_multiSel->setGeometry(0, 0, 32, 32);
        m_titleLabel->setGeometry(10, H - 60, W - 20, 36);
        m_imageView->setGeometry(10, 10, W - 20, H - 80);
        m_tagsLabel->setGeometry(10, H - 23, W - 40, 20);
        m_moreButton->setGeometry(W - 30, H - 30, 30, 30);
    } else {
        m_multiSel->setGeometry(0, 15, 32, 32);
        m_titleLabel->setGeometry(40, 15, std::max(0, W - 160), 25);
        m_imageView->setGeometry(0, 15, 30, 30);
        m_tagsLabel->setGeometry(40, H - 20, 120, 20);
        m_moreButton->setGeometry(W - 30, 15, 30, 30);
    }
    // The map covers the picture area in both forms; the separator never shows.
    m_boardThumb->setGeometry(10, 10, std::max(0, W - 20), std::max(0, H - 80));
    m_lineView->setGeometry(0, 0, W, 1);
    m_lineView->hide();
    showFittedTitle(list);
    m_grayView->setGeometry(rect());
    // The order counts: the veil goes over the other children, then the mark over the veil.
    m_grayView->raise();
    m_multiSel->raise();
}

void QlStreamCollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_controller || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const QPoint p = event->position().toPoint();
    // Renaming by click needs the grid form outside editing; in the list or while editing, a click
    // on the title selects like one elsewhere.
    if (!m_controller->isEditing() && !listForm() && !isCreateTile()) {
        // The band of the title its text covers renames; the create tile's title selects.
        if (!m_titleLabel->text().isEmpty() && titleTextBand().contains(p)) {
            renameBookTitle();
            return;
        }
    }
    m_controller->didSelectItem(m_item);
}

void QlStreamCollectionViewCell::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_controller)
        return;
    // Done before the check below, so a right click on the create tile, whose more button is
    // hidden, still closes an open menu.
    m_controller->removePopover();
    if (m_moreButton->isHidden())
        return;
    const QPoint p = mapTo(m_controller->view(), event->pos());
    // A 10 by 10 box around the pointer: a click at (100, 50) gives a box from (95, 45). It is not
    // null, so more() does not fall back to the button.
    more(QRect(p.x() - 5, p.y() - 5, 10, 10));
}

void QlStreamCollectionViewCell::more(const QRect &anchorInPane)
{
    if (!m_controller || isCreateTile())
        return;
    QRect anchor = anchorInPane;
    // The default argument is a null rectangle and stands for a call from the button, whose place
    // is then used, in the pane view's coordinates.
    if (anchor.isNull())
        anchor = QRect(m_moreButton->mapTo(m_controller->view(), QPoint(0, 0)), m_moreButton->size());
    m_controller->more(m_item, anchor);
}

void QlStreamCollectionViewCell::renameBookTitle()
{
    if (!m_controller || isCreateTile())
        return;
    QlUITopicStreamController *pane = m_controller;
    VirtualTableView *grid = pane->collectionView();
    pane->removePopover();
    // The editor gets the path and text as they are now and no pointer to the cell, which may be
    // filled for another item while it is open. A package is edited by its title, a folder by its
    // own name.
    new StreamTitleEditView(grid->parentWidget(), titleEditorBox(grid), pane, itemPath(), m_package ? studysets::title(m_folder) : m_folder);
}

// ---- Title editor ----

StreamTitleEditView::StreamTitleEditView(QWidget *over, const QRect &box, QlUITopicStreamController *pane,
                                         const QString &itemPath, const QString &text)
    : CellTitleEditor(over, box,
                      {QStringLiteral("stream"),
                       studysets::isPackage(itemPath) ? tr("Project name") : tr("Folder name"), true, true},
                      text)
    , m_pane(pane)
    , m_itemPath(itemPath)
{
}

void StreamTitleEditView::commit(const QString &text)
{
    // The pane may have been destroyed while the editor was open; the text is then dropped.
    if (!m_pane)
        return;
    VirtualTableView *grid = m_pane->collectionView();
    // Of the grid's insets the top one is kept and the others go back to zero: (0, 50, 0, 1000)
    // becomes (0, 50, 0, 0).
    const QMargins kept = grid->contentInsets();
    grid->setContentInsets(QMargins(0, kept.top(), 0, 0));
    m_pane->setTitle(text, m_itemPath);
}
