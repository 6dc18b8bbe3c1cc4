// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebooks pane's grid cell, chooser row and title editor.
#include "QlTopicCollectionViewCell.h"

#include "QlUITopicSelectController.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/BadgeView.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/DragListSelection.h>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

namespace {

QColor cellColor(QlTheme::Role role)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->color(role) : QlTheme::color(role, QString());
}

QColor cellMix(const QColor &a, const QColor &b, double p)
{
    return QColor::fromRgbF(float(a.redF() * p + b.redF() * (1 - p)), float(a.greenF() * p + b.greenF() * (1 - p)),
                            float(a.blueF() * p + b.blueF() * (1 - p)), float(a.alphaF() * p + b.alphaF() * (1 - p)));
}

QColor cellWithAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

void cellPaint(QWidget *w, const QColor &c)
{
    // Refills repeat the same colours: a palette change costs a polish of the widget.
    if (w->autoFillBackground() == (c.alpha() > 0) && w->palette().color(QPalette::Window) == c)
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(c.alpha() > 0);
}

QlTopic *cellLookUp(const QString &topicid)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    return tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr;
}

bool cellCloudUsed()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->useiCloud();
}

bool cellCloudSignedIn()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->syncServices().isCloudAuthenticated();
}

// The cloud mark: a cloud, or two people for a shared notebook, in one tint.
QPixmap cellCloudMark(bool shared, const QColor &tint, qreal dpr)
{
    QPixmap pm(QSize(18, 18) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (!shared) {
        p.setBrush(tint);
        p.drawEllipse(QRectF(2, 7, 7, 7));
        p.drawEllipse(QRectF(5.5, 3, 8.5, 8.5));
        p.drawEllipse(QRectF(10, 6.5, 6.5, 6.5));
        p.drawRoundedRect(QRectF(2, 9.5, 14.5, 4.5), 2.2, 2.2);
        return pm;
    }
    QColor back = tint;
    back.setAlphaF(back.alphaF() * 0.6f);
    p.setBrush(back);
    p.drawEllipse(QRectF(9.5, 2.5, 5.5, 5.5));
    p.drawChord(QRectF(7.5, 8.5, 10, 12), 0, 180 * 16);
    p.setBrush(tint);
    p.drawEllipse(QRectF(3.5, 3.5, 6, 6));
    p.drawChord(QRectF(1, 10, 11, 13), 0, 180 * 16);
    return pm;
}

} // namespace

int syncDisplayIndex(int stored)
{
    return stored == 0 ? 1 : stored == 1 ? 0 : stored;
}

int syncStoredValue(int displayIndex)
{
    return syncDisplayIndex(displayIndex);
}

// ---- Grid cell ----

QlTopicCollectionViewCell::QlTopicCollectionViewCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("topicCell"));
    setAttribute(Qt::WA_Hover);
    m_focusBack = new QWidget(this);
    m_focusBack->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_focusBack->hide();
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("topicTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText); // titles of other authors show as text
    m_titleLabel->setWordWrap(true);
    m_tagsLabel = new QLabel(this);
    m_tagsLabel->setObjectName(QStringLiteral("topicTags"));
    m_tagsLabel->setTextFormat(Qt::PlainText);
    m_boardThumb = new QLabel(this);
    m_boardThumb->setObjectName(QStringLiteral("boardThumb"));
    m_boardThumb->setAlignment(Qt::AlignCenter);
    m_bookThumb = new QLabel(this);
    m_bookThumb->setObjectName(QStringLiteral("bookThumb"));
    m_bookThumb->setAlignment(Qt::AlignCenter);
    m_noteCountView = new QWidget(this);
    m_noteCountView->setObjectName(QStringLiteral("noteCountView"));
    m_noteBadge = new BadgeView(QString(), 0.8, false, m_noteCountView);
    m_noteBadge->setBadgeFrame(false);
    m_noteBadge->setBadgeBorder(false);
    m_noteBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dueBack = new QWidget(this);
    m_dueBack->setObjectName(QStringLiteral("dueCountBack"));
    m_dueBadge = new BadgeView(QString(), 0.8, false, this);
    m_dueBadge->setBadgeFrame(false);
    m_dueBadge->setBadgeBorder(false);
    m_dueBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_formatBack = new QWidget(this);
    m_formatBadge = new BadgeView(tr("Note"), 0.8, false, this);
    m_formatBadge->setBadgeFrame(false);
    m_formatBadge->setBadgeBorder(false);
    m_formatBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_grayView = new QWidget(this);
    m_grayView->setObjectName(QStringLiteral("grayView"));
    m_grayView->hide();
    m_moreButton = new QPushButton(QStringLiteral("⋯"), this);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setAccessibleName(tr("More"));
    m_moreButton->setFlat(true);
    connect(m_moreButton, &QPushButton::clicked, this, [this] { more(); });
    m_cloudStatus = new QLabel(this);
    m_cloudStatus->setObjectName(QStringLiteral("cloudStatus"));
    m_cloudStatus->setAlignment(Qt::AlignCenter);
    m_cloudStatus->hide();
    m_lineView = new QWidget(this);
    m_multiSel = new QLabel(this);
    m_multiSel->setObjectName(QStringLiteral("multiSelView"));
    m_multiSel->setAlignment(Qt::AlignCenter);
    m_multiSel->hide();
    setAccessibleDescription(tr("Notebook"));
    registerCommands();
}

