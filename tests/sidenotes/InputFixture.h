// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A side-notes column stand-in for the input, popup and recolouring tests: a plain column
// widget holding one widget per note view, over the notebook fixture's store, with a fake
// window around it whose answers a test sets and whose calls it records.

#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <sidenotes/NoteLineInput.h>

#include <QApplication>
#include <QHash>
#include <QTest>
#include <QWidget>

namespace sntest {

struct FakeInputHost : NoteLineInputHost
{
    QWidget column;
    QObject notifier;
    QHash<QWidget *, QString> viewNotes; // view -> note id
    QHash<QWidget *, bool> focus;
    bool editable = true;
    QString author;
    QString topic;
    bool lockBar = false;
    bool narrow = false;
    int removedNullNotes = 0;
    int focusCleared = 0;
    int rebuilds = 0;
    int popupClosed = 0;
    int audioAsked = 0;
    QString paneEditingNote = QStringLiteral("<unset>");
    QList<QWidget *> isolated;

    FakeInputHost() { column.resize(300, 800); }

    QWidget *addView(const QString &noteid, double y, double height = 80)
    {
        auto *v = new QWidget(&column);
        v->setGeometry(0, int(y), 300, int(height));
        viewNotes.insert(v, noteid);
        return v;
    }

    QWidget *notelineView() const override { return const_cast<QWidget *>(&column); }
    QObject *notifyObject() const override { return const_cast<QObject *>(&notifier); }
    bool belongsToWindow(const Notification &n) const override
    {
        return n.object == &notifier || n.object == &column;
    }
    QlBookNote *noteOfView(QWidget *view) const override
    {
        return QlModelTool::sharedInstance()->getNoteFromId(viewNotes.value(view));
    }
    void setViewFocus(QWidget *view, bool on) override { focus[view] = on; }
    double noteFrameHeight(QWidget *view) const override { return view->height(); }
    void refillView(QWidget *) override {}
    void isolateView(QWidget *view, double y) override
    {
        isolated << view;
        view->move(view->x(), int(y));
    }
    bool isNoteEditable(QlBookNote *) const override { return editable; }
    QString authorOfEdit(QlBookNote *) const override { return author; }
    QString currTopicId() const override { return topic; }
    bool removeNullNote() override
    {
        ++removedNullNotes;
        return false;
    }
    void clearFocusNote() override { ++focusCleared; }
    void refreshNotelineAsync(double) override { ++rebuilds; }
    bool lockToolBar() const override { return lockBar; }
    bool narrowNoteTaking() const override { return narrow; }
    void setNotebookPaneEditingNote(QlBookNote *note) override
    {
        paneEditingNote = note ? note->noteid() : QString();
    }
    void closePopupEditor() override { ++popupClosed; }
    void updateNotesButtonHidden() override {}
    void recordAudioComment(QlBookNote *, const QRect &) override { ++audioAsked; }
    ViewController *suggestionController() const override { return nullptr; }
};

// Runs the event loop for a while, so that delayed calls come due.
inline void runFor(int ms)
{
    QTest::qWait(ms);
}

} // namespace sntest
