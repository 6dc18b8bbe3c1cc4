// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The menus of the notebook pane's selection bar (the copy button and the overflow button,
// whose rows are the bar buttons the bar had no room for and the selection actions of the
// organize mode), and sending a note to a card deck or opening the flashcards made from it.
// Every row acts on the notebook pane's selection: its "object" is the notebook pane. Rows are
// menu item dictionaries {"title", "object", "selector", "imageName", "disabled"}.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QObject;
class QlBookNote;
class QlModelTool;

namespace selectionbar {

struct BarButton
{
    bool hidden = false;
    bool enabled = true;
};

// The bar and the selection when the overflow menu opens.
struct BarState
{
    BarButton del, link, summary, merge, regroup, tag;
    int studyMode = 0;
    // Every selected note may be edited and none is a draft.
    bool selectionEditable = false;
    // The current document view lets its notes be edited.
    bool documentEditable = true;
    // Among the editable selected notes that can show text first: one shows its image first
    // (offer "TextHighlight"), one shows its text first (offer "Image").
    bool someImageFirst = false;
    bool someTextFirst = false;
};

QVariantList overflowRows(const BarState &state, QObject *target);
// Sets someImageFirst and someTextFirst from the selected notes: a note counts only when the
// document view lets it be edited (`editable` with its identity) and it can show text first.
void offerTextFirstSwitches(BarState &state, const QList<QlBookNote *> &notes,
                            const std::function<bool(const QString &noteid)> &editable);
// The copy button's menu in the organize mode.
QVariantList cloneOrReferenceRows(QObject *target);

// The flashcards made from a note whose deck has a title, newest excerpt first.
struct DeckCard
{
    QString noteid;
    QString deckTitle;
};
QList<DeckCard> flashcardsOfNote(const QString &noteid, QlModelTool &tool);
// "corvanelle3app://note/<id>".
QString noteLink(const QString &noteid);

} // namespace selectionbar
