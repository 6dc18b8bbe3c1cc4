// SPDX-License-Identifier: AGPL-3.0-or-later
// The focus bar ("Root Space" and the focus note's ancestors over the focus title), moving the
// notebook's focus to the parent or an ancestor, and the snippet switch that folds every row
// to its snippet or opens it in a few short steps.
#include "DigestTableView.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/WidgetImages.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Turns the host's focus id into a bar of breadcrumbs and turns clicks on it back into a new
// focus. The id is a note id, "SEARCH:" followed by the searched text, or empty for the whole
// notebook. focusBar gathers titles and pictures, makeFocusBar builds the widgets, and the
// breadcrumb clicks end in moveFocusTo, which stores the focus and announces it. Breadcrumb tags
// are positions in ancestorChain, so building and clicking must count alike. The snippet switch is
// separate: it plays a pinch in timed steps until the fold scale reaches one of its ends.
void postFocus(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

QString partTitle(QlBookNote *note)
{
    // The question part may be text or a picture. A null note or a picture part gives an empty
    // title, and partImage answers for the picture.
    const QVariant q = note ? note->questionPart(true) : QVariant();
    return q.typeId() == QMetaType::QString ? QlNoteMarkup::highlightTextPlain(q.toString()).trimmed() : QString();
}

// The picture of a note's question part when that part is a picture; null otherwise.
QImage partImage(QlBookNote *note, QlModelTool &tool)
{
    const QVariant q = note ? note->questionPart(true) : QVariant();
    if (q.typeId() != QMetaType::QVariantMap)
        return {};
    const QString hash = q.toMap().value(QStringLiteral("paint")).toString();
    return hash.isEmpty() ? QImage() : tool.getImageFromHash(hash);
}

// A picture scaled proportionally into a button's room, in the screen's pixels; `size` in points.
QIcon fitted(const QImage &image, QSize room, qreal dpr, QSize *size)
{
    // The pixmap holds screen pixels while the icon size is in points: at a ratio of 2, a pixmap
    // of 160 by 48 pixels reports 80 by 24.
    const QPixmap shown = WidgetImages::fittedPixmap(image, room, Qt::KeepAspectRatio, dpr);
    *size = shown.deviceIndependentSize().toSize();
    return QIcon(shown);
}

} // namespace

QList<QlBookNote *> DigestTableView::ancestorChain(QlBookNote *note) const
{
    QList<QlBookNote *> chain;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!note || !tool)
        return chain;
    auto parentOf = [&](QlBookNote *n) -> QlBookNote * {
        // The parent within the note's own topic comes first; the group note is asked only when
        // there is none.
        QlBookNote *p = tool->getParentNoteTopicid(n->noteid(), n->topicid());
        if (!p && !n->groupnoteid().isEmpty())
            p = tool->getNoteFromId(n->groupnoteid());
        return p;
    };
    // Stops a loop in the parent links. The start note counts as visited, so A under B under A
    // gives just B.
    QSet<QString> visited{note->noteid()};
    for (QlBookNote *p = parentOf(note); p && !visited.contains(p->noteid()); p = parentOf(p)) {
        visited.insert(p->noteid());
        // The walk goes upwards, so prepending leaves the outermost ancestor first, in the order
        // the breadcrumbs are read.
        chain.prepend(p);
    }
    return chain;
}