QlTopicCollectionViewCell::~QlTopicCollectionViewCell()
{
    if (m_controller)
        m_controller->cancelCellJobs(this);
}

QlTopic *QlTopicCollectionViewCell::topic() const
{
    return cellLookUp(m_topicid);
}

bool QlTopicCollectionViewCell::listForm() const
{
    return m_controller && m_controller->listMode();
}

void QlTopicCollectionViewCell::prepareForReuse()
{
    if (m_controller) {
        m_controller->removePopover();
        m_controller->cancelCellJobs(this);
    }
    m_topicid.clear();
}

void QlTopicCollectionViewCell::fill(QlUITopicSelectController *pane, const QString &topicid)
{
    if (pane && pane->hasPopover() && m_topicid != topicid)
        pane->removePopover();
    // A cell shown for another notebook lets go of what it asked for the earlier one.
    if (m_controller && (m_controller != pane || m_topicid != topicid))
        m_controller->cancelCellJobs(this);
    m_controller = pane;
    m_topicid = topicid;
    const bool editing = pane->isEditing();
    const bool list = pane->listMode();
    const bool decks = pane->exerciseMode();
    QlTopic *t = topic();
    m_multiSel->setVisible(editing);
    m_moreButton->setVisible(!editing);
    const QString title = t ? t->title() : QString();
    m_titleLabel->setText(title);
    setAccessibleName(title);

    // Cloud mark: only with the cloud in use, signed in, and a notebook that syncs.
    int m = t ? syncDisplayIndex(t->syncmode().isValid() ? t->syncmode().toInt() : 0) : 0;
    if (cellCloudUsed() && m > 1)
        m = 1;
    const bool cloudMark = cellCloudUsed() && cellCloudSignedIn() && m != 0;
    m_cloudStatus->setVisible(cloudMark);
    if (cloudMark)
        showCloudMark(false);
    if (AppDelegate *shell = cloudMark ? AppDelegate::sharedInstance() : nullptr) {
        // Asked on the sync thread; the answer may come for a cell now showing another notebook.
        QPointer<QlTopicCollectionViewCell> self(this);
        shell->syncServices().isTopicShare(topicid, [self, topicid](bool shared) {
            if (self && self->m_topicid == topicid && shared)
                self->showCloudMark(true);
        });
    }

    // Refills mostly repeat the looks: only changes reach the labels (each costs a relayout).
    QFont f = font();
    f.setPixelSize(13);
    if (m_titleLabel->font() != f)
        m_titleLabel->setFont(f);
    const QColor textColor = cellColor(QlTheme::Role::Text);
    if (m_titleLabel->palette().color(QPalette::WindowText) != textColor) {
        QPalette tp = m_titleLabel->palette();
        tp.setColor(QPalette::WindowText, textColor);
        m_titleLabel->setPalette(tp);
    }
    const Qt::Alignment align = list ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter | Qt::AlignTop;
    if (m_titleLabel->alignment() != align)
        m_titleLabel->setAlignment(align);
    if (m_titleLabel->wordWrap() != !list)
        m_titleLabel->setWordWrap(!list);

    // Cover (grid form, notebooks).
    cellPaint(m_bookThumb, cellMix(cellColor(QlTheme::Role::Notebook), cellColor(QlTheme::Role::MindMap), 0.8));
    const QString border = QStringLiteral("border: 1px solid %1;")
                               .arg(cellWithAlpha(cellColor(QlTheme::Role::DarkBookHeader), 0.5).name(QColor::HexArgb));
    if (m_bookThumb->styleSheet() != border)
        m_bookThumb->setStyleSheet(border);
    m_bookThumb->raise();
    const bool coverShown = !list && !decks;
    m_bookThumb->setVisible(coverShown && !editing);
    if (coverShown) {
        const QImage cover = pane->cachedCover(topicid);
        setCover(cover);
        if (cover.isNull())
            pane->requestCover(this, topicid);
    }

    // The "Note" mark of the list form.
    cellPaint(m_formatBack, cellColor(QlTheme::Role::TintForSelected));
    m_formatBadge->setBadgeTextColor(cellColor(QlTheme::Role::HighlightBlend));
    m_formatBadge->setBadgeInsetColor(cellColor(QlTheme::Role::TintForSelected));
    m_formatBack->setVisible(list && !editing && !decks);
    m_formatBadge->setVisible(list && !editing && !decks);

    // Mind-map picture (grid form).
    m_boardThumb->setVisible(!list);
    m_boardThumb->setPixmap(QPixmap());
    if (!list) {
        const QImage picture = pane->cachedPicture(topicid);
        if (!picture.isNull())
            setPicture(picture);
        else
            pane->requestPicture(this, topicid, false);
    }
    QColor content = cellColor(QlTheme::Role::MindMap);
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && app->currentTheme() == QLatin1String("Gray"))
        content = cellMix(content, Qt::black, 0.7);
    cellPaint(this, list ? QColor(Qt::transparent) : content);

    // Note count.
    cellPaint(m_noteCountView, cellMix(cellColor(QlTheme::Role::DarkBookHeader), cellColor(QlTheme::Role::Notebook), 0.3));
    m_noteBadge->setBadgeTextColor(cellColor(QlTheme::Role::HighlightBlend));
    m_noteBadge->setBadgeInsetColor(m_noteCountView->palette().color(QPalette::Window));
    qint64 count = 0;
    const bool known = pane->cachedCount(topicid, &count);
    setNoteCount(count);
    if (!known)
        pane->requestCount(topicid);

    // Due count of a deck: red with due cards, green without.
    m_dueCount = -1;
    m_dueBack->setVisible(false);
    m_dueBadge->setVisible(false);
    if (decks) {
        qint64 due = 0;
        if (pane->cachedDue(topicid, &due)) {
            m_dueCount = int(due);
            const QColor blend = cellColor(QlTheme::Role::HighlightBlend);
            const QColor square = due > 0 ? QColor::fromRgbF(float(blend.redF() * 221 / 255), float(blend.greenF() * 62 / 255),
                                                             float(blend.blueF() * 53 / 255))
                                          : QColor::fromRgbF(float(blend.redF() * 146 / 255), float(blend.greenF() * 207 / 255),
                                                             float(blend.blueF() * 72 / 255));
            cellPaint(m_dueBack, square);
            m_dueBack->setAttribute(Qt::WA_StyledBackground, true);
            const QString squareStyle = QStringLiteral("background-color: %1;").arg(square.name());
            if (m_dueBack->styleSheet() != squareStyle)
                m_dueBack->setStyleSheet(squareStyle);
            m_dueBadge->setBadgeInsetColor(square);
            m_dueBadge->setBadgeTextColor(blend);
            if (m_dueBadge->badgeText() != QString::number(due))
                m_dueBadge->setBadgeText(QString::number(due));
            m_dueBack->setVisible(!editing);
            m_dueBadge->setVisible(!editing);
        } else {
            pane->requestCount(topicid);
        }
    }

    // Tags.
    const QString tags = pane->cloudSettingMode() ? QString() : pane->tagTextOf(topicid);
    QFont tf = font();
    tf.setPixelSize(10);
    if (m_tagsLabel->font() != tf)
        m_tagsLabel->setFont(tf);
    const QColor tint = cellColor(QlTheme::Role::Tint);
    if (m_tagsLabel->palette().color(QPalette::WindowText) != tint) {
        QPalette gp = m_tagsLabel->palette();
        gp.setColor(QPalette::WindowText, tint);
        m_tagsLabel->setPalette(gp);
    }
    m_tagsLabel->setText(tags.isEmpty() ? QString()
                                        : QFontMetrics(tf).elidedText(tags, Qt::ElideRight, std::max(10, m_tagsLabel->width())));
    m_tagsLabel->setProperty("fullText", tags);

    setCellSelected(pane->selectTopics().contains(topicid));
    cellPaint(m_grayView, cellWithAlpha(cellColor(QlTheme::Role::Notebook), 0.7));
    m_grayView->setVisible(pane->cloudSettingMode());
    cellPaint(m_lineView, cellWithAlpha(cellColor(QlTheme::Role::OutlineSeparator), 0.7));
    m_lineView->setVisible(list);
    cellPaint(m_focusBack, cellWithAlpha(cellColor(QlTheme::Role::DarkBookHeader), 0.03));
    m_focusBack->hide();
    layoutCell();
}

