// SPDX-License-Identifier: AGPL-3.0-or-later
// Document links dragged onto the pane: in organise mode a document tab dropped on a half of a
// single view, or on one of two or three views, opens that document there.
#include "QlUIDetailViewController.h"

#include "QlUIZizidozevuController.h"

#include <app/HostDragDrop.h>
#include <app/QlTheme.h>
#include <app/AppDelegate.h>
#include <reader/BookViewController.h>
#include <reader/ReaderVideo.h>

#include <QRegularExpression>

namespace {

// Handles document links dragged over the pane, from hover feedback to opening the document.
// checkDragging shows a tinted zone over the place a drop would go to and stores that place's view
// index in the zone's tag; performDragOperation reads the tag back and posts the request to switch
// documents. exitDragging removes the zone. The zone in m_dropFrameView is thus the only state
// carried from hover to drop, and without it a drop opens nothing. Drags that are not links, or
// that come outside study mode 2, are offered to the side-notes column and the document views
// instead.
const QString kBookLinkType = QStringLiteral("com.ambrex.quillon.bookLink");
const QString kBookLinkPrefix = QStringLiteral("corvanelle3app://book/");

class DropZone final : public QWidget
{
public:
    explicit DropZone(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("dropFrameView"));
        // The zone lies over the document views, so mouse events must pass through to them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAutoFillBackground(true);
        QColor tint = Qt::blue;
        if (AppDelegate *app = AppDelegate::sharedInstance())
            tint = app->color(QlTheme::Role::TintForSelected);
        // Applied after the colour is chosen, so the theme tint and the blue fallback both let the
        // page show through.
        tint.setAlphaF(0.5);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, tint);
        setPalette(pal);
    }
    // Index of the view a drop goes to; -1 means none has been set.
    int tag = -1;
};

bool hasBookLink(const QVariantMap &info)
{
    return anyItemHasMime(draggingItems(info, false), pasteboardMime(kBookLinkType));
}

} // namespace

// Gives the bare identity, or an empty string for anything else. The prefix followed by 32 or 64
// lowercase hex digits passes; 40 digits, uppercase letters or a further path do not.
QString QlUIDetailViewController::bookLinkIdentity(const QVariant &value)
{
    // Dropped text may come from any program: only our own link form with a plain document
    // identity opens anything.
    const QString text = value.typeId() == QMetaType::QByteArray
                             ? QString::fromUtf8(value.toByteArray())
                             : value.toString();
    // Anchored whole: "$" alone would let a trailing line break through.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}|[0-9a-f]{64}")));
    if (!text.startsWith(kBookLinkPrefix))
        return {};
    const QString md5 = text.mid(kBookLinkPrefix.size());
    return form.match(md5).hasMatch() ? md5 : QString();
}

QWidget *QlUIDetailViewController::dropFrameView() const
{
    return m_dropFrameView;
}

int QlUIDetailViewController::dropFrameTag() const
{
    auto *zone = static_cast<DropZone *>(m_dropFrameView.data());
    return zone ? zone->tag : -1;
}

// One zone is reused for the whole drag and just moved. The frame is in m_root coordinates, since
// m_root is its parent, and raising it keeps it above views added or raised since.
void QlUIDetailViewController::placeDropZone(int tag, const QRect &frame)
{
    if (!m_dropFrameView)
        m_dropFrameView = new DropZone(m_root);
    auto *zone = static_cast<DropZone *>(m_dropFrameView.data());
    zone->tag = tag;
    zone->setGeometry(frame);
    zone->show();
    zone->raise();
}

