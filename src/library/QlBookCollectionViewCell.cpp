// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents pane's cell and its title editor.
#include "QlBookCollectionViewCell.h"

#include <app/CloudDocuments.h>

#include <QPointer>

#include "QlUITopicSwitchController.h"

#include <app/AppDelegate.h>
#include <app/DocumentImport.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookTag.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/WidgetImages.h>
#include <widgets/BadgeView.h>
#include <widgets/FlatSegmentedControl.h>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <limits>

namespace {

// Shows one document or folder of the documents pane, as a grid tile or a list row, and turns
// clicks on it into renaming, tag editing or selection. fill() takes an item's state from the
// pane, sets texts, colours and visibility, and ends in layoutCell(), which reads that visibility
// to place everything. The cell keeps only an identity or a folder name and looks the document up
// again when needed. Renaming opens a separate editor, which hands the new title to the pane.
QColor bookCellMultiply(const QColor &a, const QColor &b)
{
    return QColor::fromRgbF(float(a.redF() * b.redF()), float(a.greenF() * b.greenF()), float(a.blueF() * b.blueF()));
}

// The folder icons, drawn once: a tab and a body, the parent's with an arrow.
QPixmap bookCellFolderIcon(bool parent, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = AppDelegate::themeColor(QlTheme::Role::Tint);
    // The shapes are laid out on a square of 80 units. At a size of 30 the scale is 0.375, so the
    // body, 68 units wide, comes out 25.5 pixels wide.
    const double s = size / 80.0;
    p.setPen(Qt::NoPen);
    p.setBrush(c.lighter(130));
    p.drawRoundedRect(QRectF(6 * s, 14 * s, 28 * s, 12 * s), 3 * s, 3 * s);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(6 * s, 20 * s, 68 * s, 48 * s), 5 * s, 5 * s);
    if (parent) {
        p.setPen(QPen(Qt::white, 4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(40 * s, 58 * s), QPointF(40 * s, 32 * s));
        p.drawLine(QPointF(30 * s, 42 * s), QPointF(40 * s, 32 * s));
        p.drawLine(QPointF(50 * s, 42 * s), QPointF(40 * s, 32 * s));
    }
    return pm;
}

} // namespace

QlBookCollectionViewCell::QlBookCollectionViewCell(QWidget *parent)
    : CollectionCell(QStringLiteral("book"), parent)
{
    m_tagsLabel->setObjectName(QStringLiteral("bookTags"));
    m_grayView = new QWidget(this);
    m_grayView->setObjectName(QStringLiteral("grayView"));
    m_grayView->hide();
    m_formatBack = new QWidget(this);
    m_formatBadge = new BadgeView(QString(), 0.8, false, this);
    m_formatBadge->setBadgeFrame(false);
    m_formatBadge->setBadgeBorder(false);
    // Lets a click on a badge reach the cell, whose release handler decides what was hit.
    m_formatBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_countBack = new QWidget(this);
    m_countBadge = new BadgeView(QString(), 0.8, false, this);
    m_countBadge->setBadgeFrame(false);
    m_countBadge->setBadgeBorder(false);
    m_countBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cloudSwitch = new FlatSegmentedControl(QVariantList{tr("Local"), tr("iCloud")}, false, this);
    m_cloudSwitch->setObjectName(QStringLiteral("cloudModeSwitch"));
    m_cloudSwitch->setAccessibleName(tr("Keep in iCloud Drive"));
    m_cloudSwitch->hide();
    connect(m_cloudSwitch, &FlatSegmentedControl::valueChanged, this, [this](int mode) { cloudModeSwitchChanged(mode); });
    m_cloudStatus = new QLabel(this);
    m_cloudStatus->setObjectName(QStringLiteral("cloudStatus"));
    m_cloudStatus->setAccessibleName(tr("Kept in iCloud Drive"));
    m_cloudStatus->setAlignment(Qt::AlignCenter);
    m_cloudStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cloudStatus->hide();
    addCellTail();
    registerCommands();
}

