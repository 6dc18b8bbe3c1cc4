// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The popup note editor and the link popup of the side-notes column. Any pane asks for them
// by notification: "PopupEditNote" opens the editor on a note (a note of a group shows the
// group's note), "PopupLink" the popup of a link shown in the column, "CancelEditNote" and
// "CancelPopupLink" close them, and "NoteEditCommand" makes the open editor start a title,
// a text, a picture, a recording or a note-service note. At most one of the two is open.
//
// The controller owns one NoteLinePopups and reaches the window through NoteLinePopupsHost;
// the host places the popups in the study board's view tree. Main thread only.

#include <editor/EditorNotesColumn.h>
#include <editor/NoteEditView.h>

#include <QDateTime>
#include <QObject>
#include <platform/ui/FocusHandBack.h>

#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QWidget>

class BookViewController;
class QlBookNote;
struct Notification;

// The popup of a document link: a panel that slides up from the bottom of the column's pane
// with an arrow pointing at the link's view; an EPUB footnote shows its target page in it.
class LinkTextPopupView final : public QWidget
{
    Q_OBJECT
public:
    LinkTextPopupView(const QRectF &frame, bool hasNoteLine, QWidget *parent = nullptr);

    bool hasNoteLine() const { return m_hasNoteLine; }
    double yOff() const { return m_yOff; }
    void setYOff(double y);
    QWidget *editFrameView() const { return m_editFrame; }
    // The web view the target page loads into (made on the first page), or the label.
    QWidget *contentsLabel() const { return m_contents; }
    // Shows `file` of `folder` (served alone while it shows) at `fragment`; the text `missing`
    // where this program cannot show web pages.
    void setPage(const QString &folder, const QString &file, const QString &fragment, const QString &missing);
    void setText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutEditFrame();

    bool m_hasNoteLine;
    double m_yOff = -1000;
    QWidget *m_editFrame;
    QPointer<QWidget> m_contents;
};

class NoteLinePopupsHost
{
public:
    virtual ~NoteLinePopupsHost();

    virtual QObject *notifyObject() const = 0;
    virtual bool belongsToWindow(const Notification &notification) const = 0;

    // ----- Column and reader -----
    virtual void showBars() = 0;             // the document pane shows its bars
    virtual void endInlineInput() = 0;       // typed text is saved
    virtual void closeHighlightEdit() = 0;   // and the reader's reference popup
    virtual void closeContextMenu() = 0;     // the column's note menu
    virtual void hideWidthButtons(bool hide) = 0;
    // Puts the column's note view back into its pane when it was taken out.
    virtual void restoreNotelineView() = 0;
    virtual void tilePages() = 0; // every document view lays out its pages again
    // The note view shown under a key and the height its arrow points at, in the coordinates
    // of `popup` (placed already); none without one.
    virtual QWidget *noteViewForKey(const QString &key) const = 0;
    virtual QlBookNote *noteOfView(QWidget *view) const = 0;
    virtual double arrowYOff(QWidget *view, const QWidget *popup) const = 0;
    // The link record shown under a key ({"ref", "text", "contents", ...}); empty without one.
    virtual QVariantMap linkForKey(const QString &key) const = 0;
    // The reader's current page when it is an EPUB page: its file and the book's resource
    // folder; false for any other page.
    virtual bool epubPage(QString *pageFile, QString *resPath) const = 0;

    // ----- Study list -----
    virtual void ensureNoteInfoLst() = 0;
    virtual NoteInfoList noteInfoLst() const = 0;
    virtual void clearNoteInfoLst() = 0;
    virtual QString searchFilter() const = 0;
    virtual int reviewMode() const = 0;

