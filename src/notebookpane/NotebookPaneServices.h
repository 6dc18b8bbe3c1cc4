// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the notebook pane's commands hand to subsystems built above it or later: hashtag
// tagging, the hidden-notes list, the card filter panel, reading aloud, the flashcard package
// and rich-text folder exports, PDF-annotation import, the note service and text recognition. The subsystem that
// builds one registers its implementation at start-up; until then the stand-in answers "not
// available" (false, or -1 for counts) and changes nothing. Main thread only.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QlBookNote;
class QWidget;

class NotebookPaneServices
{
public:
    virtual ~NotebookPaneServices();

    // Tagging the notes: a picker anchored at `anchor` in `view`, calling `done` when closed.
    // Unless overridden, the picker and the hidden-notes list are those the library installs
    // (below); without them they are not available.
    virtual bool showHashtagPicker(QWidget *view, const QRect &anchor, const QStringList &hashtags,
                                   const QList<QlBookNote *> &notes, std::function<void()> done)
    {
        return hashtagPicker() && hashtagPicker()(view, anchor, hashtags, notes, std::move(done));
    }
    // The list of the notebook's hidden notes, presented over `parent`.
    virtual bool showHiddenNotes(QWidget *parent, const QString &topicid)
    {
        return hiddenNotes() && hiddenNotes()(parent, topicid);
    }
    using HashtagPicker = std::function<bool(QWidget *, const QRect &, const QStringList &,
                                             const QList<QlBookNote *> &, std::function<void()>)>;
    using HiddenNotes = std::function<bool(QWidget *, const QString &)>;
    static HashtagPicker &hashtagPicker()
    {
        static HashtagPicker picker;
        return picker;
    }
    static HiddenNotes &hiddenNotes()
    {
        static HiddenNotes list;
        return list;
    }
    // The card filter panel for the notebook (empty: none), showing `filter`, anchored in
    // `view`. Each choice hands the composed search text to `chosen`; without one it filters
    // the notebook pane of `view`'s window.
    using FilterChosen = std::function<void(const QString &searchText)>;
    virtual bool showCardFilterPanel(QWidget *view, const QRect &anchor, const QString &topicid,
                                     const QString &filter, FilterChosen chosen = {})
    {
        Q_UNUSED(view) Q_UNUSED(anchor) Q_UNUSED(topicid) Q_UNUSED(filter) Q_UNUSED(chosen)
        return false;
    }
    // Closes the card filter panel when one is open.
    virtual void dismissCardFilterPanel() {}
    // Reading aloud. The reading drives `window`, the pane's own: with two windows open the
    // active one may hold another notebook. The focus stays put for `lockSeconds` first.
    virtual bool isSpeaking() const { return false; }
    virtual void stopSpeech() {}
    virtual bool startSpeech(QWidget *window, const QList<QlBookNote *> &notes, QlBookNote *start,
                             double lockSeconds)
    {
        Q_UNUSED(window) Q_UNUSED(notes) Q_UNUSED(start) Q_UNUSED(lockSeconds)
        return false;
    }
    // The flashcard package and the rich-text folder: queued with the notes and a title.
    virtual bool exportFlashcardPackage(const QList<QlBookNote *> &notes, const QString &title,
                                        const QVariantMap &settings, const QVariantMap &options)
    {
        Q_UNUSED(notes) Q_UNUSED(title) Q_UNUSED(settings) Q_UNUSED(options)
        return false;
    }
    virtual bool exportRichTextFolder(const QList<QlBookNote *> &notes, const QString &title)
    {
        Q_UNUSED(notes) Q_UNUSED(title)
        return false;
    }
    // The open PDF's annotations as hidden notes of the notebook: the number made, -1 when
    // the import is not available.
    virtual int importPdfAnnotations(QObject *reader, const QString &topicid)
    {
        Q_UNUSED(reader) Q_UNUSED(topicid)
        return -1;
    }
    // The note service: its chooser (posting "ImportNotesFromEvernote" with the picked ids)
    // and the import of picked notes (ending with "EvernoteImportFinished").
    // Unless overridden, those the note-service library installs (below).
    virtual bool showNoteServiceChooser(QWidget *view, const QString &topicid)
    {
        return noteServiceChooser() && noteServiceChooser()(view, topicid);
    }
    virtual bool importNoteServiceNotes(const QStringList &ids, const QString &topicid,
                                        QObject *requester)
    {
        return noteServiceImport() && noteServiceImport()(ids, topicid, requester);
    }
    using NoteServiceChooser = std::function<bool(QWidget *, const QString &)>;
    using NoteServiceImport = std::function<bool(const QStringList &, const QString &, QObject *)>;
    static NoteServiceChooser &noteServiceChooser()
    {
        static NoteServiceChooser chooser;
        return chooser;
    }
    static NoteServiceImport &noteServiceImport()
    {
        static NoteServiceImport import;
        return import;
    }

    // Recognising the text of the notes' pictures and handwriting. `progress` (0..1) and then
    // `done` (whether it succeeded) are called on the main thread; false, with neither called,
    // when recognition is not available.
    virtual bool recogniseText(const QList<QlBookNote *> &notes, std::function<void(double)> progress,
                               std::function<void(bool)> done)
    {
        Q_UNUSED(notes) Q_UNUSED(progress) Q_UNUSED(done)
        return false;
    }

    // The list of the notebook's spaces that the pane's space button opens (the study
    // switchers' mind-map switcher): the spaces as the pane lists them, the focus of the map
    // the list is for and of the other map pane, whether the draft-map window is open and
    // whether the list is for it. The maker keeps one list per pane (a child of `pane`).
    struct ChildMapRequest
    {
        QList<QVariantMap> childMindMaps;
        QString focusNoteId;
        QString otherFocusNoteId;
        bool splitMode = false;
        bool fromDraft = false;
    };
    using ChildMapSwitcher = std::function<class ViewController *(QObject *pane, const ChildMapRequest &request)>;
    static ChildMapSwitcher &childMapSwitcher()
    {
        static ChildMapSwitcher maker;
        return maker;
    }

    // The registered services, or the stand-in.
    static NotebookPaneServices *shared();
    static void install(std::shared_ptr<NotebookPaneServices> services);
};