void QlTopicCollectionViewCell::showCloudMark(bool shared)
{
    const QColor tint = cellMix(cellColor(QlTheme::Role::Text), cellColor(QlTheme::Role::Background), 0.18);
    m_cloudStatus->setProperty("shared", shared);
    const QString name = shared ? tr("Shared notebook") : tr("Synced with the cloud");
    if (m_cloudStatus->accessibleName() != name)
        m_cloudStatus->setAccessibleName(name);
    // Drawn once per look, not on every fill of every cell.
    static QHash<QString, QPixmap> marks;
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1/%2/%3").arg(int(shared)).arg(tint.rgba()).arg(dpr);
    auto it = marks.constFind(key);
    if (it == marks.constEnd())
        it = marks.insert(key, cellCloudMark(shared, tint, dpr));
    if (m_cloudStatus->pixmap().cacheKey() != it->cacheKey())
        m_cloudStatus->setPixmap(*it);
}

void QlTopicCollectionViewCell::setCellSelected(bool selected)
{
    if (selected == m_selected && !m_multiSel->text().isEmpty())
        return;
    m_selected = selected;
    m_multiSel->setText(selected ? QStringLiteral("✔") : QStringLiteral("○"));
    m_multiSel->setStyleSheet(selected ? QStringLiteral("color: #007aff; font-size: 20px;")
                                       : QStringLiteral("color: lightgray; font-size: 20px;"));
    setAccessibleDescription(selected ? tr("Notebook, selected") : tr("Notebook"));
}

