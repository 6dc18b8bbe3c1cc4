// SPDX-License-Identifier: AGPL-3.0-or-later
// The document pane while its reader writes the annotated PDF: one document view on the fixed
// canvas, bars hidden, the side-notes column shown or not as the export says. Nothing of it is
// stored (the column's mode is not written to the interface status), so an export that never
// ends leaves the pane's saved state as it was.
#include "QlUIDetailViewController.h"

#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIToolBar.h>
#include <reader/BookViewController.h>
#include <platform/ui/Button.h>

#include <QPointer>

QWidget *QlUIDetailViewController::exportCanvas() const
{
    return m_exportLook ? m_root.data() : nullptr;
}

double QlUIDetailViewController::exportNotesWidth() const
{
    return m_exportLook && m_notemode ? sideNotesWidth() : 0;
}

int QlUIDetailViewController::exportNotesShown() const
{
    if (!m_notemode || !m_noteLine || !m_noteLine->view() || m_noteLine->view()->isHidden())
        return -1;
    return m_noteLine->hasVisibleNotes() ? 1 : 0;
}

bool QlUIDetailViewController::syncmode() const
{
    return m_active && m_active->syncmode();
}

std::function<void()> QlUIDetailViewController::enterExportLook(const QSizeF &size, bool margin)
{
    if (!m_root || m_exportLook)
        return {};
    setMultiViewCount(1);
    struct Back
    {
        QRect geometry;
        bool navigationHidden, toolHidden, shadowHidden, marginBtnHidden;
        int notemode;
    };
    const Back back{m_root->geometry(), m_navigationBar->isHidden(), m_toolBar->isHidden(),
                    m_marginShadow->isHidden(), m_marginBtn->isHidden(), m_notemode};
    m_exportLook = true;
    m_navigationBar->hide();
    m_toolBar->hide();
    m_marginShadow->hide();
    m_marginBtn->hide();
    m_root->setGeometry(QRect(m_root->pos(), size.toSize()));
    m_notemode = margin ? 1 : 0;
    m_noteLine->setSwitchOpen(margin);
    viewWillLayoutSubviews();
    QPointer<QlUIDetailViewController> self(this);
    return [self, back] {
        if (!self || !self->m_root)
            return;
        self->m_exportLook = false;
        self->m_navigationBar->setHidden(back.navigationHidden);
        self->m_toolBar->setHidden(back.toolHidden);
        self->m_marginShadow->setHidden(back.shadowHidden);
        self->m_marginBtn->setHidden(back.marginBtnHidden);
        self->m_notemode = back.notemode;
        self->m_noteLine->setSwitchOpen(back.notemode != 0);
        self->m_root->setGeometry(back.geometry);
        self->viewWillLayoutSubviews();
    };
}
