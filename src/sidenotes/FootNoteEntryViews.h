// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The footnote views as the column's entries: the controller makes one FootNoteView per
// note or link with the measuring pass, builds and drops its content as its card comes into
// or leaves the visible band, and places it in its row. Entries inside a column answer the
// column's review mode, badge lock and reader through the window's controller.
// Main thread only.

#include "sidenotes/NoteLineViewController.h"

class FootNoteEntryViews final : public NoteLineEntryViews
{
public:
    QWidget *make(const NoteLineEntry &entry, double width, QWidget *parent) override;
    double originHeight(QWidget *view) const override;
    bool loadingOver(QWidget *view) const override;
    bool hasResource(QWidget *view) const override;
    void fillResource(QWidget *view) override;
    void clearResource(QWidget *view) override;
    void place(QWidget *view, const NoteLineEntry &entry, const QRectF &strip,
               bool badgesOpen) override;
    QRectF cardRect(QWidget *view) const override;

    // The column of a pane is as wide as the window's column less its 24-point handle.
    static constexpr double kHandleWidth = 24;
};

// Registers the footnote views with the column controller (they are also its default).
// Called once at start-up.
void installFootNoteViews();
