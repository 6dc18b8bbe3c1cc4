// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteLineRecolour.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlHighlightStyle.h>
#include <platform/foundation/Log.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/ObjectId.h>
#include <widgets/QlWidgetHost.h>

#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTextEdit>
#include <QWidget>

#include <memory>

namespace {

// Turns picker callbacks into restyled notes and drag callbacks into drops on the side-notes
// column. On the colour side, changeNoteColor leaves note ids in the picker, and the picker's
// change callbacks look those notes up again and send them through restyle. On the drop side,
// checkDragging records its answer in m_lastDropFootNote and the column border, and exitDragging
// resets both. performDragOperation acts on that record without testing the position again, so it
// relies on checkDragging having run for the latest position.
const QString kBookLink = QStringLiteral("com.ambrex.quillon.bookLink");
const QString kHighlightLink = QStringLiteral("com.ambrex.quillon.highlightLink");
const QString kDrawingBind = QStringLiteral("com.ambrex.quillon.drawingBind");

QString currentTheme()
{
    // Without a widget host the theme is an empty string, which the colour lookups below then
    // receive as it is.
    QlWidgetHost *host = QlWidgetHost::shared();
    return host ? host->currentTheme() : QString();
}

const QMimeData *pasteboardOf(const QVariantMap &info)
{
    // Null when the key is absent or holds another kind of object; frozenPasteboard accepts that
    // null.
    return qobject_cast<const QMimeData *>(
        info.value(QStringLiteral("draggingPasteboard")).value<QObject *>());
}

bool anyItemHas(const QList<QVariantMap> &items, const QString &type)
{
    return anyItemHasMime(items, pasteboardMime(type));
}

QPointF locationIn(QWidget *view, const QVariantMap &info)
{
    // mapFrom is given a whole-pixel point, so the rounded location is mapped and the rounding
    // remainder added back. With the view at (4, 0) in its window, (10.6, 20.25) rounds to (11,
    // 20), maps to (7, 20), and adding (-0.4, 0.25) gives (6.6, 20.25).
    const QPointF location = info.value(QStringLiteral("draggingLocation")).toPointF();
    QWidget *window = view->window();
    return view->mapFrom(window, location.toPoint()) + (location - location.toPoint());
}

// A dropped picture: the first image format the pasteboard offers that decodes.
// The drag's content as it stands at the drop. A drag of the reader's selection renders its
// words only when asked, and making the page note ends that selection: the note then received
// nothing. Our own drags keep their items apart; another program's keeps every format it gave.
std::unique_ptr<QMimeData> frozenPasteboard(const QMimeData *mime, const QVariantMap &info)
{
    if (qobject_cast<const QlPasteboardItems *>(mime))
        return std::make_unique<QlPasteboardItems>(draggingItems(info, true));
    auto copy = std::make_unique<QMimeData>();
    if (!mime)
        return copy;
    // Qt's in-memory image format has no bytes to copy with setData, so it is left out here and
    // carried over as image data below.
    for (const QString &format : mime->formats())
        if (format != QLatin1String("application/x-qt-image"))
            copy->setData(format, mime->data(format));
    // A picture handed over as an image, not as bytes of a format.
    if (mime->hasImage())
        copy->setImageData(mime->imageData());
    return copy;
}

QImage droppedImage(const QMimeData *mime)
{
    if (!mime)
        return {};
    // A ready-made image is preferred; if it converts to a null one, the encoded formats are still
    // tried.
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull())
            return image;
    }
    for (const QString &format : mime->formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        QImage image;
        // A format that fails to decode is passed over, so a later image format in the list can
        // still supply the picture.
        if (image.loadFromData(mime->data(format)))
            return image;
    }
    return {};
}

} // namespace

// A 1.5-point blue border over the column while the empty column is the drop target.
class NoteLineRecolour::DropBorder final : public QWidget
{
public:
    explicit DropBorder(QWidget *parent) : QWidget(parent)
    {
        // The border covers the whole column, so mouse events must pass through it to the views
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("dropBorder"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 122, 255), 1.5));
        // A stroke is centred on its path, so the rectangle is inset by half the 1.5 pen width to
        // avoid being clipped. In a widget 100 wide the right edge is drawn at 99.25 and covers
        // 98.5 to 100.
        p.drawRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
};