void QlTopicCollectionViewCell::setNoteCount(qint64 count)
{
    const QString text = count > 0 ? QString::number(count) : QString();
    if (text != m_noteBadge->badgeText())
        m_noteBadge->autoBadgeSizeWithString(text);
    m_noteBadge->setGeometry(m_noteCountView->rect());
    m_noteCountView->setVisible(count > 0);
}

// Pictures are scaled once when they are set, not on every paint.
static QPixmap cellScaled(const QImage &image, const QSize &size, Qt::AspectRatioMode mode)
{
    if (image.isNull() || size.isEmpty())
        return QPixmap::fromImage(image);
    return QPixmap::fromImage(image.scaled(size, mode, Qt::SmoothTransformation));
}

void QlTopicCollectionViewCell::setCover(const QImage &image)
{
    m_bookThumb->setPixmap(cellScaled(image, QSize(30, 30), Qt::KeepAspectRatio));
}

void QlTopicCollectionViewCell::setPicture(const QImage &image)
{
    const QSize size(std::max(1, width() - 20), std::max(1, height() - 80));
    m_boardThumb->setPixmap(cellScaled(image, size, Qt::KeepAspectRatioByExpanding));
}

void QlTopicCollectionViewCell::resizeEvent(QResizeEvent *)
{
    layoutCell();
}

