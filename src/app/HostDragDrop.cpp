// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HostDragDrop.h"

#include "CheckNotify.h"
#include "QlPanes.h"
#include "QlWindow.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ModifierKeys.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextOption>
#include <QUrl>

namespace {

// Carries drags into and out of a host widget. An event filter turns Qt's drag events into info
// maps for the drop target under the pointer, and remembers the last left press in the window.
// Notifications start outgoing drags, which are refused unless that press is remembered. The press
// position also places the drag picture and the release sent once the drag ends. Payloads travel
// as a list of items, or as types whose bytes are made on request.
const QString kTextMime = QStringLiteral("text/plain");
const QString kPngMime = QStringLiteral("image/png");
const QString kTiffMime = QStringLiteral("image/tiff");

// Encodes in memory. A null image gives empty bytes, which retrieveData() reports as no data.
QByteArray imageBytes(const QImage &image, const char *format)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An entry may be a bare id or a map holding "noteid". Entries without an id are dropped, so no
// link is ever built around an empty one; order and duplicates are kept.
QStringList noteIdsOf(const QVariant &notes)
{
    QStringList ids;
    for (const QVariant &item : notes.toList()) {
        if (item.typeId() == QMetaType::QString)
            ids << item.toString();
        else if (item.typeId() == QMetaType::QVariantMap)
            ids << item.toMap().value(QStringLiteral("noteid")).toString();
    }
    ids.removeAll(QString());
    return ids;
}

} // namespace

QlDropTarget::~QlDropTarget() = default;

QString pasteboardMime(const QString &pasteboardType)
{
    return QStringLiteral("application/x-") + pasteboardType;
}

// Lists what a drag offers as one map per item, keyed by MIME type. Without `withData` a foreign
// drag's values stay invalid and only the keys count, which spares fetching bytes just to test for
// a type.
QList<QVariantMap> draggingItems(const QVariantMap &info, bool withData)
{
    const auto *mime = qobject_cast<const QMimeData *>(
        info.value(QStringLiteral("draggingPasteboard")).value<QObject *>());
    if (!mime)
        return {};
    // The application's own items keep their separation here; reading them through the MIME
    // interface would give them joined. A payload with only lazy types has no items and falls
    // through to the general path.
    if (const auto *ours = qobject_cast<const QlPasteboardItems *>(mime))
        if (!ours->items().isEmpty())
            return ours->items();
    // Foreign data has no notion of several items, so its formats become one. With `withData`, a
    // lazy payload renders each of its types at this point.
    QVariantMap one;
    for (const QString &format : mime->formats())
        one.insert(format, withData ? QVariant(mime->data(format)) : QVariant());
    return one.isEmpty() ? QList<QVariantMap>() : QList<QVariantMap>{one};
}

// Wraps the clipboard in the QObject form that draggingItems() expects under "draggingPasteboard",
// so paste can share the drop code. The clipboard keeps ownership and may replace the data when
// its contents change, so the pointer is for immediate use. Without a clipboard it holds null,
// which reads as no items.
QVariant clipboardPasteboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
    return QVariant::fromValue<QObject *>(const_cast<QMimeData *>(mime));
}

// Looks at keys only, so items listed without their data are enough.
bool anyItemHasMime(const QList<QVariantMap> &items, const QString &mime)
{
    for (const QVariantMap &item : items)
        if (item.contains(mime))
            return true;
    return false;
}

// --- QlPasteboardItems ---

QlPasteboardItems::QlPasteboardItems(const QList<QVariantMap> &items, QStringList lazyTypes,
                                     Provider provider)
    : m_items(items)
    , m_lazyTypes(std::move(lazyTypes))
    , m_provider(std::move(provider))
{}

// The types of the items come first, then the lazy ones, each named once. Lazy types are listed
// without calling the provider.
QStringList QlPasteboardItems::formats() const
{
    QStringList types;
    for (const QVariantMap &item : m_items)
        for (auto it = item.begin(); it != item.end(); ++it)
            if (!types.contains(it.key()))
                types << it.key();
    for (const QString &type : m_lazyTypes)
        if (!types.contains(type))
            types << type;
    return types;
}