QlBookCollectionViewCell::~QlBookCollectionViewCell() = default;

// Looks the document up by identity on each call instead of keeping a pointer. It gives null for a
// folder, for a cell emptied for reuse and when there is no tool, so callers have to check.
QlBook *QlBookCollectionViewCell::book() const
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    return tool && !m_md5.isEmpty() ? tool->getBookFromMd5(m_md5) : nullptr;
}

// A cell that no pane has filled yet counts as a grid tile.
bool QlBookCollectionViewCell::listForm() const
{
    return m_controller && m_controller->listMode();
}

// Clears the item but keeps the pane. The index of -1 matches no real item, so the next fill()
// sees a change.
void QlBookCollectionViewCell::prepareForReuse()
{
    if (m_controller)
        m_controller->removePopover();
    m_md5.clear();
    m_folder.clear();
    m_folderPath.clear();
    m_item = -1;
}

void QlBookCollectionViewCell::fill(QlUITopicSwitchController *pane, int item)
{
    // Refilling the cell with the item it already shows leaves an open popover alone; only a
    // change of item closes it.
    if (pane->hasPopover() && m_item != item)
        pane->removePopover();
    m_controller = pane;
    m_item = item;
    m_folderPath = pane->itemFolder(item);
    // Only the last part of the path is shown and edited: "a/b/c" gives "c". The parent entry
    // stays "..", which the rest of the class tests for.
    m_folder = m_folderPath == QLatin1String("..") ? m_folderPath : m_folderPath.section(QLatin1Char('/'), -1);
    // An item is either a folder or a document. With a folder path the identity stays empty, so
    // book() gives null and the document parts below are hidden.
    m_md5 = m_folderPath.isEmpty() ? pane->itemIdentity(item) : QString();
    const bool editing = pane->isEditing();
    const bool list = pane->listMode();
    const bool parentEntry = m_folder == QLatin1String("..");
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // Has to follow the assignment of m_md5, from which book() does its lookup.
    QlBook *b = book();
    const bool document = b != nullptr;

    // Title and tags.
    QString title;
    if (!m_folder.isEmpty())
        title = parentEntry ? QStringLiteral("••") : m_folder;
    else if (b && tool)
        title = tool->getBookTitle(b);
    m_fullTitle = title;
    setAccessibleName(parentEntry ? tr("Parent folder") : title);
    setAccessibleDescription(m_folder.isEmpty() ? tr("Document") : tr("Folder"));
    QString tags;
    if (b && tool && !pane->cloudSettingMode()) {
        QStringList names;
        for (QlBookTag *t : tool->getBookTags(b)) {
            const QString n = t->cleanTagName();
            if (!n.isEmpty())
                names << n;
        }
        tags = names.join(QLatin1Char(';'));
    }
    m_tagsLabel->setText(tags);
    // Cloud-setting mode: each document's switch under a grey veil, no tags.
    const bool cloudMode = document && pane->cloudSettingMode();
    m_cloudSwitch->setVisible(cloudMode);
    if (cloudMode) {
        // Segment 1 is the drive and 0 is local, in the order the constructor gave the labels;
        // cloudModeSwitchChanged() receives the same numbers.
        m_cloudSwitch->setSelectedSegmentIndex(CloudDocuments::instance().containsBook(book()) ? 1 : 0);
        m_cloudSwitch->raise();
    }
    QFont f = font();
    f.setPixelSize(13);
    // The font is set only when it differs, which spares the label an update each time a cell is
    // refilled. The tags' font and the alignment are handled the same way.
    if (m_titleLabel->font() != f)
        m_titleLabel->setFont(f);
    QFont tf = font();
    tf.setPixelSize(10);
    if (m_tagsLabel->font() != tf)
        m_tagsLabel->setFont(tf);
    cellLook::setTextColor(m_titleLabel, AppDelegate::themeColor(QlTheme::Role::Text));
    cellLook::setTextColor(m_tagsLabel, AppDelegate::themeColor(QlTheme::Role::Tint));
    const Qt::Alignment align = list ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter | Qt::AlignTop;
    if (m_titleLabel->alignment() != align)
        m_titleLabel->setAlignment(align);
    m_titleLabel->setWordWrap(!list);
    m_titleLabel->setMaximumHeight(list ? 25 : 36);

    // The cloud mark: the document lies in the drive of the signed-in cloud in use.
    AppDelegate *app = AppDelegate::sharedInstance();
    // The order of the tests matters: the document and the application come first, as the later
    // calls need both to exist.
    const bool inDrive = document && app && app->useiCloud() && app->syncServices().isCloudAuthenticated()
                         && CloudDocuments::instance().containsBook(b);
    if (inDrive) {
        const QColor tint =
            cellLook::mixOpaque(AppDelegate::themeColor(QlTheme::Role::Text),
                                AppDelegate::themeColor(QlTheme::Role::Background), 0.18);
        m_cloudStatus->setPixmap(cellLook::cloudMark(false, tint, devicePixelRatioF()));
    }
    m_cloudStatus->setVisible(inDrive);

    // Image: the thumbnail (grid) or the folder icon.
    if (!m_folder.isEmpty()) {
        m_imageView->setPixmap(bookCellFolderIcon(parentEntry, list ? 30 : 80));
    } else if (!list && b) {
        const QImage thumb = pane->thumbnailOf(m_md5);
        // The box repeats the grid size that layoutCell() gives the image view, so the two must
        // change together: a tile of 120 by 180 leaves 100 by 100. The lower bound of 1 keeps a
        // cell that has no real size yet from asking for an empty or negative box.
        const QSize box(std::max(1, width() - 20), std::max(1, height() - 80));
        m_imageView->setPixmap(thumb.isNull() ? QPixmap()
                                              : WidgetImages::fittedPixmap(ShelfPaneController::blendedThumb(thumb),
                                                                           box, Qt::KeepAspectRatio,
                                                                           devicePixelRatioF()));
    } else {
        // Reached by documents in list form and by items whose document was not found. A reused
        // cell would otherwise keep the picture of its previous item.
        m_imageView->clear();
    }

    // The file-type badge.
    if (document) {
        const doclist::Badge badge = doclist::formatBadge(b->file(), DocumentImport::supportedVideoExtSet());
        const QColor blend = AppDelegate::themeColor(QlTheme::Role::HighlightBlend);
        const QColor fill = bookCellMultiply(badge.fill, blend);
        cellLook::paintBack(m_formatBack, Qt::transparent);
        m_formatBadge->autoBadgeSizeWithString(badge.text);
        m_formatBadge->setBadgeTextColor(blend);
        m_formatBadge->setBadgeInsetColor(fill);
    }
    m_formatBack->setVisible(document && !editing);
    m_formatBadge->setVisible(document && !editing);

    // The note count: from the cache, else asked for.
    qint64 count = 0;
    // When the cache has no answer the count stays 0 and the badge stays hidden until
    // setNoteCount() is called with a number.
    if (document && !pane->cachedCount(m_md5, &count))
        pane->requestCount(m_md5);
    const QColor countFill =
        cellLook::mixOpaque(AppDelegate::themeColor(QlTheme::Role::DarkBookHeader),
                            AppDelegate::themeColor(QlTheme::Role::Notebook), 0.3);
    cellLook::paintBack(m_countBack, Qt::transparent);
    m_countBadge->setBadgeTextColor(AppDelegate::themeColor(QlTheme::Role::HighlightBlend));
    m_countBadge->setBadgeInsetColor(countFill);
    setNoteCount(document ? count : 0);

    cellLook::paintBack(this, list ? QColor(Qt::transparent)
                                   : AppDelegate::themeColor(QlTheme::Role::Background));
    QPalette mp = m_moreButton->palette();
    mp.setColor(QPalette::ButtonText, AppDelegate::themeColor(QlTheme::Role::Tint));
    m_moreButton->setPalette(mp);
    m_moreButton->setVisible(!parentEntry);
    m_multiSel->setVisible(editing && !parentEntry);
    cellLook::paintBack(m_grayView, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.35f));
    // The veil has two uses: it greys the parent entry during editing, when that entry has no
    // selection mark, and it backs the switch in cloud-setting mode. layoutCell() picks its size
    // by whether the switch is hidden.
    m_grayView->setVisible((parentEntry && editing) || cloudMode);
    cellLook::paintBack(m_lineView, [] {
        QColor c = AppDelegate::themeColor(QlTheme::Role::OutlineSeparator);
        c.setAlphaF(0.7f);
        return c;
    }());
    cellLook::paintBack(m_focusBack, [] {
        QColor c = AppDelegate::themeColor(QlTheme::Role::DarkBookHeader);
        c.setAlphaF(0.03f);
        return c;
    }());
    // Comes after m_folder is set, because the description for an unselected cell depends on it;
    // for a selected one it replaces the description given above.
    setCellSelected(pane->isItemSelected(item));
    // Last on purpose: the layout asks whether the badge and the switch are hidden, which is
    // settled only by now.
    layoutCell();
}