void QlTopicCollectionViewCell::layoutCell()
{
    const int W = width(), H = height();
    const bool list = listForm();
    const int y0 = list ? 15 : 0;
    m_multiSel->setGeometry(0, y0, 32, 32);
    m_bookThumb->setGeometry(0, y0, 30, 30);
    m_formatBack->setGeometry(0, y0, 30, 30);
    m_formatBadge->setGeometry(0, y0, 30, 30);
    m_dueBack->setGeometry(m_bookThumb->geometry());
    m_dueBadge->setGeometry(m_bookThumb->geometry());
    m_boardThumb->setGeometry(10, 10, W - 20, H - 80);
    if (list) {
        m_titleLabel->setGeometry(40, 15, W - 160, 25);
        m_noteCountView->setGeometry(W - 70, 15, 30, 30);
        m_tagsLabel->setGeometry(40, H - 20, 120, 20);
        m_moreButton->setGeometry(W - 30, 15, 30, 30);
        m_cloudStatus->setGeometry(W - 104, 21, 18, 18);
    } else {
        m_titleLabel->setGeometry(10, H - 60, W - 20, 36);
        m_noteCountView->setGeometry(W - 30, 0, 30, 30);
        m_tagsLabel->setGeometry(10, H - 23, W - 40, 20);
        m_moreButton->setGeometry(W - 30, H - 30, 30, 30);
        m_cloudStatus->setGeometry(W / 2 - 9, H - 21, 18, 18);
    }
    m_noteBadge->setGeometry(m_noteCountView->rect());
    m_grayView->setGeometry(rect());
    m_focusBack->setGeometry(rect());
    m_lineView->setGeometry(0, 0, W, 1);
    m_grayView->raise();
    m_moreButton->raise();
    m_multiSel->raise();
}

void QlTopicCollectionViewCell::enterEvent(QEnterEvent *)
{
    m_focusBack->show();
}

void QlTopicCollectionViewCell::leaveEvent(QEvent *)
{
    m_focusBack->hide();
}

void QlTopicCollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_controller || event->button() != Qt::LeftButton)
        return;
    // The end of a drag that selected across the grid is the grid's, not a click.
    if (DragListSelection *drag = m_controller->dragSelection(); drag && drag->isDragging()) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    // A press carried off the cell before its release is no click.
    if (!rect().contains(p))
        return;
    const bool editing = m_controller->isEditing();
    if (!editing) {
        // The band of the title its text covers renames (grid form); the tags text edits tags.
        const QFontMetrics fm(m_titleLabel->font());
        const int textWidth = std::min(m_titleLabel->width(), fm.horizontalAdvance(m_titleLabel->text()));
        QRect band = m_titleLabel->geometry();
        band.setLeft(band.center().x() - textWidth / 2);
        band.setWidth(textWidth);
        if (!listForm() && !m_titleLabel->text().isEmpty() && band.contains(p)) {
            renameNotebookTitle();
            return;
        }
        const QString tags = m_tagsLabel->property("fullText").toString();
        QRect tagsBand = m_tagsLabel->geometry();
        tagsBand.setWidth(std::min(tagsBand.width(), QFontMetrics(m_tagsLabel->font()).horizontalAdvance(tags)));
        if (!tags.isEmpty() && tagsBand.contains(p)) {
            if (QlTopic *t = topic())
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("ShelfEditTags"), this,
                    {{QStringLiteral("items"), QVariantList{QlUITopicSelectController::itemRef(t->topicid(), !t->forumid().isEmpty())}},
                     {QStringLiteral("sender"), QVariant::fromValue<QObject *>(m_tagsLabel)}});
            return;
        }
    }
    const int index = property("itemIndex").toInt();
    m_controller->didSelectItem(index);
}