bool QlPasteboardItems::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

// Stored items win over the provider. Qt asks for one value per type, so the items' bytes are
// joined by line breaks: two dragged notes read as text give two links on two lines.
QVariant QlPasteboardItems::retrieveData(const QString &mimeType, QMetaType type) const
{
    QList<QByteArray> pieces;
    for (const QVariantMap &item : m_items)
        if (item.contains(mimeType))
            pieces << item.value(mimeType).toByteArray();
    if (!pieces.isEmpty()) {
        const QByteArray joined = pieces.join('\n');
        if (type.id() == QMetaType::QString)
            return QString::fromUtf8(joined);
        return joined;
    }
    // The provider runs again for each request and nothing is cached here. Empty bytes become an
    // invalid value, so a failed rendering looks like missing data.
    if (m_provider && m_lazyTypes.contains(mimeType)) {
        const QByteArray bytes = m_provider(mimeType);
        if (bytes.isEmpty())
            return {};
        if (type.id() == QMetaType::QString)
            return QString::fromUtf8(bytes);
        if (type.id() == QMetaType::QImage)
            return QImage::fromData(bytes);
        return bytes;
    }
    return QMimeData::retrieveData(mimeType, type);
}

// --- QlUIKitView ---

QlUIKitView::QlUIKitView(QWidget *host, DragHandler dragHandler)
    : QObject(host)
    , m_host(host)
    , m_dragHandler(std::move(dragHandler))
{
    if (host) {
        host->setAcceptDrops(true);
        host->installEventFilter(this);
    }
    // A press on any view of the window starts what may become a drag, and the views inside
    // take their presses before the host would see them: watch the presses of the whole window.
    if (qApp)
        qApp->installEventFilter(this);
}

QlUIKitView::~QlUIKitView() = default;

QlDropTarget *QlUIKitView::dragHandler() const
{
    return m_dragHandler ? m_dragHandler() : nullptr;
}

// Describes a drag to the drop targets. A source that is a QlDragSourceView is read from its own
// state, and another source inside the application is placed by the window's tests. A drag from
// another application has a null source and keeps the defaults: no selection, no web, link type 0.
QVariantMap QlUIKitView::dragInfo(QObject *source, const QMimeData *mime, const QPointF &location,
                                  Qt::DropActions sourceActions) const
{
    bool fromSelection = false;
    bool fromWeb = false;
    int linkType = 0;
    QObject *localContext = nullptr;
    auto *dragSource = qobject_cast<QlDragSourceView *>(source);
    if (dragSource && !dragSource->draggingNote()) {
        fromSelection = true;
        // The document view of the window where the drag started.
        QlUIKitView *origin = dragSource->uikitBridgeNSView();
        // The drag may have begun in another window, so the document view is asked of the origin's
        // tests, not of the window being dragged over.
        const SourceTests &tests = origin ? origin->m_tests : m_tests;
        localContext = tests.documentView ? tests.documentView() : nullptr;
    } else if (dragSource) {
        if (dragSource->draggingCopy() == 1)
            linkType = 2;
    } else if (source) {
        // The browser takes precedence: while it is on screen the EPUB tests are not tried. In an
        // EPUB page a drag carrying an image does not count as a selection.
        if (m_tests.browserOnScreen && m_tests.browserOnScreen()) {
            fromWeb = m_tests.insideBrowserWebView && m_tests.insideBrowserWebView(source);
        } else if (m_tests.showsEpub && m_tests.showsEpub()) {
            fromSelection = m_tests.insideEpubPage && m_tests.insideEpubPage(source)
                            && !(mime && mime->hasImage());
        }
    }
    QVariantMap info{
        {QStringLiteral("draggingSourceOperationMask"), int(sourceActions)},
        {QStringLiteral("draggingPasteboard"),
         QVariant::fromValue(static_cast<QObject *>(const_cast<QMimeData *>(mime)))},
        {QStringLiteral("draggingLocation"), location},
        {QStringLiteral("draggingFromSelection"), fromSelection},
        {QStringLiteral("draggingFromWeb"), fromWeb},
        {QStringLiteral("draggingLinkType"), linkType}};
    // Present only for selections dragged by a QlDragSourceView, and even then possibly null. An
    // EPUB selection has no such entry.
    if (fromSelection && dragSource)
        info.insert(QStringLiteral("draggingLocalContext"), QVariant::fromValue(localContext));
    return info;
}