NoteLineDropHost::~NoteLineDropHost() = default;

NoteLineRecolour::NoteLineRecolour(NoteLineDropHost *host, QObject *parent)
    : QObject(parent), m_host(host)
{
    rebuildColorPicker();
}

NoteLineRecolour::~NoteLineRecolour()
{
    // The popover goes before the picker it shows. The picker and border are QPointers, so either
    // one already destroyed by its parent reads as null and the delete does nothing.
    dismissPopover(false);
    delete m_picker;
    delete m_border;
}

// ----- Colours -----

void NoteLineRecolour::rebuildColorPicker()
{
    // A colour's position in this list is its colour index, and the 16 names given below follow
    // the same order; changing one order means changing the other.
    QList<QColor> colors;
    const QString theme = currentTheme();
    for (int i = 0; i < 16; ++i)
        colors << QlHighlightStyle::colorFromIndex(i, theme);
    // An open popover still shows the old picker, so it must be closed before that picker is
    // deleted.
    if (m_popover && m_popover->contentViewController() == m_picker)
        dismissPopover(false);
    delete m_picker;
    m_picker = new CVColorPickerViewController(colors);
    // Said by a screen reader when the palette opens.
    m_picker->view()->setAccessibleName(tr("Note colour"));
    // The swatches go by the names of the highlight colours whatever the theme's paper does
    // to them (under the Gray paper every colour would read as a darker one).
    m_picker->setColorNames({tr("Light yellow"), tr("Light green"), tr("Light blue"), tr("Pink"),
                             tr("Yellow"), tr("Green"), tr("Sky blue"), tr("Red"), tr("Orange"),
                             tr("Dark green"), tr("Dark blue"), tr("Dark red"), tr("White"),
                             tr("Light grey"), tr("Grey"), tr("Lavender")});
}

QList<QlBookNote *> NoteLineRecolour::notesFromValue(const QVariant &value)
{
    QList<QlBookNote *> notes;
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
    // pickerNotes passes the string list of ids stored by changeNoteColor, while a notification
    // may carry a mixed list; both become a QVariantList for one loop.
    const QVariantList list = value.typeId() == QMetaType::QStringList
        ? QVariant(value.toStringList()).toList()
        : value.toList();
    for (const QVariant &v : list) {
        // Values that resolve to no note are dropped, so the result can be shorter than the input,
        // and it is empty when there is no model tool.
        if (QlBookNote *note = tool ? tool->noteFromValue(v) : nullptr)
            notes << note;
    }
    return notes;
}

void NoteLineRecolour::changeNoteColor(const Notification &notification)
{
    if (!m_host->belongsToWindow(notification))
        return;
    const QList<QlBookNote *> notes =
        notesFromValue(notification.userInfo.value(QStringLiteral("notes")));
    if (notes.isEmpty())
        return;
    // One picker serves every popover, so the earlier popover has to let go of it before it is set
    // up again.
    dismissPopover(false);
    if (!m_picker)
        rebuildColorPicker();
    // With several notes, the first one alone decides which colour and style appear selected.
    QlBookNote *first = notes.first();
    m_picker->setDelegate(this);
    m_picker->setSelectedColor(QlHighlightStyle::highlightColor(
        first->highlight_style(), QColor(0, 0, 0, 0), currentTheme()));
    // The picker numbers its styles one higher than the fill types; setFillTypeOfNoteLst takes the
    // one off again. Fill type 2 is shown as style 3, and picking style 3 yields 2.
    m_picker->setSelectedStyle(QlHighlightStyle::highStyleFillTypeForStyle(first->highlight_style()) + 1);
    m_picker->setSelectedColorText(tr("SelectedColor"));
    QStringList ids;
    for (QlBookNote *n : notes)
        ids << n->noteid();
    // Ids are kept instead of pointers, so each pick looks the notes up afresh and a note that no
    // longer resolves is left out.
    m_picker->setUserData(ids);
    if (QlWidgetHost *theme = QlWidgetHost::shared()) {
        QPalette palette = m_picker->view()->palette();
        palette.setColor(QPalette::Window, theme->defaultNotebookColor());
        m_picker->view()->setPalette(palette);
        m_picker->view()->setAutoFillBackground(true);
    }
    m_popover = QlUIPopoverController::initWithContentViewController(m_picker, this);
    m_popover->configureFlatPopoverWithBackgroundColor(Qt::white, 9);
    m_popover->setDelegate(this);
    m_popover->setPopoverPreferContentSize(QSize(320, 320));
    auto *view = qobject_cast<QWidget *>(
        notification.userInfo.value(QStringLiteral("view")).value<QObject *>());
    // When the sender names no view, its rectangle is taken in the column's coordinates.
    if (!view)
        view = m_host->notelineView();
    m_popover->presentPopoverFromRect(
        notification.userInfo.value(QStringLiteral("rect")).toRectF().toRect(), view,
        PopoverArrow::Any, true);
}

