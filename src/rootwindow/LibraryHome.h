// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/QlPanes.h>

#include <QStringList>
#include <QVariantList>

#include <functional>

class QlUIRootViewController;

// What the root controller asks of the library home of its window. The library home's own
// library installs its maker at start-up; until then a plain list of the documents and
// notebooks stands in (LibraryListHome).
class QlLibraryHome : public QlUIViewController
{
    Q_OBJECT
public:
    using QlUIViewController::QlUIViewController;

    // Rebuilds the home for the current tab and tag; ends a wait display when done.
    virtual void refreshHome() = 0;
    // Closes the home's search when it is open.
    virtual void closeSearch() {}
    // The tab shown: 1 documents, 2 notebooks, 3 card decks.
    virtual int currentHomeIndex() const { return 1; }
    // The home's own key commands.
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
    // The pages the root opens for its commands ("OpenTrash", "OpenHistory", "OpenExtensions",
    // "OpenLostNotes"); a home that lacks a page refuses its command.
    virtual bool offersPage(const QString &command) const
    {
        Q_UNUSED(command)
        return false;
    }
    virtual void openPage(const QString &command) { Q_UNUSED(command) }
    // The tags button of the home (nullptr: none).
    virtual QWidget *tagsButton() const { return nullptr; }
    virtual void refreshTagButton(const QString &title) { Q_UNUSED(title) }
    // Whether the library has a user guide to open, and opening it (false: none opened).
    virtual bool hasUserGuide() const { return false; }
    virtual bool goUserGuide() { return false; }

    using Maker = std::function<QlLibraryHome *(QlUIRootViewController *root)>;
    // Empty: the stand-in.
    static Maker &maker();
    static QlLibraryHome *make(QlUIRootViewController *root);
};

// The tag tree the root shows in its popover, for choosing the library's tag or for filing
// documents and notebooks under tags. Its library installs a maker; until then a plain list of
// the tags stands in (TagListChooser).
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

    using Maker = std::function<QlTagChooser *(QlUIRootViewController *root)>;
    static Maker &maker();
    static QlTagChooser *make(QlUIRootViewController *root);
};
