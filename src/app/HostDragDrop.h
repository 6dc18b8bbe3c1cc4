// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMimeData>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QDrag;
class QFont;
class QImage;
class QKeyEvent;
class QWidget;
struct Notification;

// Drag and drop of a window: one drop destination (QlUIKitView) and one drag source
// (QlDragSourceView) per window, both on the window's host widget. Panes never run drags
// themselves: they post "StartDraggingBookTab", "StartDraggingMindMapNote" or
// "StartDraggingPdfSelection" and the drag source of their window starts it; drops are offered
// to the panes through the drag info dictionary and the drop-target contract below.
//
// Pasteboard types travel as MIME types "application/x-<type>" (pasteboardMime()); plain text as
// "text/plain", pictures as "image/png" and "image/tiff". Main thread only.

// A pane that takes drops. checkDragging() answers the target that accepts the drag at the
// point (itself, a child target, or nullptr); exitDragging() tells a target the drag left it;
// performDragOperation() answers whether the drop was taken. Each gets the drag info dictionary:
//   "draggingSourceOperationMask"  int, the Qt::DropActions the source allows
//   "draggingPasteboard"           QObject*, the drag's QMimeData (a QlPasteboardItems when the
//                                  drag came from this application's drag source)
//   "draggingLocation"             QPointF in the host widget's coordinates
//   "draggingFromSelection"        bool: a drag of this application without notes (a page
//                                  selection or a document tab)
//   "draggingFromWeb"              bool: started in the window's in-app browser
//   "draggingLinkType"             int: 2 for a note drag in two-way-link mode, else 0
//   "draggingLocalContext"         QObject*, the document view where a drag without notes
//                                  started; absent otherwise
class QlDropTarget
{
public:
    virtual ~QlDropTarget();
    virtual QlDropTarget *checkDragging(const QVariantMap &info) = 0;
    virtual void exitDragging(const QVariantMap &info) = 0;
    virtual bool performDragOperation(const QVariantMap &info) = 0;
};

// The MIME type of a pasteboard type name: "application/x-" + name.
QString pasteboardMime(const QString &pasteboardType);

// Drag data made of pasteboard items: each item maps MIME types to bytes. Other applications
// see one value per type, the items' bytes joined by line feeds; this application's drop
// targets read the items one by one. A provider, when set, supplies data on demand for types
// no item holds (page selections are only rendered when a target asks).
class QlPasteboardItems final : public QMimeData
{
    Q_OBJECT
public:
    using Provider = std::function<QByteArray(const QString &mimeType)>;

    explicit QlPasteboardItems(const QList<QVariantMap> &items, QStringList lazyTypes = {},
                               Provider provider = {});

    const QList<QVariantMap> &items() const { return m_items; }
    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QList<QVariantMap> m_items;
    QStringList m_lazyTypes;
    Provider m_provider;
};

// The items of the drag a drop-target info map describes ("draggingPasteboard"): a drag of
// this application keeps its items apart; any other drag is one item of every format it
// offers, with each format's bytes when withData is set and empty values otherwise (enough to
// test types without reading every format of a foreign drag).
QList<QVariantMap> draggingItems(const QVariantMap &info, bool withData = true);
// Whether any item carries this MIME type.
bool anyItemHasMime(const QList<QVariantMap> &items, const QString &mime);
// The "draggingPasteboard" value of a paste: the clipboard's data as the QObject a drop-target
// info map carries (null when there is no clipboard).
QVariant clipboardPasteboard();

class QlDragSourceView;

// The drop destination of a window, attached to its host widget. It also remembers the last
// mouse press and the modifier keys for panes that ask.
class QlUIKitView final : public QObject
{
    Q_OBJECT
public:
    // The drop handler of the window: its root controller as a drop target. Without one every
    // drag is refused.
    using DragHandler = std::function<QlDropTarget *()>;
    // Which window parts a foreign drag came from (the in-app browser, an EPUB page); both
    // answer false until those views exist.
    struct SourceTests
    {
        std::function<bool()> browserOnScreen;
        std::function<bool(QObject *source)> insideBrowserWebView;
        std::function<bool()> showsEpub;
        std::function<bool(QObject *source)> insideEpubPage;
        std::function<QObject *()> documentView; // the window's document view, or nullptr
    };