QString NoteLineRecolour::getHighlightStyleFromColorTypeFillType(int colorType, int fillType)
{
    return QlHighlightStyle::getHighlightStyleFromColorTypeFillType(colorType, fillType);
}

int NoteLineRecolour::colorIndexOf(const QColor &color)
{
    // Colours are compared as 8-bit RGBA, which ignores differences in QColor's internal spec or
    // precision. If two indexes share a colour, the lower one is returned.
    const QString theme = currentTheme();
    for (int i = 0; i < 16; ++i)
        if (QlHighlightStyle::colorFromIndex(i, theme).rgba() == color.rgba())
            return i;
    return -1;
}

QList<QlBookNote *> NoteLineRecolour::pickerNotes() const
{
    return m_picker ? notesFromValue(m_picker->userData()) : QList<QlBookNote *>();
}

// Shared path for colour and fill changes. The callback computes each note's new style from its
// current one, so the half of the style that is not being changed survives. An empty list returns
// before an undo group is opened.
void NoteLineRecolour::restyle(const QList<QlBookNote *> &notes,
                               const std::function<QString(QlBookNote *)> &style,
                               bool colourChange, int colorType)
{
    if (notes.isEmpty())
        return;
    // Set for exactly one note; it decides whether the note goes into the undo info, the stored
    // default and the refresh notification.
    QlBookNote *single = notes.size() < 2 ? notes.first() : nullptr;
    const QString firstTopic = notes.first()->topicid();
    QVariantMap info{{QStringLiteral("topicid"), firstTopic}};
    if (single)
        info.insert(QStringLiteral("noteid"), single->noteid());
    QlUndoManager *undo = QlUndoManager::sharedInstanceWithWindow(m_host->notifyObject());
    // The group is opened before the first setter and closed after the last, so all the note
    // changes fall inside it.
    undo->beginUndoGroup(QStringLiteral("changeNoteStyle"), info);
    const QDateTime now = QDateTime::currentDateTime();
    QStringList topics;
    for (QlBookNote *note : notes) {
        note->setHighlight_style(style(note));
        note->setNote_date(now);
        if (!topics.contains(note->topicid()))
            topics << note->topicid();
    }
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    // A fill change passes -1 as its colour type; the test of colourChange first keeps that value
    // away from useColor.
    if (colourChange && QlColorQueue::useColor(defaults, colorType))
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("UpdateColorQueueMenu"), m_host->notifyObject());
    // Read after the loop, so the new style is what gets stored. Notes with a highlight picture
    // have a default of their own.
    if (single)
        defaults->setStringForKey(single->highlight_style(),
                                  single->highlight_pic().isEmpty()
                                      ? QStringLiteral("default_highlightStyle")
                                      : QStringLiteral("default_highlightStyle_pic"));
    undo->endUndoGroup();
    // Every notebook whose notes changed must sync, not only the first one's.
    if (std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance())
        for (const QString &topic : std::as_const(topics))
            tool->setTopicDirty(topic);
    QVariantMap refresh{{QStringLiteral("topicid"), firstTopic}};
    if (colourChange)
        refresh.insert(QStringLiteral("noupdate"), true);
    if (single)
        refresh.insert(QStringLiteral("note"), QVariant::fromValue(single));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), m_host->notifyObject(), refresh);
}