void QlBookCollectionViewCell::setCellSelected(bool selected)
{
    m_selected = selected;
    m_multiSel->setPixmap(cellLook::selectionMark(selected));
    setAccessibleDescription(selected ? tr("Selected") : (m_folder.isEmpty() ? tr("Document") : tr("Folder")));
}

void QlBookCollectionViewCell::setNoteCount(qint64 count)
{
    // A count of zero clears the text as well as hiding the badge, so no old number is left in a
    // reused cell.
    m_countBadge->autoBadgeSizeWithString(count > 0 ? QString::number(count) : QString());
    // The plural form of tr() takes an int, so a larger count is capped at the greatest int for
    // the spoken name; the badge itself shows the full number.
    const int shown = int(qMin<qint64>(count, std::numeric_limits<int>::max()));
    m_countBadge->setAccessibleName(count > 0 ? tr("%n note(s)", nullptr, shown) : QString());
    // The badge's width follows its text, so a new count needs new places even when the cell keeps
    // its size.
    placeBadges();
    m_countBadge->setVisible(count > 0);
    m_countBack->setVisible(count > 0);
}

void QlBookCollectionViewCell::placeBadges()
{
    // Each badge as large as its text, centred in its 30-point square (the count's right-aligned).
    const bool list = listForm();
    const int y0 = list ? 15 : 0;
    const int W = width();
    // The size is worked out from the text with the same 0.8 scale the badges were made with; a
    // different scale here would cut or pad them.
    const QSize f = BadgeView::badgeSizeForString(m_formatBadge->badgeText(), 0.8).toSize();
    m_formatBadge->setGeometry(0, y0 + (30 - f.height()) / 2, f.width(), f.height());
    const QSize c = BadgeView::badgeSizeForString(m_countBadge->badgeText(), 0.8).toSize().expandedTo(QSize(22, 22));
    const int countRight = list ? W - 40 : W;
    // In a tile 200 wide, a badge of 22 starts at 200 - 22 - 4 = 174 and ends at 196, the middle
    // of the square from 170 to 200. In list form everything moves 40 to the left, which leaves
    // the edge to the more button.
    m_countBadge->setGeometry(std::max(0, countRight - std::max(c.width(), 15) - (30 - c.width()) / 2),
                              y0 + (30 - c.height()) / 2, c.width(), c.height());
}

