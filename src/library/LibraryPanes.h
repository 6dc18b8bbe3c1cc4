// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the library home asks of the pane it shows, whichever library made it.

#include <QString>

class QWidget;

class LibraryPane
{
public:
    virtual ~LibraryPane() = default;
    virtual QString paneSearchText() const = 0;
    // The home's search field hands its text over.
    virtual void paneSearch(const QString &text) = 0;
    virtual bool paneEditing() const = 0;
    virtual void paneEdit() = 0;
    virtual QWidget *paneTagButton() const = 0;
};
