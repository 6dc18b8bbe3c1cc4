// SPDX-License-Identifier: AGPL-3.0-or-later
// The annotation long press (also a secondary click or a force click): picks the text box or
// image box under the pointer for moving, or acts like a tap there and keeps the popup menu
// open while the press lasts. In the box tools the press goes to their tap handlers.
#include "reader/BookViewController.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderServices.h"

#include <model/QlBookNote.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <widgets/PopupActionMenu.h>

#include <QDateTime>

void BookViewController::handleAnnoLongPressGesture(GestureRecognizer *r)
{
    if (!r || !m_pagingScrollView)
        return;
    using State = GestureRecognizer::State;
    auto *fake = qobject_cast<FakeLongPressGesture *>(r);
    const State state = fake ? fake->effectiveState() : r->state();
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    // The box tools take the press as their tap.
    if (pane && pane->textboxMode() && m_highlightMode >= 4) {
        if (state == State::Began)
            handleTapTextBox(r);
        return;
    }
    if (pane && pane->imageboxMode() && m_highlightMode >= 4) {
        if (state == State::Began)
            handleTapImageBox(r);
        return;
    }
    if (state == State::Ended) {
        if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
            menu->setLockDate(QDateTime::currentDateTimeUtc().addMSecs(200));
        return;
    }
    if (state != State::Began)
        return;
    const QPointF point = contentPoint(gestureLocation(r, m_pagingScrollView));
    if (PDFPageView *P = pageViewUnder(point))
        P->endMagnify();
    if (pickBoxAtContentPoint(point))
        return;
    handleDTapGesture(r);
    // Outside clicks leave the menu alone while the press is held; its end shortens the lock.
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->setLockDate(QDateTime::currentDateTimeUtc().addSecs(100));
}

bool BookViewController::pickBoxAtContentPoint(QPointF point)
{
    PDFPageView *P = pageViewUnder(point);
    if (!P)
        return false;
    const QPointF at = pagePointOf(P, point);
    auto pick = [&](const QVariantList &boxes, const QString &key, bool image) {
        for (qsizetype i = boxes.size() - 1; i >= 0; --i) {
            const QVariantMap e = boxes.at(i).toMap();
            if (!P->cvtRectToView(e.value(key).toRectF()).contains(at))
                continue;
            auto *note = e.value(QStringLiteral("note")).value<QlBookNote *>();
            EditingTextBox box;
            box.noteid = note ? note->noteid() : QString();
            box.subIndex = e.value(QStringLiteral("subIndex")).toInt();
            QVariantMap record = e;
            record.remove(QStringLiteral("note"));
            record.remove(QStringLiteral("subIndex"));
            box.record = record;
            box.pageView = P;
            if (image) {
                replaceEditingBox(m_editingImageBox, box);
                P->refreshPaintViews();
                moveImageBox();
            } else {
                replaceEditingBox(m_editingTextBox, box);
                P->refreshUserLayer();
                moveTextBox();
            }
            return true;
        }
        return false;
    };
    // Text boxes before image boxes; of overlapping boxes the later one.
    return pick(P->textBoxList(), QStringLiteral("rect"), false)
           || pick(P->imageBoxList(), QStringLiteral("pdf_rect"), true);
}