void QlBookCollectionViewCell::layoutCell()
{
    const int W = width(), H = height();
    const bool list = listForm();
    const bool editing = m_controller && m_controller->isEditing();
    m_focusBack->setGeometry(rect());
    // The tile is laid out from the bottom up: the tags start at H - 23, the title takes H - 60 to
    // H - 24, and the image ends at H - 70. A change to one of these heights moves its neighbours,
    // and the image box in fill() too.
    if (!list) {
        m_multiSel->setGeometry(0, 0, 32, 32);
        m_titleLabel->setGeometry(10, H - 60, W - 20, 36);
        m_imageView->setGeometry(10, 10, W - 20, H - 80);
        m_imageView->show();
        m_tagsLabel->setGeometry(10, H - 23, W - 40, 20);
        m_formatBack->setGeometry(0, 0, 30, 30);
        m_countBack->setGeometry(W - 30, 0, 30, 30);
        m_moreButton->setGeometry(W - 30, H - 30, 30, 30);
        m_lineView->setGeometry(0, 0, W, 1);
        m_lineView->hide();
        // The switch takes the strip of the tags, which fill() leaves empty in cloud-setting mode,
        // and never gets narrower than 60.
        m_cloudSwitch->setGeometry(10, H - 26, std::max(60, W - 40), 24);
        m_cloudStatus->setGeometry(W / 2 - 9, H - 21, 18, 18);
    } else {
        m_multiSel->setGeometry(0, 15, 32, 32);
        // The title starts after the file-type badge, however wide its text.
        const int titleX = std::max(40, m_formatBadge->isHidden() ? 40 : m_formatBadge->width() + 8);
        // With a row 400 wide and a badge 50 wide the title starts at 58 and is 222 wide. It ends
        // at 280, before the cloud mark at 296 and the count at 330. The badge's width is already
        // that of the new text, because setNoteCount() placed the badges earlier in fill().
        m_titleLabel->setGeometry(titleX, 15, W - 120 - titleX, 25);
        // The selection mark takes the same corner during editing, so the folder icon gives way to
        // it.
        const bool folderIcon = !m_folder.isEmpty() && !editing;
        m_imageView->setGeometry(0, 15, 30, 30);
        m_imageView->setVisible(folderIcon);
        m_tagsLabel->setGeometry(40, H - 20, 120, 20);
        m_formatBack->setGeometry(0, 15, 30, 30);
        m_countBack->setGeometry(W - 70, 15, 30, 30);
        m_moreButton->setGeometry(W - 30, 15, 30, 30);
        m_lineView->setGeometry(0, 0, W, 1);
        m_lineView->show();
        m_cloudSwitch->setGeometry(std::max(40, W - 300), 18, 180, 24);
        m_cloudStatus->setGeometry(W - 104, 21, 18, 18);
    }
    showFittedTitle(list);
    placeBadges();
    // In cloud-setting mode the veil lies under the switch, in the tags' place.
    m_grayView->setGeometry(m_cloudSwitch->isHidden() ? rect() : m_cloudSwitch->geometry().adjusted(-4, -2, 4, 2));
    // The order of these three calls sets the stacking: the veil covers the cell's other parts,
    // and the switch and the selection mark stay visible above it.
    m_grayView->raise();
    m_cloudSwitch->raise();
    m_multiSel->raise();
}

void QlBookCollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Other buttons and a cell without a pane do nothing. During editing a click goes straight to
    // the selection; otherwise the title's text is tried first, then the tags, and whatever is
    // left selects the item.
    if (!m_controller || event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    if (!m_controller->isEditing()) {
        // The band of the title its text covers renames (grid form; never the parent entry).
        if (!listForm() && m_folder != QLatin1String("..") && !m_titleLabel->text().isEmpty()
            && titleTextBand().contains(p)) {
            renameBookTitle();
            return;
        }
        const QString tags = m_tagsLabel->text();
        QRect tagsBand = m_tagsLabel->geometry();
        // Only the part covered by text counts as the tags. In a label 160 wide whose text takes
        // 45, a click at 100 selects the item instead of opening the tags.
        tagsBand.setWidth(std::min(tagsBand.width(), QFontMetrics(m_tagsLabel->font()).horizontalAdvance(tags)));
        if (!tags.isEmpty() && tagsBand.contains(p)) {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("ShelfEditTags"), this,
                {{QStringLiteral("items"),
                  QVariantList{QVariantMap{{QStringLiteral("kind"), QStringLiteral("book")},
                                           {QStringLiteral("id"), m_md5}}}},
                 {QStringLiteral("sender"), QVariant::fromValue<QObject *>(m_tagsLabel)}});
            return;
        }
    }
    // In list form a click on the title also ends here, since the rename above is for tiles only.
    m_controller->didSelectItem(m_item);
}

