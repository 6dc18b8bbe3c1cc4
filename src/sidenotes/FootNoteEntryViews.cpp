// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FootNoteEntryViews.h"

#include "FootNoteHost.h"
#include "FootNoteView.h"

#include <cmath>

namespace {

// Lets the column controller drive footnote views through plain widget pointers. Each call that
// takes a view casts it back here, and a widget of another type gets a neutral answer or is left
// alone. make() creates the view, and place() later passes it the row frame and the entry's state.
FootNoteView *footNoteOf(QWidget *view)
{
    return qobject_cast<FootNoteView *>(view);
}

} // namespace

QWidget *FootNoteEntryViews::make(const NoteLineEntry &entry, double width, QWidget *parent)
{
    // The height of 1 is provisional: place() hands over the real frame.
    const QRectF strip(0, 0, width, 1);
    const double panel = width + kHandleWidth;
    if (entry.isLink())
        return entry.link.isEmpty() ? nullptr : new FootNoteView(entry.link, strip, parent, panel);
    // An entry without its note or link yields nullptr, so callers must expect no view.
    return entry.note ? new FootNoteView(entry.note, strip, parent, panel) : nullptr;
}

double FootNoteEntryViews::originHeight(QWidget *view) const
{
    FootNoteView *v = footNoteOf(view);
    return v ? v->originHeight() : 0;
}

bool FootNoteEntryViews::loadingOver(QWidget *view) const
{
    FootNoteView *v = footNoteOf(view);
    return !v || v->loadingOver();
}

bool FootNoteEntryViews::hasResource(QWidget *view) const
{
    FootNoteView *v = footNoteOf(view);
    return v && v->hasResource();
}

void FootNoteEntryViews::fillResource(QWidget *view)
{
    if (FootNoteView *v = footNoteOf(view))
        v->fillResource();
}

void FootNoteEntryViews::clearResource(QWidget *view)
{
    if (FootNoteView *v = footNoteOf(view))
        v->clearResource();
}

void FootNoteEntryViews::place(QWidget *view, const NoteLineEntry &entry, const QRectF &strip,
                               bool badgesOpen)
{
    FootNoteView *v = footNoteOf(view);
    if (!v)
        return;
    v->setEntryFrame(strip);
    v->setXoff(std::floor(entry.xoff));
    // A link is never focused, whatever its entry says.
    v->setFocus(!entry.isLink() && entry.focus);
    v->setNumber(entry.number);
    // Badges are only closed here; true leaves them as they are.
    if (!badgesOpen)
        v->closeFootBadge();
    v->setFrameYOff(entry.yoff);
}

QRectF FootNoteEntryViews::cardRect(QWidget *view) const
{
    FootNoteView *v = footNoteOf(view);
    return v ? v->entryToWidget(v->cardFrame()) : QRectF();
}

void installFootNoteViews()
{
    NoteLineViewController::setEntryViews(std::make_shared<FootNoteEntryViews>());
}