DigestTableView::FocusBar DigestTableView::focusBar() const
{
    FocusBar bar;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (currTopic.isEmpty() || !tool)
        return bar;
    const QString focusId = m_host->topicFocusNoteId();
    QlBookNote *f = focusId.isEmpty() ? nullptr : tool->getNoteFromId(focusId);
    if (f) {
        QlBookNote *shown = f;
        QString q = partTitle(f);
        bar.titleImage = partImage(f, *tool);
        // A focus note with neither text nor picture in its question part borrows its group
        // note's. That note may not be found; partTitle and partImage accept null.
        if (q.isEmpty() && bar.titleImage.isNull() && !f->groupnoteid().isEmpty()) {
            shown = tool->getNoteFromId(f->groupnoteid());
            q = partTitle(shown);
            bar.titleImage = partImage(shown, *tool);
        }
        bar.shown = true;
        // A picture takes the place of the title, so only the prefix remains as text.
        bar.title = (f->draft() ? tr("Idea Box: ") : tr("Focus: ")) + (bar.titleImage.isNull() ? q : QString());
        const QList<QlBookNote *> chain = ancestorChain(f);
        // Shows at most nine ancestors, counted from the outermost: of a chain of 12, the three
        // nearest the focus are left out. Counting from the front keeps button i + 1 in step with
        // chain.at(i), on which focusAncestorClick relies.
        for (int i = 0; i < chain.size() && i + 1 < 10; ++i) {
            // The three lists grow together and share an index. Where an ancestor has a picture,
            // its text is left empty.
            bar.ancestorIds << chain.at(i)->noteid();
            bar.ancestorImages << partImage(chain.at(i), *tool);
            bar.ancestors << (bar.ancestorImages.last().isNull() ? partTitle(chain.at(i)) : QString());
        }
    } else if (focusId.startsWith(QLatin1String("SEARCH:"))) {
        bar.shown = true;
        // The prefix is 7 characters long, so "SEARCH:heat" shows "heat".
        bar.title = tr("Focus: ") + focusId.mid(7);
    }
    return bar;
}