void NoteLineRecolour::setColorTypeOfNoteLst(int colorType, const QList<QlBookNote *> &notes)
{
    // Each note keeps its own fill type, so a mixed selection ends up with one colour and still
    // differs in fill.
    restyle(
        notes,
        [colorType](QlBookNote *n) {
            return QlHighlightStyle::getHighlightStyleFromColorTypeFillType(
                colorType, QlHighlightStyle::highStyleFillTypeForStyle(n->highlight_style()));
        },
        true, colorType);
}

void NoteLineRecolour::setFillTypeOfNoteLst(int styleNumber, const QList<QlBookNote *> &notes)
{
    // The counterpart of the colour change: each note keeps its colour type and takes the picked
    // fill.
    restyle(
        notes,
        [fill = styleNumber - 1](QlBookNote *n) {
            return QlHighlightStyle::getHighlightStyleFromColorTypeFillType(
                QlHighlightStyle::highStyleColorTypeForStyle(n->highlight_style()), fill);
        },
        false, -1);
}

void NoteLineRecolour::colorPickerViewControllerDidSelectColor(CVColorPickerBaseViewController *,
                                                               const QColor &)
{
    // Closes the popover only; the notes are restyled by the change callback, not from the colour
    // passed here.
    dismissPopover(true);
}

void NoteLineRecolour::colorPickerViewControllerDidCancel(CVColorPickerBaseViewController *)
{
    dismissPopover(true);
}

void NoteLineRecolour::colorPickerViewControllerDidChangeColor(CVColorPickerBaseViewController *,
                                                               const QColor &color)
{
    const int index = colorIndexOf(color);
    // A colour outside the current theme's 16 gives -1 and leaves the notes untouched.
    if (index >= 0)
        setColorTypeOfNoteLst(index, pickerNotes());
}

void NoteLineRecolour::colorPickerViewControllerDidChangeStyle(CVColorPickerBaseViewController *,
                                                               int style)
{
    setFillTypeOfNoteLst(style, pickerNotes());
}

void NoteLineRecolour::dismissPopover(bool animated)
{
    // The member is cleared before the dismissal starts, so a dismissal callback arriving
    // meanwhile no longer matches m_popover and does not schedule a second deletion.
    QlUIPopoverController::dismissAndRelease(std::exchange(m_popover, nullptr), animated);
}

void NoteLineRecolour::closePopover(const Notification *notification)
{
    if (notification && !m_host->belongsToWindow(*notification))
        return;
    dismissPopover(false);
}

void NoteLineRecolour::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    // Matches only when the popover closed without going through dismissPopover. Deletion is
    // deferred because the popover may still be running the code that made this call.
    if (popover == m_popover) {
        m_popover = nullptr;
        popover->deleteLater();
    }
}

// ----- Drops -----

void NoteLineRecolour::setColumnHighlighted(bool on)
{
    // Set before the column is looked up, so the flag holds even when there is no column to draw
    // on.
    m_columnHighlighted = on;
    QWidget *column = m_host->notelineView();
    if (!column)
        return;
    if (!on) {
        delete m_border;
        return;
    }
    if (!m_border)
        m_border = new DropBorder(column);
    // Repeated on each call, so the border follows a column resized during the drag and stays
    // above views added since.
    m_border->setGeometry(column->rect());
    m_border->show();
    m_border->raise();
}