void QlBookCollectionViewCell::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_controller)
        return;
    m_controller->removePopover();
    // The parent entry has no menu: fill() hides its more button, and a right click on it only
    // closes an open popover.
    if (m_moreButton->isHidden() && m_folder == QLatin1String(".."))
        return;
    const QPoint p = mapTo(m_controller->view(), event->pos());
    // The menu is anchored to a small square around the pointer, in the coordinates of the pane's
    // view: a click at (100, 50) gives the square from (95, 45) to (105, 55).
    more(QRect(p.x() - 5, p.y() - 5, 10, 10));
}

// ---- Title editor ----

BookTitleEditView::BookTitleEditView(QWidget *over, const QRect &box, QlUITopicSwitchController *pane,
                                     const QString &md5, const QString &folder, const QString &text)
    : CellTitleEditor(over, box,
                      {QStringLiteral("book"), folder.isEmpty() ? tr("Document title") : tr("Folder name"), true,
                       false},
                      text)
    , m_pane(pane)
    , m_md5(md5)
    , m_folder(folder)
{
}

// Does nothing once the pane is null. The document is looked up now, by the identity kept since
// the editor opened, so no pointer to a record is held while the user types.
void BookTitleEditView::commit(const QString &text)
{
    if (!m_pane)
        return;
    VirtualTableView *grid = m_pane->collectionView();
    const QMargins kept = grid->contentInsets();
    // Only the top inset is kept; the left, right and bottom ones go back to zero before the title
    // is applied.
    grid->setContentInsets(QMargins(0, kept.top(), 0, 0));
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBook *b = tool && !m_md5.isEmpty() ? tool->getBookFromMd5(m_md5) : nullptr;
    // For a folder the document is null and the folder's name says what to rename; for a document
    // that name is empty.
    m_pane->setTitle(text, b, m_folder);
}

void QlBookCollectionViewCell::renameBookTitle()
{
    if (!m_controller)
        return;
    QlUITopicSwitchController *pane = m_controller;
    VirtualTableView *list = pane->collectionView();
    pane->removePopover();
    const QRect r = titleEditorBox(list);
    QWidget *over = list->parentWidget();
    QString text;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // The text to edit comes from the record or the folder's name and not from the label, which
    // may show a title fitted to its width. It stays empty for the parent entry.
    if (QlBook *b = book(); b && tool)
        text = tool->getBookTitle(b);
    else if (!m_folder.isEmpty() && m_folder != QLatin1String(".."))
        text = m_folder;
    // The editor gets the identity and the folder name rather than this cell, since the cell may
    // be filled with another item while the editor is open. The parent entry's ".." is passed as
    // no folder at all.
    new BookTitleEditView(over, r, pane, m_md5, m_folder == QLatin1String("..") ? QString() : m_folder, text);
}

void QlBookCollectionViewCell::cloudModeSwitchChanged(int mode)
{
    QlUITopicSwitchController *pane = m_controller;
    // The answer can come after the cell is deleted; the guarded pointer is null then and the
    // callback returns.
    QPointer<QlBookCollectionViewCell> self(this);
    // The switch waits for the drive's answer, then shows where the document is.
    m_cloudSwitch->setEnabled(false);
    // The answer tells where the document really is, which need not be the side the user chose, so
    // the switch is set from it and not from the mode.
    const bool started = pane && pane->cloudModeSwitchOfBook(book(), mode, [self](bool on) {
        if (!self)
            return;
        self->m_cloudSwitch->setSelectedSegmentIndex(on ? 1 : 0);
        self->m_cloudSwitch->setEnabled(true);
    });
    if (!started) {
        // When nothing was started no answer will come, so the switch goes back by itself: a
        // refused 1 returns to 0, a refused 0 to 1. Without enabling it here it would stay locked.
        m_cloudSwitch->setSelectedSegmentIndex(mode == 1 ? 0 : 1);
        m_cloudSwitch->setEnabled(true);
    }
}
