// SPDX-License-Identifier: AGPL-3.0-or-later
// A note's reference badge opens a floating menu of its connections (draft, references, places
// in documents, links) next to the tapped point; each row opens its target in the floating
// mind map, the draft map or the reader.
#include "ReferenceMenu.h"
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/store/Context.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QPointer>

namespace referencecmd {

using B = QlUIZizidozevuController;

// Where the floating menu was last shown, in the coordinates of the board view's parent.
struct Place
{
    // Written by openReference just before a menu is shown, in host coordinates, and read back
    // only while an earlier menu is still visible, so no second mapping is needed.
    QPointF pos;
};

// Falls back to the view itself when it has no parent. The result is null exactly when the board
// has no view, so openReference tests it before using either widget.
QWidget *hostView(B &b)
{
    QWidget *view = b.view();
    return view && view->parentWidget() ? view->parentWidget() : view;
}

// The note a post or a row names: a record, a store id, or a note identity.
QlBookNote *noteOf(const QVariantMap &info, QlModelTool &tool)
{
    // The exact type stored under "note" picks the branch. A record pointer is returned as it
    // stands, even a null one, without trying "noteid".
    const QVariant value = info.value(QStringLiteral("note"));
    if (value.metaType() == QMetaType::fromType<QlBookNote *>())
        return value.value<QlBookNote *>();
    // A store id is looked up in the tool's context, and the cast gives null when the id belongs
    // to a record of another class.
    if (value.metaType() == QMetaType::fromType<store::ObjectId>()) {
        store::Context *context = tool.managedObjectContext();
        return context ? dynamic_cast<QlBookNote *>(
                             context->existingObjectWithId(value.value<store::ObjectId>()))
                       : nullptr;
    }
    // Only a string counts as an identity here. With a missing or otherwise typed "note" and a
    // "noteid" of "A1", the lookup uses "A1"; with neither, the result is null.
    QString id = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (id.isEmpty())
        id = info.value(QStringLiteral("noteid")).toString();
    return id.isEmpty() ? nullptr : tool.getNoteFromId(id);
}

// The variant must hold exactly the pointer type that noteOf compares against, so build it here
// and not from a base class pointer.
QVariant noteValue(QlBookNote *note)
{
    return QVariant::fromValue(note);
}

void registerRowCommands(B &b)
{
    // The callbacks are handed to the menu registry, so they hold the board weakly and do nothing
    // once it is destroyed.
    QPointer<B> board(&b);
    // Each selector here must also have an entry in addReferenceMenuCommands: the callback sends a
    // chosen row back through the command table under the same name.
    for (const char *selector : {"openReferenceNote:", "openLinkNote:", "openDraft:", "openDigestNote:"}) {
        const QString name = QString::fromLatin1(selector);
        // The identity travels under "note" as a string, which takes noteOf through its identity
        // branch and finds the record at the time of the choice.
        QlMenuCommands::registerCommand(&b, name, [board, name](const QVariant &noteid) {
            if (board)
                board->studyCommands().performWithInfo(name, {{QStringLiteral("note"), noteid}});
        });
    }
}

// Resolves the note, gathers its connections, works out the position, then builds and presents the
// menu. Every early return comes before the old menu is dropped, so a request that yields nothing
// leaves it as it was.
void openReference(StudyCommands &c, const QVariantMap &info)
{
    B &b = c.board();
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    QWidget *host = hostView(b);
    QlBookNote *note = tool ? noteOf(info, *tool) : nullptr;
    if (!note || !host)
        return;
    // Runs before the gathering, so the connections reflect the note as this call leaves it.
    note->switchReference();
    const referencemenu::Connections connections = referencemenu::gather(note, *tool);
    // Connections::empty() knows nothing of the draft, so a note whose draft is its only entry
    // needs the second test to get a menu.
    if (connections.empty() && !note->draft())
        return;

    Place &place = c.state<Place>();
    QPointF pos = info.value(QStringLiteral("pos")).toPointF();
    // The posted point is in window coordinates while the popover is placed in the host's. The
    // view can't be null here, since a non-null host implies one.
    if (QWidget *window = b.view()->window())
        pos = host->mapFrom(window, pos);
    // A menu still on screen is replaced in its place.
    if (QWidget *shown = b.floatingPopoverContent(); shown && shown->isVisible())
        pos = place.pos;
    // Must follow the visibility test above, which reads the popover content that this call
    // replaces.
    b.setFloatPopover(nullptr, nullptr);

    // The push here and the pop at the end use the same condition, so they stay in balance. A
    // return added between them would break that.
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *window = b.window();
    if (app && window)
        app->pushActiveWindow(window);
    auto *menu = new QlUIMenuController;
    NoteSearchViewController *pane = b.fSearchViewController();
    // The label callback holds the pane weakly and gives an empty label when there is no pane.
    QPointer<NoteSearchViewController> notebook(pane);
    const referencemenu::Menu built = referencemenu::build(
        note, connections, *tool, &b, [notebook](QlBookNote *m) {
            return notebook ? notebook->pageNoStringForNote(m) : QString();
        });
    registerRowCommands(b);
    menu->setSections(built.sections);
    menu->setCommandTable(built.rows);
    // Both heights must agree with Menu::size(), which sets the popover's size: 3 rows in 2
    // sections need 3 * 60 + 2 * 24 = 228.
    menu->setRowHeight(60);
    menu->setSecHeight(24);
    auto *popover = new QlUIPopoverController(menu, 2, &b);
    // As a child of the popover the menu is deleted with it, so neither needs a separate cleanup.
    menu->setParent(popover);
    popover->setPassthroughViews({b.view()});
    if (QlWidgetHost *theme = QlWidgetHost::shared())
        popover->configureFlatPopoverWithBackgroundColor(theme->defaultBackgroundColor(), 9);
    popover->setPopoverContentSize(built.size());
    place.pos = pos;
    b.setFloatPopover(popover, menu->view());
    // The anchor is a 20 by 20 square around the point: a position of (105, 40) gives a rectangle
    // starting at (95, 30).
    popover->presentPopoverFromRect(QRect(int(pos.x()) - 10, int(pos.y()) - 10, 20, 20), host,
                                    PopoverArrow::Up | PopoverArrow::Down, true);
    if (app && window)
        app->popActiveWindow();
}

// The floating map at a note; from another notebook with that notebook shown whole.
void openInFloatMap(StudyCommands &c, const QVariantMap &info, bool reference)
{
    B &b = c.board();
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    QlBookNote *note = tool ? noteOf(info, *tool) : nullptr;
    // Comes before the null test, so the popover is dismissed even when the chosen note no longer
    // exists.
    b.dismissPopover();
    if (!note)
        return;
    QVariantMap out{{QStringLiteral("note"), noteValue(note)}};
    if (reference)
        out.insert(QStringLiteral("reference"), true);
    // A note of the open notebook needs no topic. For another one the topic is added only if its
    // record is found, while "showAllTopic" is set either way.
    if (note->topicid() != b.currTopic()) {
        if (QlTopic *topic = tool->getTopicFromId(note->topicid()))
            out.insert(QStringLiteral("topic"), QVariant::fromValue(topic));
        out.insert(QStringLiteral("showAllTopic"), true);
    }
    c.post(QStringLiteral("OpenFloatMindMap"), out);
}

// Unlike openInFloatMap, this sends the topic for a note of the open notebook as well, whenever
// its record is found.
void openDraft(StudyCommands &c, const QVariantMap &info)
{
    B &b = c.board();
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    QlBookNote *note = tool ? noteOf(info, *tool) : nullptr;
    b.dismissPopover();
    if (!note)
        return;
    QVariantMap out{{QStringLiteral("note"), noteValue(note)}};
    if (QlTopic *topic = tool->getTopicFromId(note->topicid()))
        out.insert(QStringLiteral("topic"), QVariant::fromValue(topic));
    // The draft map serves notes of the open notebook only; a note from elsewhere goes to the
    // floating map, with "noParentDraft" set.
    if (note->topicid() == b.currTopic()) {
        out.insert(QStringLiteral("draft"), true);
        c.post(QStringLiteral("OpenDraftMindMap"), out);
    } else {
        out.insert(QStringLiteral("showAllTopic"), true);
        out.insert(QStringLiteral("noParentDraft"), true);
        c.post(QStringLiteral("OpenFloatMindMap"), out);
    }
}

void openDigestNote(StudyCommands &c, const QVariantMap &info)
{
    B &b = c.board();
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    QlBookNote *note = tool ? noteOf(info, *tool) : nullptr;
    if (!note)
        return;
    // The notebook alone: the document comes in first.
    if (b.displayMode() == 0) {
        // The map's side decides which resize call makes room for the document.
        if (b.rightMapMode())
            b.resizeRight();
        else
            b.resizeLeft();
    }
    b.dismissPopover();
    // Holds identities and plain values, not the record pointer, because the request is used
    // later, when the record may be gone.
    const QVariantMap request{{QStringLiteral("noteid"), note->noteid()},
                              {QStringLiteral("topicid"), note->topicid()},
                              {QStringLiteral("noselect"), false},
                              {QStringLiteral("focus"), false},
                              {QStringLiteral("delay"), 0.2f},
                              {QStringLiteral("checkBook"), true}};
    QPointer<B> board(&b);
    // The delayed step goes back through the command table under the name with the colon, and that
    // entry makes the post. The board is held weakly because it may close in the meantime.
    DelayedCall::perform(&b, QStringLiteral("delayOpenBookDigest"), 100, [board, request] {
        if (board)
            board->studyCommands().performWithInfo(QStringLiteral("delayOpenBookDigest:"), request);
    });
}

} // namespace referencecmd

// The two note commands share openInFloatMap and differ only in the "reference" flag added to the
// post.
void addReferenceMenuCommands(StudyCommandTable &table)
{
    using namespace referencecmd;
    using Call = const StudyCommandCall &;
    table.add(QStringLiteral("openReference:"),
              [](StudyCommands &c, Call call) { openReference(c, call.info); });
    table.add(QStringLiteral("openReferenceNote:"),
              [](StudyCommands &c, Call call) { openInFloatMap(c, call.info, true); });
    table.add(QStringLiteral("openLinkNote:"),
              [](StudyCommands &c, Call call) { openInFloatMap(c, call.info, false); });
    table.add(QStringLiteral("openDraft:"),
              [](StudyCommands &c, Call call) { openDraft(c, call.info); });
    table.add(QStringLiteral("openDigestNote:"),
              [](StudyCommands &c, Call call) { openDigestNote(c, call.info); });
    table.add(QStringLiteral("delayOpenBookDigest:"), [](StudyCommands &c, Call call) {
        // The call's info is read-only, so the extra key goes into a copy.
        QVariantMap request = call.info;
        request.insert(QStringLiteral("FromNotebook"), true);
        c.post(QStringLiteral("OpenBookDigestView"), request);
    });
}
