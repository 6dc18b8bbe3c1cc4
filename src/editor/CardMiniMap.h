// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The mini mind map a review card shows in the MindMap card mode. The mind-map library sits
// above the editor, so it registers a maker here; until one is registered the MindMap card mode
// is refused with a message. Main thread only.

#include <QString>

#include <functional>
#include <memory>

class QlBookNote;
class QWidget;

class CardMiniMap
{
public:
    virtual ~CardMiniMap() = default;
    // The map's view, owned by the map; the editor places it.
    virtual QWidget *view() = 0;
    virtual QlBookNote *note() const = 0;
    virtual void setNote(QlBookNote *note) = 0;
    // The view is about to be shown (the map lays itself out for its note).
    virtual void viewWillAppear() = 0;
    // The map's own keyboard commands, in the window's key routing (command string, modifier
    // word); none until the map claims them.
    virtual bool canProcessKeyDown(const QString &input, int flags, bool *checked)
    {
        Q_UNUSED(input)
        Q_UNUSED(flags)
        Q_UNUSED(checked)
        return false;
    }
    virtual void keyDown(const QString &input, int flags)
    {
        Q_UNUSED(input)
        Q_UNUSED(flags)
    }

    using Maker = std::function<std::unique_ptr<CardMiniMap>(QWidget *parent)>;
    static void setMaker(Maker maker);
    static bool available();
    // A new map in `parent`; null when no maker is registered.
    static std::unique_ptr<CardMiniMap> make(QWidget *parent);
};
