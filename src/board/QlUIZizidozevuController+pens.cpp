// SPDX-License-Identifier: AGPL-3.0-or-later
// The pen and brush entries with their draw-bar buttons, as the pen commands change them.
#include "QlUIZizidozevuController.h"

#include <platform/ui/Button.h>

void QlUIZizidozevuController::insertPenEntry(bool brush, int at, const QVariantMap &entry)
{
    QList<Button *> &buttons = brush ? m_brushBtnList : m_penBtnList;
    QVariantList &infos = brush ? m_brushInfoList : m_penInfoList;
    at = std::clamp(at, 0, int(infos.size()));
    // A new button is made at the end like the others, then moved to its entry's place.
    const QRect frame = buttons.isEmpty() ? QRect() : buttons.last()->geometry();
    Button *button = addPenButton(brush);
    buttons.removeLast();
    if (!frame.isNull())
        button->setGeometry(frame);
    buttons.insert(std::min(at, int(buttons.size())), button);
    infos.insert(at, entry);
    button->show();
}

void QlUIZizidozevuController::setPenEntry(bool brush, int at, const QVariantMap &entry)
{
    QVariantList &infos = brush ? m_brushInfoList : m_penInfoList;
    if (at >= 0 && at < infos.size())
        infos[at] = entry;
}

void QlUIZizidozevuController::setPenInfoList(bool brush, const QVariantList &entries)
{
    if (entries.isEmpty())
        return;
    QList<Button *> &buttons = brush ? m_brushBtnList : m_penBtnList;
    while (buttons.size() > entries.size())
        removePenButton(brush, int(buttons.size()) - 1);
    while (buttons.size() < entries.size())
        addPenButton(brush);
    (brush ? m_brushInfoList : m_penInfoList) = entries;
    brush ? refreshBrushColor() : refreshPenColor();
}
