// SPDX-License-Identifier: AGPL-3.0-or-later
// The projects pane's cell and its title editor.
#include "QlStreamCollectionViewCell.h"

#include "QlUITopicStreamController.h"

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

QColor streamCellColor(QlTheme::Role role)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->color(role) : QlTheme::color(role, QString());
}

void streamCellPaint(QWidget *w, const QColor &c)
{
    if (w->autoFillBackground() == (c.alpha() > 0) && w->palette().color(QPalette::Window) == c)
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(c.alpha() > 0);
}

QColor streamCellMix(const QColor &a, const QColor &b, double p)
{
    return QColor::fromRgbF(float(a.redF() * p + b.redF() * (1 - p)), float(a.greenF() * p + b.greenF() * (1 - p)),
                            float(a.blueF() * p + b.blueF() * (1 - p)), 1.f);
}

// The create tile's plus, or the big folder tinted with the theme's highlight blend colour
// (left as drawn when that colour is white).
QPixmap streamCellPicture(bool create, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 80.0;
    const QColor tint = streamCellColor(QlTheme::Role::Tint);
    p.setPen(Qt::NoPen);
    if (create) {
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(36 * s, 12 * s, 8 * s, 56 * s), 2 * s, 2 * s);
        p.drawRoundedRect(QRectF(12 * s, 36 * s, 56 * s, 8 * s), 2 * s, 2 * s);
        return pm;
    }
    QColor body = tint;
    const QColor blend = streamCellColor(QlTheme::Role::HighlightBlend);
    if (blend != QColor(Qt::white))
        body = QColor::fromRgbF(float(body.redF() * blend.redF()), float(body.greenF() * blend.greenF()),
                                float(body.blueF() * blend.blueF()));
    p.setBrush(body.lighter(130));
    p.drawRoundedRect(QRectF(4 * s, 10 * s, 30 * s, 14 * s), 3 * s, 3 * s);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(4 * s, 18 * s, 72 * s, 54 * s), 5 * s, 5 * s);
    return pm;
}

} // namespace

QlStreamCollectionViewCell::QlStreamCollectionViewCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("streamCell"));
    setAttribute(Qt::WA_Hover);
    m_focusBack = new QWidget(this);
    m_focusBack->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_focusBack->hide();
    m_imageView = new QLabel(this);
    m_imageView->setObjectName(QStringLiteral("streamImage"));
    m_imageView->setAlignment(Qt::AlignCenter);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("streamTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText); // folder names show as text
    m_tagsLabel = new QLabel(this);
    m_tagsLabel->setTextFormat(Qt::PlainText);
    // Above the picture: the package's map.
    m_boardThumb = new QLabel(this);
    m_boardThumb->setObjectName(QStringLiteral("boardThumb"));
    m_boardThumb->setAlignment(Qt::AlignCenter);
    m_boardThumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_boardThumb->hide();
    m_grayView = new QWidget(this);
    m_grayView->setObjectName(QStringLiteral("grayView"));
    m_grayView->hide();
    m_moreButton = new QPushButton(QStringLiteral("⋯"), this);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setAccessibleName(tr("More"));
    m_moreButton->setFlat(true);
    connect(m_moreButton, &QPushButton::clicked, this, [this] { more(); });
    m_lineView = new QWidget(this);
    m_lineView->hide();
    m_multiSel = new QLabel(this);
    m_multiSel->setObjectName(QStringLiteral("multiSelView"));
    m_multiSel->setAlignment(Qt::AlignCenter);
    m_multiSel->hide();
}

QlStreamCollectionViewCell::~QlStreamCollectionViewCell() = default;

bool QlStreamCollectionViewCell::listForm() const
{
    return m_controller && m_controller->listMode();
}

QString QlStreamCollectionViewCell::itemPath() const
{
    return m_folderPath.isEmpty() ? m_folder : m_folderPath + QLatin1Char('/') + m_folder;
}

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
    if (pane->hasPopover() && m_item != item)
        pane->removePopover();
    m_controller = pane;
    m_item = item;
    const QString entry = pane->dirs().value(item);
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
    QPalette tp = m_titleLabel->palette();
    tp.setColor(QPalette::WindowText, streamCellColor(QlTheme::Role::Text));
    m_titleLabel->setPalette(tp);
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
    if (!list && m_package) {
        pane->requestBoardThumb(this, item);
    } else {
        pane->cancelBoardThumb(this);
        m_boardThumb->clear();
    }

    streamCellPaint(this, list ? QColor(Qt::transparent)
                               : streamCellMix(streamCellColor(QlTheme::Role::Background),
                                               streamCellColor(QlTheme::Role::Text), 0.98));
    QPalette mp = m_moreButton->palette();
    mp.setColor(QPalette::ButtonText, streamCellColor(QlTheme::Role::Tint));
    m_moreButton->setPalette(mp);
    m_moreButton->setVisible(!create);
    m_multiSel->setVisible(editing && !create);
    QColor veil = streamCellColor(QlTheme::Role::Notebook);
    veil.setAlphaF(0.7f);
    streamCellPaint(m_grayView, veil);
    m_grayView->setVisible(create && editing);
    streamCellPaint(m_focusBack, [] {
        QColor c = streamCellColor(QlTheme::Role::DarkBookHeader);
        c.setAlphaF(0.03f);
        return c;
    }());
    setCellSelected(pane->isItemSelected(item));
    layoutCell();
}