    explicit QlUIKitView(QWidget *host, DragHandler dragHandler = {});
    ~QlUIKitView() override;

    QWidget *host() const { return m_host; }
    void setSourceTests(SourceTests tests) { m_tests = std::move(tests); }
    QlDropTarget *dragHandler() const;

    QlDropTarget *draggingTarget() const { return m_draggingTarget; }
    bool hasMouseDown() const { return m_hasMouseDown; }
    QPointF lastMouseDownPosition() const { return m_lastMouseDown; }
    bool shiftPressed() const { return m_shift; }
    bool ctrlPressed() const { return m_ctrl; }
    bool optionPressed() const { return m_option; }
    bool cmdPressed() const { return m_cmd; }

    // The drag info dictionary of a drag from `source` (nullptr: another application).
    QVariantMap dragInfo(QObject *source, const QMimeData *mime, const QPointF &location,
                         Qt::DropActions sourceActions) const;

    // The destination steps, also used by the event filter: whether the drag is accepted (as a
    // copy) at this point, and whether the drop was taken.
    bool dragUpdated(QObject *source, const QMimeData *mime, const QPointF &location,
                     Qt::DropActions sourceActions);
    void dragExited();
    bool dropPerformed(QObject *source, const QMimeData *mime, const QPointF &location,
                       Qt::DropActions sourceActions);

    // Ends the press that began a drag (the interface may wait for its release).
    void sendMouseUpAfterDrag();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointF inWindow(const QPointF &inHost) const;
    void trackModifiers(const QKeyEvent *key);

    QPointer<QWidget> m_host;
    DragHandler m_dragHandler;
    SourceTests m_tests;
    QlDropTarget *m_draggingTarget = nullptr;
    QPointF m_lastMouseDown;
    bool m_hasMouseDown = false;
    bool m_shift = false, m_ctrl = false, m_option = false, m_cmd = false;
};

// The drag source of a window. It observes the three start notifications of every window and
// acts on those of its own window.
class QlDragSourceView final : public QObject
{
    Q_OBJECT
public:
    // What it asks of the window: the node drag mode of the poster (0 one-way link, 1 two-way
    // link, 2 clone, 3 move, 4 reference), the current page selection ({"selectionImage":
    // QImage, "selectionText": QString}) and the window a posting object belongs to.
    struct WindowServices
    {
        std::function<int(QObject *poster)> nodeDragMode;
        std::function<QVariantMap()> selectionData;
        std::function<QWidget *(QObject *poster)> windowOf;
    };
    // Runs the prepared drag; the default runs QDrag::exec with copy allowed.
    using DragRunner = std::function<void(QDrag *drag)>;

    QlDragSourceView(QlUIKitView *hostView, WindowServices services, DragRunner runner = {});
    ~QlDragSourceView() override;

    QlUIKitView *uikitBridgeNSView() const { return m_hostView; }
    // A drag that a window of this program started is running (the platform runs one at a
    // time); timed recognisers of the pages must not begin under it.
    static bool dragRunning();
    bool draggingNote() const { return m_hasNotes; }
    qint64 draggingCopy() const { return m_draggingCopy; }
    QStringList draggedNotes() const { return m_notes; }

    void startDraggingBookTab(const Notification &n);
    void startDraggingMindMapNote(const Notification &n);
    void startDraggingPdfSelection(const Notification &n);

    // The link a dragged note carries for the flags and node drag mode.
    static QString noteLink(const QString &noteid, bool refmode, bool cutmode, int mode);
    // The square 100 x 100 drag picture of a page selection and the rules it follows.
    static QImage selectionDragImage(const QVariantMap &selection, qreal scale);
    static QRectF selectionImageRect(const QSizeF &imageSize);
    static int selectionFontSize(const QString &text, const QFont &font);

private:
    bool acceptsFrom(const Notification &n) const;
    void run(QMimeData *mime, const QList<QRectF> &frames, const QList<QImage> &images);

    QPointer<QlUIKitView> m_hostView;
    WindowServices m_services;
    DragRunner m_runner;
    QStringList m_notes;
    bool m_hasNotes = false;
    qint64 m_draggingCopy = 0;
};