QWidget *DigestTableView::makeFocusBar()
{
    const FocusBar model = focusBar();
    // Created without a parent, so it belongs to the caller until it is placed in another widget.
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("focusContainer"));
    container->setAccessibleName(tr("Focus"));
    container->setAutoFillBackground(true);
    QPalette pal = container->palette();
    QColor page = AppDelegate::themeColor(QlTheme::Role::BookPage);
    page.setAlphaF(0.8);
    pal.setColor(QPalette::Window, page);
    container->setPalette(pal);
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *crumbs = new QHBoxLayout;
    crumbs->setContentsMargins(0, 0, 0, 0);
    crumbs->setSpacing(0);
    // The bar's buttons in the tint, the pressed mix and the pointer's tint, as the list's other
    // buttons; a disabled breadcrumb in the text colour.
    const QString themeName = AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->currentTheme() : QString();
    auto role = [&themeName](QlTheme::Role r) { return QlTheme::color(r, themeName); };
    const QString tint = role(QlTheme::Role::Tint).name(QColor::HexArgb);
    const QString hover = role(QlTheme::Role::TintForSelected).name(QColor::HexArgb);
    const QString pressed = QlTheme::blend(role(QlTheme::Role::TintForSelected),
                                           role(QlTheme::Role::HighlightBlend), 0.5)
                                .name(QColor::HexArgb);
    const QString text = role(QlTheme::Role::Text).name(QColor::HexArgb);
    auto look = [&](const QString &padding) {
        // The order of the rules matters, because the later of two equal ones wins: a pressed
        // button is usually hovered too, so pressed has to follow hover.
        return QStringLiteral("QPushButton { text-align: left; padding: %1; border: none; color: %2; }"
                              "QPushButton:hover { color: %3; } QPushButton:pressed { color: %4; }"
                              "QPushButton:disabled { color: %5; }")
            .arg(padding, tint, hover, pressed, text);
    };
    // Adds one button and the ">" after it to the row, so the last sign leads on to the focus
    // title below. Tag 0 is the notebook; ancestors count from 1.
    auto crumb = [&](const QString &title, int tag, const QImage &image) {
        auto *b = new QPushButton(container);
        b->setFlat(true);
        b->setAccessibleName(title.isEmpty() ? tr("Ancestor %1").arg(tag) : title);
        b->setProperty("tag", tag);
        QFont f = b->font();
        f.setPointSizeF(tag == 0 ? 14 : 12);
        b->setFont(f);
        if (!image.isNull()) {
            // A picture part stands in for the title, at the breadcrumb's size.
            QSize size;
            b->setIcon(fitted(image, QSize(80, 24), b->devicePixelRatioF(), &size));
            b->setIconSize(size);
        } else {
            // One line, cut at the end: a long ancestor does not push the others away.
            const QString shown = title.isEmpty() ? QStringLiteral("…") : title;
            // The text is cut to 200 for the notebook and 150 for an ancestor, and the tooltip
            // keeps it whole.
            b->setText(QFontMetrics(f).elidedText(shown, Qt::ElideRight, tag == 0 ? 200 : 150));
            b->setToolTip(shown);
        }
        b->setFixedHeight(30);
        b->setStyleSheet(look(QStringLiteral("0px 6px 0px 15px")));
        // The tag is captured by value because the click comes after this function has returned.
        connect(b, &QPushButton::clicked, this, [this, tag] { focusAncestorClick(tag); });
        crumbs->addWidget(b);
        auto *sep = new QLabel(QStringLiteral(">"), container);
        sep->setProperty("tag", 1941);
        QFont sf = sep->font();
        sf.setPointSizeF(14);
        sep->setFont(sf);
        sep->setStyleSheet(QStringLiteral("color: %1;").arg(text));
        crumbs->addWidget(sep);
    };
    QlTopic *notebook = topicRecord();
    const QString whole = notebook ? notebook->title().trimmed() : QString();
    // A click on tag 0 gives focusAncestorClick no target, which clears the focus.
    crumb(whole.isEmpty() ? tr("Untitled notebook") : whole, 0, QImage());
    for (int i = 0; i < model.ancestors.size(); ++i)
        crumb(model.ancestors.at(i), i + 1, model.ancestorImages.value(i));
    crumbs->addStretch();
    column->addLayout(crumbs);
    auto *focus = new QPushButton(model.title, container);
    focus->setObjectName(QStringLiteral("focusButton"));
    focus->setFlat(true);
    focus->setAccessibleName(model.title);
    QFont f = focus->font();
    f.setPointSizeF(18);
    focus->setFont(f);
    focus->setFixedHeight(30);
    // Replaces the full title given to the constructor with a cut one; the accessible name keeps
    // the full text.
    focus->setText(QFontMetrics(f).elidedText(model.title, Qt::ElideRight, 560));
    if (!model.titleImage.isNull()) {
        QSize size;
        focus->setIcon(fitted(model.titleImage, QSize(560, 26), focus->devicePixelRatioF(), &size));
        focus->setIconSize(size);
    }
    focus->setStyleSheet(look(QStringLiteral("0px 15px 0px 15px")));
    connect(focus, &QPushButton::clicked, this, [this, focus] { focusClick(focus); });
    column->addWidget(focus);
    return container;
}

void DigestTableView::moveFocusTo(QlBookNote *target, QlBookNote *former)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    // Opens the new focus note so its children show; a draft is closed instead. A null target
    // means the whole notebook.
    if (target)
        target->_setMindClose(target->draft());
    // The host must hold the new focus before the refresh goes out, as focusBar reads it from
    // there.
    m_host->setTopicFocusNoteId(target ? target->noteid() : QString());
    postFocus(QStringLiteral("RefreshAfterDBChange"), nullptr,
              {{QStringLiteral("topicid"), currTopic}, {QStringLiteral("norefreshhighlights"), true}});
    if (former) {
        // The ids are kept, not the pointer, since the note may be gone 200 ms later. It is looked
        // up again then, and a missing note ends the call quietly.
        const QString id = former->noteid();
        const QString topicid = former->topicid();
        DelayedCall::perform(this, QStringLiteral("focusFormerNote"), 200, [this, id, topicid] {
            const std::shared_ptr<QlModelTool> t = modelTool();
            QlBookNote *n = t ? t->getNoteFromId(id) : nullptr;
            if (!n)
                return;
            postFocus(QStringLiteral("FocusNoteInDigestView"), this,
                      {{QStringLiteral("note"), QVariant::fromValue(n->objectId())}});
            postFocus(QStringLiteral("ActiveDigestNote"), this,
                      {{QStringLiteral("noteid"), id}, {QStringLiteral("topicid"), topicid}});
        });
    }
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("OutlineFocusMove"), {});
    postFocus(QStringLiteral("SetFocusShortcut"), this);
}