void QlStreamCollectionViewCell::setBoardThumb(const QImage &image)
{
    if (image.isNull()) {
        m_boardThumb->clear();
    } else {
        const QSize box(std::max(1, width() - 20), std::max(1, height() - 80));
        m_boardThumb->setPixmap(
            QPixmap::fromImage(image.scaled(box * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // The folder gives way to the map, also while the map is being drawn.
    m_imageView->clear();
    m_boardThumb->show();
    m_boardThumb->raise();
}

void QlStreamCollectionViewCell::setCellSelected(bool selected)
{
    // A filled circle with a tick when selected, an empty grey ring otherwise.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 122, 255));
        p.drawEllipse(QRectF(1, 1, 22, 22));
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(10.5, 15.5), QPointF(17, 8.5)}));
    } else {
        p.setPen(QPen(QColor(Qt::lightGray), 2));
        p.setBrush(QColor(255, 255, 255, 160));
        p.drawEllipse(QRectF(2, 2, 20, 20));
    }
    p.end();
    m_multiSel->setPixmap(pm);
    if (m_multiSel->isVisible())
        setAccessibleDescription(selected ? tr("Selected") : (m_package ? tr("Project") : tr("Folder")));
}

void QlStreamCollectionViewCell::resizeEvent(QResizeEvent *)
{
    layoutCell();
}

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
    // Two lines in the grid, one in the list; a long name loses its middle.
    const QFontMetrics fm(m_titleLabel->font());
    const int lines = list ? 1 : 2;
    const int lw = std::max(1, m_titleLabel->width());
    auto fits = [&](const QString &t) {
        return list ? fm.horizontalAdvance(t) <= lw
                    : fm.boundingRect(QRect(0, 0, lw, 10000), Qt::TextWordWrap, t).height() <= fm.lineSpacing() * lines;
    };
    QString shown = m_fullTitle;
    for (int budget = lw * lines; !fits(shown) && budget > fm.averageCharWidth() * 4; budget -= lw / 6)
        shown = fm.elidedText(m_fullTitle, Qt::ElideMiddle, budget);
    if (m_titleLabel->text() != shown)
        m_titleLabel->setText(shown);
    m_grayView->setGeometry(rect());
    m_grayView->raise();
    m_multiSel->raise();
}

void QlStreamCollectionViewCell::enterEvent(QEnterEvent *)
{
    m_focusBack->show();
}

void QlStreamCollectionViewCell::leaveEvent(QEvent *)
{
    m_focusBack->hide();
}

void QlStreamCollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_controller || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const QPoint p = event->position().toPoint();
    if (!m_controller->isEditing() && !listForm() && !isCreateTile()) {
        // The band of the title its text covers renames; the create tile's title selects.
        const QFontMetrics fm(m_titleLabel->font());
        const int textWidth = std::min(m_titleLabel->width(), fm.horizontalAdvance(m_titleLabel->text()));
        QRect band = m_titleLabel->geometry();
        band.setLeft(band.center().x() - textWidth / 2);
        band.setWidth(textWidth);
        if (!m_titleLabel->text().isEmpty() && band.contains(p)) {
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
    m_controller->removePopover();
    if (m_moreButton->isHidden())
        return;
    const QPoint p = mapTo(m_controller->view(), event->pos());
    more(QRect(p.x() - 5, p.y() - 5, 10, 10));
}

void QlStreamCollectionViewCell::more(const QRect &anchorInPane)
{
    if (!m_controller || isCreateTile())
        return;
    QRect anchor = anchorInPane;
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
    const QMargins kept = grid->contentInsets();
    // Room below so that the field can be scrolled into view near the bottom.
    grid->setContentInsets(QMargins(0, kept.top(), 0, 1000));
    auto titleRect = [&] { return QRect(m_titleLabel->mapTo(grid->viewport(), QPoint(0, 0)), m_titleLabel->size()); };
    QRect r = titleRect();
    if (r.bottom() > grid->viewport()->height()) {
        grid->setContentOffset(grid->contentOffset() + (r.bottom() - grid->viewport()->height()));
        r = titleRect();
    }
    if (r.top() < 0) {
        grid->setContentOffset(grid->contentOffset() + r.top());
        r = titleRect();
    }
    QWidget *over = grid->parentWidget();
    r.translate(grid->viewport()->mapTo(over, QPoint(0, 0)));
    new StreamTitleEditView(over, r, pane, itemPath(), m_package ? studysets::title(m_folder) : m_folder);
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
    if (!m_pane)
        return;
    VirtualTableView *grid = m_pane->collectionView();
    const QMargins kept = grid->contentInsets();
    grid->setContentInsets(QMargins(0, kept.top(), 0, 0));
    m_pane->setTitle(text, m_itemPath);
}
