// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/QlPanes.h>

#include <QStringList>
#include <QVariantList>

#include <functional>

class QlUIRootViewController;

// The tag tree the root shows in its popover, for choosing the library's tag or for filing
// documents and notebooks under tags. By default the library's tag pane (TagPaneChooser); a
// maker may stand in for it (tests).
class QlTagChooser : public QlUIViewController
{
    Q_OBJECT
public:
    using QlUIViewController::QlUIViewController;
    virtual void setTagsSelecting(bool on) = 0;
    virtual bool tagsSelecting() const = 0;
    // The items being filed: {"kind": "book"|"topic", "id": identity or notebook id}.
    virtual void setSelectedBooks(const QVariantList &items) = 0;
    virtual QVariantList selectedBooks() const = 0;
    // Rebuilds the rows of the current tab's tags.
    virtual void loadTags() = 0;
    // Marks the current tag, or in selection mode the tags of the selected items.
    virtual void refreshSelection() = 0;
    // The rows (tag ids); empty when no tags exist.
    virtual QStringList infoLst() const = 0;
    // The height of what stands above the rows in the view (its title bar).
    virtual int barHeight() const { return 0; }
    // Shows the tags themselves where the pane would show the folder tree, so a tag can be
    // added.
    virtual void showTags() {}

    using Maker = std::function<QlTagChooser *(QlUIRootViewController *root)>;
    static Maker &maker();
    static QlTagChooser *make(QlUIRootViewController *root);
};