void DigestTableView::focusParent()
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    const QString focusId = m_host->topicFocusNoteId();
    QlBookNote *f = tool && !focusId.isEmpty() ? tool->getNoteFromId(focusId) : nullptr;
    // With no focus note, a search focus included, both arguments are null and the focus goes back
    // to the whole notebook.
    moveFocusTo(f ? f->parentNote() : nullptr, f);
}

void DigestTableView::focusAncestorClick(int tag)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    const QString focusId = m_host->topicFocusNoteId();
    QlBookNote *f = tool && !focusId.isEmpty() ? tool->getNoteFromId(focusId) : nullptr;
    // With neither a focus note nor a search there is no focus to leave.
    if (!f && !focusId.startsWith(QLatin1String("SEARCH:")))
        return;
    QlBookNote *target = nullptr;
    // Tag 2 means chain.at(1). Tag 0, a search focus and a tag past the end of the chain leave the
    // target null, so the whole notebook is shown.
    if (f && tag >= 1) {
        const QList<QlBookNote *> chain = ancestorChain(f);
        target = tag - 1 < chain.size() ? chain.at(tag - 1) : nullptr;
    }
    moveFocusTo(target, f);
}

void DigestTableView::focusClick(QWidget *sender)
{
    const QString focusId = m_host->topicFocusNoteId();
    // Siblings exist for a focus note, not for a search or the whole notebook. The clicked button
    // goes along as the sender.
    if (!focusId.isEmpty() && !focusId.startsWith(QLatin1String("SEARCH:")))
        postFocus(QStringLiteral("FocusSiblingList"), this,
                  {{QStringLiteral("sender"), QVariant::fromValue<QObject *>(sender)}});
}

bool DigestTableView::focusSearchMode() const
{
    return !m_innerFocusSearchText.isEmpty() || !focusSearchText.isEmpty();
}

// ----- Snippet switch -----

void DigestTableView::switchSnippet()
{
    // The switch runs as a pinch at the middle of the viewport, so it uses the same scaling code
    // as the gesture.
    beginPinch(QPoint(viewport()->width() / 2, viewport()->height() / 2));
    updateForPinchScale(1);
    // Above 1 the rows shrink, otherwise they grow. From 0.5 the steps reach about 0.72, 1.04 and
    // 1.5; from 1.5 they go back through the same values.
    const float d = m_foldScale > 1 ? 0.69336128f : 1.4422495f;
    animateForSwitchSnippet(1.0f, d);
}

void DigestTableView::animateForSwitchSnippet(float scale, float dScale)
{
    DelayedCall::perform(this, QStringLiteral("animateForSwitchSnippet"), 50, [this, scale, dScale] {
        // s is the whole scale since the pinch began, not one step's, so it is multiplied by the
        // starting fold scale.
        const float s = scale * dScale;
        const double reached = m_pinchInitFoldScale * double(s);
        if (reached > 0.5 && reached < 1.5) {
            updateForPinchScale(s);
            animateForSwitchSnippet(s, dScale);
            return;
        }
        // Set to the exact end, because the product may land beside it; keyRule tests for 0.5 or
        // less to show snippet mode as on. The pinch stays open until this last step.
        m_foldScale = reached >= 1.5 ? 1.5 : 0.5;
        endPinch();
    });
}