    // ----- Study board and window -----
    virtual int studyMode() const = 0;
    virtual bool presentationDisplay() const = 0;
    virtual bool studyBoardHidden() const = 0;
    virtual bool webDownloadShownUndocked() const = 0;
    virtual QString visibleFocusNoteId() const = 0;
    // The rectangle a popup editor covers: with a note line the whole board (safe areas
    // included), else the document pane (exercise mode) or the board's document area.
    virtual QRectF editorFrame(bool hasNoteLine) const = 0;
    // The new editor, made while the column's window is the active one.
    virtual NoteEditView *makeEditor(const QRectF &frame, bool hasNoteLine, bool needsFlip) = 0;
    // Inserts the editor into the board's view tree (above everything when topmost).
    virtual void placeEditor(NoteEditView *editor, bool topmost, bool hasNoteLine) = 0;
    virtual QRectF linkPopupFrame() const = 0;
    virtual bool paneSwitchOpen() const = 0;
    virtual void placeLinkPopup(LinkTextPopupView *popup) = 0;
    // Where a popup of an EPUB chapter goes: its parent (the study board's view; none: the
    // column's own popup is used), its frame there, the width the column takes beside the
    // document, and the reader of the book.
    virtual QWidget *epubLinkPopupParent(QRectF *frame, double *notelineWidth, BookViewController **reader) const
    {
        Q_UNUSED(frame)
        Q_UNUSED(notelineWidth)
        Q_UNUSED(reader)
        return nullptr;
    }
    // Starts a drawing in the editor; false while no drawing tools exist.
    virtual bool startDrawing(NoteEditView *editor) = 0;
};

class NoteLinePopups final : public QObject
{
    Q_OBJECT
public:
    explicit NoteLinePopups(NoteLinePopupsHost *host, QObject *parent = nullptr);
    ~NoteLinePopups() override;

    struct EditorRequest
    {
        bool topmost = false;
        bool hasNoteLine = false;
        bool fromNotebook = false;
        bool needsFlip = false;
        bool autoAddText = false;
        bool autoPaint = false;
    };

    void popupEditNote(const Notification &notification);
    void delayPopupEditNote(const QString &noteid, const EditorRequest &request);
    void popupLink(const Notification &notification);
    void delayPopupLink(const QString &key);
    // With none: closes without a window check (inline input opening, tests).
    void cancelEditNote(const Notification *notification);
    void cancelPopupLink(const Notification *notification);
    void noteEditCommand(const Notification &notification);
    void delayProcessCommand(const QString &command);

    NoteEditView *noteEditView() const { return m_editor; }
    LinkTextPopupView *linkPopupView() const { return m_link; }
    // The open popup of an EPUB chapter, or none.
    QWidget *epubLinkPopup() const { return m_epubLink; }

    // Makes the popup of a link into a chapter of the open EPUB book, rendered as the reader
    // renders it (registered by the web library at start-up): over `parent`, in `frame`, for
    // `target` (a file address with the link's fragment). Unset, the column's own popup shows
    // the linked file as it is.
    using EpubLinkPopupMaker = std::function<QWidget *(QWidget *parent, const QRectF &frame, bool hasNoteLine,
                                                       double notelineWidth, BookViewController *reader,
                                                       const QUrl &target)>;
    static EpubLinkPopupMaker &epubLinkPopupMaker();
    QString popupKey() const { return m_popupKey; }
    bool lockDigestPos() const { return m_lockDigestPos; }

    // ----- Rules -----
    enum class FirstAction { None, Text, Title, Drawing };
    // The card row edited last when that edit is under a second old, else -1.
    static int recentEditIndex(const QDateTime &lastEditDate, int lastEditIndex,
                               const QDateTime &now);
    static FirstAction firstAction(const EditorRequest &request, bool reviewMode,
                                   int recentEditIndex, bool hadDrawing, int studyMode,
                                   bool lastCardPaint);
    // The file an EPUB footnote reference names, relative to the book's resource folder, and
    // its fragment: a reference without a path names the page itself. Empty when the file is
    // not inside the resource folder (a "../" climb, a link out of it, a missing file): a
    // document decides what it references, not what the program reads.
    struct FootnoteTarget
    {
        QString relativePath;
        QString fragment;
        bool isValid() const { return !relativePath.isEmpty(); }
    };
    static FootnoteTarget footnoteTarget(const QString &resPath, const QString &pageFile,
                                         const QString &ref);

private:
    void post(const QString &name, const QVariantMap &info = {});
    // Takes the editor away at once; a floating one lays the pages out again unless the column
    // is going away.
    void removeEditor(bool layOutPages = true);
    void removeLinkPopup();

    NoteLinePopupsHost *m_host;
    QPointer<NoteEditView> m_editor;
    FocusHandBack m_focusBefore; // the keys lent to the editor while it is open
    QPointer<LinkTextPopupView> m_link;
    QPointer<QWidget> m_epubLink;
    QString m_popupKey;
    bool m_lockDigestPos = false;
};