QlDropTarget *NoteLineRecolour::checkDragging(const QVariantMap &info)
{
    if (m_host->notEditable())
        return nullptr;
    const QList<QVariantMap> items = draggingItems(info, false);
    // Tested before the hidden-column case, so a book link is refused everywhere. A drawing bind
    // is tested after it, so with the column hidden the popup editor still gets to answer for one.
    if (anyItemHas(items, kBookLink))
        return nullptr;
    if (m_host->columnHidden())
        return m_host->popupEditorCheckDragging(info);
    if (anyItemHas(items, kDrawingBind))
        return nullptr;
    const bool highlightLink = anyItemHas(items, kHighlightLink);

    QWidget *column = m_host->notelineView();
    if (column && column->rect().contains(locationIn(column, info).toPoint())) {
        // The first view in the list that accepts wins.
        for (QlDropTarget *view : m_host->dropNoteViews()) {
            QlDropTarget *target = view->checkDragging(info);
            if (!target)
                continue;
            // Moving to another view, or from empty space onto a view, first tells the old target
            // and removes the border. Staying on the same target changes nothing.
            if (target != m_lastDropFootNote) {
                exitDragging(info);
                m_lastDropFootNote = target;
            }
            // Returns this object rather than the note view, so the later exit and drop calls come
            // here and are forwarded.
            return this;
        }
        if (!highlightLink) {
            // Must precede the highlight, because exitDragging switches the border off.
            exitDragging(info);
            setColumnHighlighted(true);
            m_lastDropFootNote = nullptr;
            return this;
        }
    }
    return m_host->popupEditorCheckDragging(info);
}

void NoteLineRecolour::exitDragging(const QVariantMap &info)
{
    if (m_lastDropFootNote) {
        QlDropTarget *target = m_lastDropFootNote;
        m_lastDropFootNote = nullptr;
        // A view that left the column while the drag moved is not told.
        if (m_host->dropNoteViews().contains(target))
            target->exitDragging(info);
    }
    setColumnHighlighted(false);
}

bool NoteLineRecolour::performDragOperation(const QVariantMap &info)
{
    if (m_lastDropFootNote) {
        QlDropTarget *target = m_lastDropFootNote;
        m_lastDropFootNote = nullptr;
        setColumnHighlighted(false);
        // The stored pointer may be stale, so it is only compared with the current views until
        // found among them; otherwise the drop is refused.
        if (!m_host->dropNoteViews().contains(target))
            return false;
        return target->performDragOperation(info);
    }
    setColumnHighlighted(false);

    // Taken before addPageNoteAt runs below, since that call can end the selection the drag reads
    // from.
    const std::unique_ptr<QMimeData> frozen = frozenPasteboard(pasteboardOf(info), info);
    const QMimeData *mime = frozen.get();
    const QImage image = droppedImage(mime);
    const QString text = mime && mime->hasText() ? mime->text() : QString();

    QlBookNote *note = nullptr;
    if (m_host->editingNote()) {
        // A picture takes precedence over text: a drag offering both while a comment is typed goes
        // to the edited note as a picture.
        if (!image.isNull()) {
            note = m_host->editingNote();
        } else if (!text.isEmpty()) {
            if (QTextEdit *input = m_host->commentInputField())
                input->setPlainText(text);
            return true;
        } else {
            return true;
        }
    } else {
        note = m_host->addPageNoteAt(info.value(QStringLiteral("draggingLocation")).toPointF());
        // No note could be made here; the drop still counts as handled, but nothing is posted.
        if (!note)
            return true;
    }
    QVariantMap request = info;
    request.insert(QStringLiteral("note"), QVariant::fromValue(note));
    // Stored as a QObject pointer, the type pasteboardOf reads back. The frozen copy is destroyed
    // when this method returns, so a receiver must not keep the pointer.
    request.insert(QStringLiteral("draggingPasteboard"),
                   QVariant::fromValue(static_cast<QObject *>(frozen.get())));
    // The content is now a fixed copy, so the request no longer presents itself as coming from a
    // live selection.
    request.remove(QStringLiteral("draggingFromSelection"));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DragToNote"),
                                                              m_host->notifyObject(), request);
    return true;
}