// The result is the target that will take the drop, or null when nobody here wants it.
QlDropTarget *QlUIDetailViewController::checkDragging(const QVariantMap &info)
{
    const int studyMode = m_board ? m_board->studyMode() : 0;
    if (!hasBookLink(info) || studyMode != 2) {
        // Anything else passes through to the side-notes column and the document views.
        if (QlDropTarget *column = sideNotesDropTarget()) {
            if (QlDropTarget *target = column->checkDragging(info))
                return target;
        }
        for (BookViewController *view : bookViewControllers()) {
            // A video's clip notes take drops on its timeline.
            if (ReaderVideoView *video = view->videoBookView()) {
                // The timeline is asked before the view that contains it, and the first target to
                // answer wins.
                if (QlDropTarget *timeline = video->dropTarget())
                    if (QlDropTarget *answer = timeline->checkDragging(info))
                        return answer;
            }
            if (auto *target = dynamic_cast<QlDropTarget *>(view)) {
                if (QlDropTarget *answer = target->checkDragging(info))
                    return answer;
            }
        }
        return nullptr;
    }
    if (!m_root)
        return nullptr;
    const QPoint location = info.value(QStringLiteral("draggingLocation")).toPointF().toPoint();
    QWidget *host = m_root->window();
    if (m_views.size() < 2) {
        const QPoint p = host ? m_root->mapFrom(host, location) : location;
        const QRect r = m_root->rect();
        if (r.contains(p)) {
            // The second half takes the odd pixel, so the halves meet without a gap: a width of
            // 801 splits into 400 and 401. Tag 1 is the right or lower half, which has no view
            // until the drop creates one.
            const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
            if (m_horizonalSplit) {
                if (p.x() > x + w / 2.0)
                    placeDropZone(1, QRect(x + w / 2, y, w - w / 2, h));
                else
                    placeDropZone(0, QRect(x, y, w / 2, h));
            } else {
                if (p.y() > y + h / 2.0)
                    placeDropZone(1, QRect(x, y + h / 2, w, h - h / 2));
                else
                    placeDropZone(0, QRect(x, y, w, h / 2));
            }
            return this;
        }
    } else {
        const QList<BookViewController *> views = bookViewControllers();
        // The index becomes the tag, and performDragOperation looks it up in m_views, so both
        // lists must keep the same order.
        for (int i = 0; i < views.size(); ++i) {
            QWidget *v = views.at(i)->view();
            if (!v)
                continue;
            const QPoint p = host ? v->mapFrom(host, location) : location;
            if (!v->rect().contains(p))
                continue;
            QWidget *shadow = shadowViewOf(views.at(i));
            QRect frame = shadow ? shadow->geometry() : v->geometry();
            // geometry() is relative to the widget's own parent. When that is not m_root, the
            // corner is mapped so that the zone lands on the shadow view.
            if (shadow && shadow->parentWidget() && shadow->parentWidget() != m_root.data())
                frame.moveTopLeft(shadow->parentWidget()->mapTo(m_root, frame.topLeft()));
            placeDropZone(i, frame);
            return this;
        }
    }
    // The pointer is over no view, so a zone left from the previous move must not stay and accept
    // the drop.
    exitDragging(info);
    return nullptr;
}

void QlUIDetailViewController::exitDragging(const QVariantMap &)
{
    // The member is not reset here: placeDropZone and dropFrameTag count on it reading null once
    // the widget is gone.
    if (m_dropFrameView)
        delete m_dropFrameView.data();
}

bool QlUIDetailViewController::performDragOperation(const QVariantMap &info)
{
    if (m_dropFrameView && m_dropFrameView->window()) {
        // The split comes before the tag is checked. With a single view, a drop on the second half
        // has tag 1, which is within m_views only after a second view exists.
        if (m_views.size() == 1)
            twoView();
        const int tag = dropFrameTag();
        const int studyMode = m_board ? m_board->studyMode() : 0;
        if (tag >= 0 && tag < m_views.size() && hasBookLink(info) && studyMode == 2) {
            BookViewController *target = m_views.at(tag).view;
            post(QStringLiteral("ActiveBookViewController"),
                 {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(target)}});
            // The request posted below names no view, so the target is made the active one first.
            if (m_active != target)
                activateBookViewController(target);
            const QString mime = pasteboardMime(kBookLinkType);
            for (const QVariantMap &item : draggingItems(info)) {
                if (!item.contains(mime))
                    continue;
                const QString md5 = bookLinkIdentity(item.value(mime));
                if (!md5.isEmpty()) {
                    post(QStringLiteral("ChangeCurrentTopic"),
                         {{QStringLiteral("topicid"), m_board ? m_board->currTopic() : QString()},
                          {QStringLiteral("bookmd5"), md5},
                          {QStringLiteral("switchinview"), true}});
                }
                // Only the first item carrying a link counts, even if its identity was rejected;
                // further links in the same drag are ignored.
                break;
            }
        }
    }
    exitDragging(info);
    return true;
}