void QlTopicCollectionViewCell::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_controller)
        return;
    m_controller->removePopover();
    if (m_moreButton->isHidden())
        return;
    const QPoint at = mapTo(m_controller->view(), event->pos());
    more(QRect(at.x() - 5, at.y() - 5, 10, 10));
}

// ---- Chooser row ----

QlTopicSelectTableViewCell::QlTopicSelectTableViewCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("topicRow"));
    m_boardThumb = new QLabel(this);
    m_boardThumb->setObjectName(QStringLiteral("boardThumb"));
    m_boardThumb->setScaledContents(true);
    m_boardThumb->setAlignment(Qt::AlignCenter);
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("rowTitle"));
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    m_cpyBtn = new QPushButton(this);
    m_cpyBtn->setObjectName(QStringLiteral("rowAction"));
    m_cpyBtn->setFlat(true);
    QFont bf = m_cpyBtn->font();
    bf.setPixelSize(20);
    bf.setWeight(QFont::Light);
    m_cpyBtn->setFont(bf);
    connect(m_cpyBtn, &QPushButton::clicked, this, [this] { copyNote(); });
    const QVariantList segments = cellCloudUsed() ? QVariantList{tr("Local Only"), tr("Cloud")}
                                              : QVariantList{tr("Local Only"), tr("Dropbox"), tr("Evernote")};
    m_switch = new FlatSegmentedControl(segments, false, this);
    m_switch->setObjectName(QStringLiteral("cloudModeSwitch"));
    m_switch->setAccessibleName(tr("Sync mode"));
    m_switch->hide();
    connect(m_switch, &FlatSegmentedControl::valueChanged, this,
            [this] { cloudModeSwitch(m_switch->selectedSegmentIndex()); });
    m_grayView = new QWidget(this);
    m_grayView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_grayView->hide();
    m_lineView = new QWidget(this);
}

QlTopic *QlTopicSelectTableViewCell::topic() const
{
    return cellLookUp(m_topicid);
}

void QlTopicSelectTableViewCell::fill(QlUITopicSelectController *pane, const QString &topicid)
{
    m_controller = pane;
    m_topicid = topicid;
    QlTopic *t = topic();
    const bool own = !t || topicid == pane->currentTopic();
    QFont f = font();
    if (own) {
        f.setBold(true);
        f.setPixelSize(18);
        if (pane->sendMode() && t)
            m_textLabel->setText(t->title().isEmpty() ? tr("Untitled notebook") : t->title());
        else if (pane->dictionaryMode())
            m_textLabel->setText(pane->exerciseMode() ? tr("Current Card Deck") : tr("Current Notebook"));
        else
            m_textLabel->setText(pane->exerciseMode() ? tr("Title of new Deck") : tr("Title of new Notebook"));
        m_boardThumb->setPixmap(QPixmap());
    } else {
        f.setPixelSize(15);
        m_textLabel->setText(t->title());
        const QImage picture = pane->cachedPicture(topicid);
        if (!picture.isNull())
            setPicture(picture);
        else {
            m_boardThumb->setPixmap(QPixmap());
            pane->requestPicture(this, topicid, true);
        }
    }
    m_textLabel->setFont(f);
    QPalette p = m_textLabel->palette();
    p.setColor(QPalette::WindowText, cellColor(QlTheme::Role::Text));
    m_textLabel->setPalette(p);
    cellPaint(m_boardThumb, cellColor(QlTheme::Role::Background));
    m_cpyBtn->setText(pane->actionTitle(topicid));
    m_cpyBtn->setAccessibleName(m_cpyBtn->text());
    m_cpyBtn->setHidden(pane->actionHidden());
    m_cpyBtn->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; } QPushButton:pressed { color: %2; }")
                                .arg(cellColor(QlTheme::Role::Tint).name(QColor::HexArgb),
                                     cellMix(cellColor(QlTheme::Role::TintForSelected), cellColor(QlTheme::Role::HighlightBlend), 0.5)
                                         .name(QColor::HexArgb)));
    cellPaint(m_lineView, cellColor(QlTheme::Role::OutlineSeparator));
    const bool cloud = pane->cloudSettingMode() && t && !own;
    m_switch->setVisible(cloud);
    if (cloud) {
        int index = syncDisplayIndex(t->syncmode().isValid() ? t->syncmode().toInt() : 0);
        if (cellCloudUsed())
            index = std::min(index, 1);
        m_switch->blockSignals(true);
        m_switch->setSelectedSegmentIndex(index);
        m_switch->blockSignals(false);
    }
    cellPaint(m_grayView, cellWithAlpha(cellColor(QlTheme::Role::Notebook), 0.7));
    m_grayView->setVisible(pane->cloudSettingMode());
    setAccessibleName(m_textLabel->text());
    resizeEvent(nullptr);
}