// Asks the handler afresh on each move, since the pane under the pointer can change. The answer is
// true only when there is a target and the source permits copying.
bool QlUIKitView::dragUpdated(QObject *source, const QMimeData *mime, const QPointF &location,
                              Qt::DropActions sourceActions)
{
    const QVariantMap info = dragInfo(source, mime, location, sourceActions);
    QlDropTarget *handler = dragHandler();
    QlDropTarget *target = handler ? handler->checkDragging(info) : nullptr;
    // The old target is told to leave before the new one is stored, so no two targets are left
    // believing they hold the drag.
    if (target != m_draggingTarget) {
        if (m_draggingTarget)
            m_draggingTarget->exitDragging(info);
        m_draggingTarget = target;
    }
    return target && sourceActions.testFlag(Qt::CopyAction);
}

void QlUIKitView::dragExited()
{
    // There is no position to report when a drag leaves, so the target gets an empty map and
    // cannot count on the usual entries.
    if (m_draggingTarget)
        m_draggingTarget->exitDragging({});
    m_draggingTarget = nullptr;
}

bool QlUIKitView::dropPerformed(QObject *source, const QMimeData *mime, const QPointF &location,
                                Qt::DropActions sourceActions)
{
    // The target stays remembered after a drop; the next drag replaces it.
    if (!m_draggingTarget)
        return false;
    // The handler is not asked again: the drop goes to the target found by the last move, with
    // info rebuilt for the drop position.
    return m_draggingTarget->performDragOperation(dragInfo(source, mime, location, sourceActions));
}

// Qt's drag loop swallows the real button release, which would leave the host waiting for it. A
// left release is sent at the position of the last press, and is handled before this returns.
// Without a remembered press nothing is sent.
void QlUIKitView::sendMouseUpAfterDrag()
{
    if (!m_host || !m_hasMouseDown)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, m_lastMouseDown,
                        m_host->mapToGlobal(m_lastMouseDown), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(m_host, &release);
}

void QlUIKitView::trackModifiers(const QKeyEvent *key)
{
    Qt::KeyboardModifiers mods = key->modifiers();
    // A modifier key's own event reports the state before it changed.
    const auto flip = [&](Qt::Key k, Qt::KeyboardModifier m) {
        // Shift pressed while Control is down arrives with Control alone in the modifiers; the
        // flip adds Shift, so both are recorded. Releasing Shift clears it again in the same way.
        if (key->key() == k)
            mods.setFlag(m, key->type() == QEvent::KeyPress);
    };
    flip(Qt::Key_Shift, Qt::ShiftModifier);
    flip(Qt::Key_Control, Qt::ControlModifier);
    flip(Qt::Key_Alt, Qt::AltModifier);
    flip(Qt::Key_Meta, Qt::MetaModifier);
    const ModifierKeys::State held = ModifierKeys::of(mods);
    m_shift = held.shift;
    m_ctrl = held.control;
    m_option = held.option;
    m_cmd = held.command;
}

QPointF QlUIKitView::inWindow(const QPointF &inHost) const
{
    // The panes read a drag's place in window coordinates; the host may lie below a menu bar.
    return m_host ? m_host->mapTo(m_host->window(), inHost) : inHost;
}

