// SPDX-License-Identifier: AGPL-3.0-or-later
// The window's one tip bubble (the pane holds the slot for every pane, so a new bubble
// replaces the old and one dismissal removes whichever shows), the pane's own hint at a note
// in the idea box, and a note's position label for the references menu.
#include "NoteSearchViewController.h"
#include "PaneHelpers.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/ui/OutsideClickFilter.h>

#include <QRegularExpression>

void NoteSearchViewController::setBookToolTip(BubbleTooltipView *tip)
{
    if (BubbleTooltipView *old = m_bookToolTip; old && old != tip)
        old->hideAnimated(false);
    if (tip == m_bookToolTip)
        return;
    m_bookToolTip = tip;
    // Escape closes the newest layer first: the bubble takes its place among the menus and
    // popovers shown before it (a press outside it is the window's to handle).
    OutsideClickFilter *filter = OutsideClickFilter::instance();
    if (m_bookToolTipEscape && filter)
        filter->remove(m_bookToolTipEscape);
    m_bookToolTipEscape = 0;
    if (tip && filter) {
        QPointer<NoteSearchViewController> self(this);
        QPointer<BubbleTooltipView> shown(tip);
        m_bookToolTipEscape = filter->addEscapeLayer(tip, [self, shown] {
            if (self && shown && self->m_bookToolTip == shown)
                self->dismissBookTips();
            else if (shown)
                shown->hideAnimated(false);
        });
    }
}

QlBookNote *NoteSearchViewController::tooltipNote() const
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    return tool && !m_tooltipNoteId.isEmpty() ? tool->getNoteFromId(m_tooltipNoteId) : nullptr;
}

void NoteSearchViewController::showBookTips(const Notification &n)
{
    if (!own(n))
        return;
    m_tooltipNoteId.clear();
    setBookToolTip(nullptr);
    if (QlBookNote *note = noteFromValue(n.userInfo.value(QStringLiteral("note"))))
        m_tooltipNoteId = note->noteid();
    QlStudyBoard *sb = studyBoard();
    QWidget *host = sb && sb->view() ? sb->view() : view();
    const QRectF rect = n.userInfo.value(QStringLiteral("rect")).toRectF();
    const QPointF p = QPointF(view()->mapTo(host->window(), rect.center().toPoint()) -
                              host->mapTo(host->window(), QPoint()));
    // Below the middle the bubble sits above the note, pointing down; otherwise below it.
    const int direction = p.y() >= host->height() / 2.0 ? 2 : 0;
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString theme = app ? app->currentTheme() : QString();
    auto *tip = new BubbleTooltipView(p, host, tr("In the Idea Box"), direction, 240);
    tip->setTextColour(QlTheme::color(QlTheme::Role::Text, theme));
    tip->setTooltipBackgroundColour(QlTheme::color(QlTheme::Role::Background, theme));
    tip->setButtonTintColor(QlTheme::color(QlTheme::Role::Tint, theme));
    tip->setAccessibleName(tr("In the Idea Box"));
    tip->setShadowEnabled(true);
    tip->show();
    setBookToolTip(tip);
}

void NoteSearchViewController::dismissBookTipsFrom(QWidget *sender)
{
    setBookToolTip(nullptr); // hides the bubble it held
    m_tooltipNoteId.clear();
    m_bookToolTipDismissDate = QDateTime::currentDateTimeUtc();
    QlStudyBoard *sb = studyBoard();
    QWidget *floating = sb ? sb->floatingPopoverContent() : nullptr;
    if (floating && floating->isVisible() && floating->window()) {
        const bool fromInside = sender && (sender == floating || floating->isAncestorOf(sender));
        if (!fromInside)
            sb->dismissFloatPopover();
    }
}

QString NoteSearchViewController::pageNoStringForNote(QlBookNote *note) const
{
    if (!note)
        return {};
    static const QRegularExpression pdfForm(QStringLiteral("\\A[.0-9]+(,[.0-9]+)+\\z"));
    const QString pos = note->startpos();
    const QVariant page = note->startpage();
    QString label;
    if ((pos.isEmpty() || pdfForm.match(pos).hasMatch()) && page.isValid() && !page.isNull()) {
        label = tr("Page %1").arg(page.toLongLong());
    } else {
        const QStringList fields = pos.split(QLatin1Char('|'));
        if (fields.size() < 3)
            return {};
        const double f = fields.at(2).toDouble();
        if (fields.at(0) == QLatin1String("DA3DAVIV")) {
            // A video note: the time into the clip, as hours, minutes and seconds.
            const qint64 seconds = qint64(fields.at(1).toDouble() * f);
            const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
            label = h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
                          : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
        } else {
            label = tr("Chapter %1, %2%").arg(page.toLongLong()).arg(int(f * 100));
        }
    }
    std::shared_ptr<QlModelTool> tool = modelTool();
    const QString title = tool && !note->bookmd5().isEmpty() ? tool->getBookMd5Title(note->bookmd5()) : QString();
    return label + QStringLiteral(" <%1>").arg(title);
}