void QlTopicSelectTableViewCell::setPicture(const QImage &image)
{
    m_boardThumb->setPixmap(QPixmap::fromImage(image));
}

void QlTopicSelectTableViewCell::resizeEvent(QResizeEvent *)
{
    const int W = width();
    m_textLabel->setGeometry(80, 0, std::max(0, W - 200), 60);
    m_boardThumb->setGeometry(15, 5, 50, 50);
    m_cpyBtn->setGeometry(W - 120, 8, 100, 44);
    m_switch->setGeometry(80, 60, 250, 29);
    m_grayView->setGeometry(rect());
    m_lineView->setGeometry(0, height() - 1, W, 1);
    m_switch->raise();
}

void QlTopicSelectTableViewCell::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter p(this);
    p.fillRect(rect(), cellWithAlpha(cellColor(QlTheme::Role::TintForSelected), 0.15));
}

void QlTopicSelectTableViewCell::copyNote()
{
    if (m_controller)
        m_controller->copyNoteTo(m_topicid);
}

// ---- Title editor ----

NotebookTitleEditView2::NotebookTitleEditView2(QWidget *over, const QRect &box, QlUITopicSelectController *pane,
                                               const QString &topicid, bool grid)
    : CellTitleEditor(over, box, {QStringLiteral("notebook"), tr("Notebook title"), grid, false},
                      cellLookUp(topicid) ? cellLookUp(topicid)->title() : QString())
    , m_pane(pane)
    , m_topicid(topicid)
{
}

void NotebookTitleEditView2::commit(const QString &text)
{
    if (!m_pane)
        return;
    m_pane->setTitleTopic(text, cellLookUp(m_topicid));
    m_pane->collectionView()->setContentInsets(QMargins());
    m_pane->tableView()->setContentInsets(QMargins());
}

static void openTitleEditor(QWidget *label, VirtualTableView *list, QlUITopicSelectController *pane,
                            const QString &topicid, bool grid)
{
    if (!pane || !label || !list)
        return;
    pane->removePopover();
    // Room below so that the box can be scrolled into view near the bottom.
    list->setContentInsets(QMargins(0, 0, 0, 1000));
    QRect r(label->mapTo(list->viewport(), QPoint(0, 0)), label->size());
    if (r.bottom() > list->viewport()->height()) {
        list->setContentOffset(list->contentOffset() + (r.bottom() - list->viewport()->height()));
        r = QRect(label->mapTo(list->viewport(), QPoint(0, 0)), label->size());
    } else if (r.top() < 0) {
        list->setContentOffset(list->contentOffset() + r.top());
        r = QRect(label->mapTo(list->viewport(), QPoint(0, 0)), label->size());
    }
    QWidget *over = list->parentWidget();
    r.translate(list->viewport()->mapTo(over, QPoint(0, 0)));
    new NotebookTitleEditView2(over, r, pane, topicid, grid);
}

void QlTopicCollectionViewCell::renameNotebookTitle()
{
    if (m_controller)
        openTitleEditor(m_titleLabel, m_controller->collectionView(), m_controller, m_topicid, true);
}

void QlTopicSelectTableViewCell::renameNotebookTitle()
{
    if (m_controller)
        openTitleEditor(m_textLabel, m_controller->tableView(), m_controller, m_topicid, false);
}