// Keys and mouse presses are only observed and travel on to their views. Drag and drop events of
// the host are consumed, whether accepted or not.
bool QlUIKitView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The keys go to the focused pane inside the window, seldom to the host itself: the
    // modifiers are followed wherever in the window they arrive.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && m_host && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == m_host->window()) {
        trackModifiers(static_cast<QKeyEvent *>(event));
        return QObject::eventFilter(watched, event);
    }
    if (watched != m_host) {
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) && m_host
            && watched->isWidgetType()) {
            auto *view = static_cast<QWidget *>(watched);
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (view->window() == m_host->window() && mouse->button() == Qt::LeftButton) {
                if (type == QEvent::MouseButtonPress) {
                    // Converted through global coordinates, so that a press on a nested view and
                    // one on the host itself are stored in the same system.
                    m_lastMouseDown = m_host->mapFromGlobal(mouse->globalPosition());
                    m_hasMouseDown = true;
                } else {
                    // Once the button is up, a late request to start a drag is refused by
                    // acceptsFrom().
                    m_hasMouseDown = false;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_lastMouseDown = static_cast<QMouseEvent *>(event)->position();
        m_hasMouseDown = true;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (dragUpdated(drag->source(), drag->mimeData(), inWindow(drag->position()),
                        drag->possibleActions())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else if (event->type() == QEvent::DragEnter) {
            // A refused enter would end the moves for the whole window, and the pane under
            // the pointer changes as it moves (a node dragged from the map starts over itself):
            // the window takes the drag and refuses only the drop here.
            drag->setDropAction(Qt::IgnoreAction);
            drag->accept();
        } else {
            // An empty rectangle: the next move asks again.
            drag->ignore(QRect());
        }
        return true;
    }
    case QEvent::DragLeave:
        dragExited();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (dropPerformed(drop->source(), drop->mimeData(), inWindow(drop->position()),
                          drop->possibleActions())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// --- QlDragSourceView ---

QlDragSourceView::QlDragSourceView(QlUIKitView *hostView, WindowServices services,
                                   DragRunner runner)
    : QObject(hostView)
    , m_hostView(hostView)
    , m_services(std::move(services))
    , m_runner(std::move(runner))
{
    // Each source view hears these notifications whichever window posted them; acceptsFrom() picks
    // out its own.
    auto *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("StartDraggingBookTab"), nullptr,
                        [this](const Notification &n) { startDraggingBookTab(n); });
    center->addObserver(this, QStringLiteral("StartDraggingMindMapNote"), nullptr,
                        [this](const Notification &n) { startDraggingMindMapNote(n); });
    center->addObserver(this, QStringLiteral("StartDraggingPdfSelection"), nullptr,
                        [this](const Notification &n) { startDraggingPdfSelection(n); });
}

QlDragSourceView::~QlDragSourceView()
{
    // The observers capture `this`, so they must be gone before the object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// Needs a live host and a remembered press, then compares windows. A poster whose window cannot be
// determined is accepted, leaving the press as the deciding test.
bool QlDragSourceView::acceptsFrom(const Notification &n) const
{
    if (!m_hostView || !m_hostView->host() || !m_hostView->hasMouseDown())
        return false;
    QWidget *own = m_hostView->host()->window();
    QWidget *poster = nullptr;
    if (m_services.windowOf) {
        poster = m_services.windowOf(n.object);
    } else if (auto *view = qobject_cast<QWidget *>(n.object)) {
        poster = view->window();
    } else {
        poster = CheckNotify::windowOfObject(n.object);
    }
    return !poster || poster == own;
}

// The flags outrank the mode, and refmode outranks cutmode: cutmode with mode 4 gives "notecut",
// while mode 4 alone gives "noteref". Modes 0 and 1 without flags stay "note".
QString QlDragSourceView::noteLink(const QString &noteid, bool refmode, bool cutmode, int mode)
{
    QString kind = QStringLiteral("note");
    if (refmode)
        kind = QStringLiteral("noteref");
    else if (cutmode || mode == 3)
        kind = QStringLiteral("notecut");
    else if (mode == 2)
        kind = QStringLiteral("notecopy");
    else if (mode == 4)
        kind = QStringLiteral("noteref");
    return QStringLiteral("corvanelle3app://%1/%2").arg(kind, noteid);
}

void QlDragSourceView::startDraggingBookTab(const Notification &n)
{
    if (!acceptsFrom(n))
        return;
    // Clears what an earlier note drag left behind, since drop targets learn the kind of drag from
    // this state.
    m_notes.clear();
    m_hasNotes = false;
    m_draggingCopy = 0;
    const QByteArray data = n.userInfo.value(QStringLiteral("data")).toByteArray();
    auto *mime = new QlPasteboardItems(
        {QVariantMap{{pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink")), data},
                     {kTextMime, data}}});
    run(mime, {n.userInfo.value(QStringLiteral("rect")).toRectF()},
        {qvariant_cast<QImage>(n.userInfo.value(QStringLiteral("image")))});
}

void QlDragSourceView::startDraggingMindMapNote(const Notification &n)
{
    if (!acceptsFrom(n))
        return;
    const int mode = m_services.nodeDragMode ? m_services.nodeDragMode(n.object) : 0;
    // Kept for the length of the drag: dragInfo() reads it back, and mode 1 becomes link type 2.
    m_draggingCopy = mode;
    m_notes = noteIdsOf(n.userInfo.value(QStringLiteral("notes")));
    m_hasNotes = true;
    const bool refmode = n.userInfo.value(QStringLiteral("refmode")).toBool();
    const bool cutmode = n.userInfo.value(QStringLiteral("cutmode")).toBool();
    QList<QVariantMap> items;
    // One item per note, so that a target inside the application can take the notes one by one.
    for (const QString &id : m_notes) {
        const QByteArray link = noteLink(id, refmode, cutmode, mode).toUtf8();
        items << QVariantMap{
            {pasteboardMime(QStringLiteral("com.ambrex.quillon.highlightLink")), link},
            {kTextMime, link}};
    }
    QList<QRectF> frames;
    for (const QVariant &r : n.userInfo.value(QStringLiteral("rects")).toList())
        frames << r.toRectF();
    QList<QImage> images;
    for (const QVariant &i : n.userInfo.value(QStringLiteral("images")).toList())
        images << qvariant_cast<QImage>(i);
    run(new QlPasteboardItems(items), frames, images);
}

void QlDragSourceView::startDraggingPdfSelection(const Notification &n)
{
    if (!acceptsFrom(n))
        return;
    m_notes.clear();
    m_hasNotes = false;
    m_draggingCopy = 0;
    // The selection is rendered only for the types a drop target asks for.
    auto selection = m_services.selectionData;
    // TIFF is offered only where an image writer for it is installed.
    QStringList types{kTextMime, kPngMime};
    // Placed between text and PNG, as formats() keeps this order.
    if (QImageWriter::supportedImageFormats().contains("tiff"))
        types.insert(1, kTiffMime);
    auto *mime = new QlPasteboardItems(
        {}, types, [selection](const QString &type) -> QByteArray {
            const QVariantMap data = selection ? selection() : QVariantMap();
            if (type == kTextMime) {
                const QString text = data.value(QStringLiteral("selectionText")).toString();
                return text.isEmpty() ? QByteArray() : text.toUtf8();
            }
            const QImage image = qvariant_cast<QImage>(data.value(QStringLiteral("selectionImage")));
            return imageBytes(image, type == kPngMime ? "PNG" : "TIFF");
        });
    const QPointF at = n.userInfo.value(QStringLiteral("draggingPosition")).toPointF();
    const qreal scale = m_hostView && m_hostView->host() ? m_hostView->host()->devicePixelRatioF()
                                                         : 1.0;
    // The frame is a 100 by 100 square centred on the pointer: a position of (200, 150) gives a
    // frame starting at (150, 100).
    run(mime, {QRectF(at.x() - 50, at.y() - 50, 100, 100)},
        {selectionDragImage(selection ? selection() : QVariantMap(), scale)});
}

namespace {
// Shared by all windows. A count rather than a flag, so that one drag ending does not hide another
// still running.
int s_dragsRunning = 0;
} // namespace

bool QlDragSourceView::dragRunning()
{
    return s_dragsRunning > 0;
}

// Runs the whole drag and returns when it is over. Frames and images are paired by index and the
// surplus of the longer list is not drawn. Frames are in the host's coordinates, like the press
// position.
void QlDragSourceView::run(QMimeData *mime, const QList<QRectF> &frames,
                           const QList<QImage> &images)
{
    // Qt drags carry one picture: the items' pictures are drawn at their own frames into one.
    QRectF bounds;
    for (const QRectF &frame : frames)
        bounds = bounds.united(frame);
    QImage picture;
    if (!bounds.isEmpty()) {
        // Frames (0, 0, 100, 40) and (50, 60, 100, 40) make a 150 by 100 picture with the second
        // image at (50, 60). The minimum of one pixel keeps a tiny area from rounding to an empty
        // image.
        picture = QImage(bounds.size().toSize().expandedTo(QSize(1, 1)),
                         QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        for (int i = 0; i < frames.size() && i < images.size(); ++i)
            if (!images.at(i).isNull())
                painter.drawImage(frames.at(i).translated(-bounds.topLeft()), images.at(i));
    }
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(mime);
    if (!picture.isNull()) {
        drag->setPixmap(QPixmap::fromImage(picture));
        // Keeps the picture where the items lay under the pointer: a press at (120, 80) with
        // bounds starting at (100, 50) gives a hot spot of (20, 30).
        drag->setHotSpot((m_hostView->lastMouseDownPosition() - bounds.topLeft()).toPoint());
    }
    // exec() spins an event loop of its own, so other code can run and ask dragRunning() before
    // the next lines are reached.
    ++s_dragsRunning;
    if (m_runner)
        m_runner(drag);
    else
        drag->exec(Qt::CopyAction);
    --s_dragsRunning;
    drag->deleteLater();
    if (m_hostView)
        m_hostView->sendMouseUpAfterDrag();
}

// The short side is set to 100 and the long side reaches beyond it by 50 times the ratio less 50,
// split evenly between both ends. A 400 by 200 picture gives 50 extra, hence (-25, 0, 150, 100); a
// square one gives exactly 100 by 100. An empty size gives a null rectangle.
QRectF QlDragSourceView::selectionImageRect(const QSizeF &size)
{
    const qreal w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return {};
    if (w > h) {
        const qreal m = 50 * w / h - 50;
        return {-m / 2, 0, 100 + m, 100};
    }
    const qreal m = 50 * h / w - 50;
    return {0, -m / 2, 100, 100 + m};
}

// Tries 36, 34 and so on down to 12 points and takes the first at which the text, wrapped to 100
// wide, stays under 100 high. Text too long even for 12 gets 12 and is cut off by the square.
int QlDragSourceView::selectionFontSize(const QString &text, const QFont &base)
{
    for (int size = 36; size >= 12; size -= 2) {
        QFont font(base);
        font.setPointSizeF(size);
        const QRectF needed = QFontMetricsF(font).boundingRect(
            QRectF(0, 0, 100, 1000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        if (needed.height() < 100)
            return size;
    }
    return 12;
}

QImage QlDragSourceView::selectionDragImage(const QVariantMap &selection, qreal scale)
{
    QImage image(QSize(100, 100) * scale, QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter opens, so that drawing uses a 100 by 100 square at every
    // scale; at scale 2 the image holds 200 by 200 pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 100, 100), 20, 20);
    // The rounded clip also trims the overhang that selectionImageRect() leaves on the long side.
    painter.setClipPath(clip);
    const QImage picture = qvariant_cast<QImage>(selection.value(QStringLiteral("selectionImage")));
    const QString text = selection.value(QStringLiteral("selectionText")).toString();
    // A picture wins over text. With neither, the image stays transparent but is not null.
    if (!picture.isNull()) {
        painter.drawImage(selectionImageRect(picture.size()), picture);
    } else if (!text.isEmpty()) {
        QFont font = QApplication::font();
        // Measured with the same font, width and wrapping flags as the drawing below; changing one
        // side alone would make the fit wrong.
        font.setPointSizeF(selectionFontSize(text, font));
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 100, 100), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                         text);
    }
    return image;
}
