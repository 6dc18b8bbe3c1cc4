// SPDX-License-Identifier: AGPL-3.0-or-later
// The mind-map switcher: spaces of the shown notebook by draft path, stored order and focus.
#include "IdeaSwitchController.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/QlPanes.h>
#include <app/QlTheme.h>
#include <board/QlUIZizidozevuController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <notebookpane/NotebookPaneServices.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/FetchRequest.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/RowColumn.h>
#include <reader/BookViewController.h>
#include <board/QlUIDetailViewController.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A key that is not in the table is handed to the translator as it stands, so a new caller still
// gets readable text before an entry is added here.
QString ideaText(const char *key)
{
    static const QHash<QString, const char *> texts{
        {"Untitled notebook", "Untitled notebook"},
        {"Child MindMaps", "Child MindMaps"},
        {"Done", "Done"},
    };
    return QCoreApplication::translate("StudySwitchers", texts.value(QString::fromLatin1(key), key));
}

// Gives null when there is no app delegate or when the window's controller is of another type, so
// callers test the result before using it.
QlUIZizidozevuController *ideaBoard(QWidget *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(window)) : nullptr;
}

} // namespace

// ---- Host ----

IdeaSwitchHost::~IdeaSwitchHost() = default;

namespace {
NoteSearchViewController *ideaPane(QWidget *window)
{
    QlUIZizidozevuController *board = ideaBoard(window);
    return board ? board->fSearchViewController() : nullptr;
}
} // namespace

// The pane is looked up at every call, so the answer follows the notebook the pane shows now. An
// empty string stands for no pane, and topic() and refreshParentMap() take it as no notebook.
QString IdeaSwitchHost::currTopic()
{
    NoteSearchViewController *pane = ideaPane(window);
    return pane ? pane->currTopic() : QString();
}

// A null note is a valid argument: didSelectRow() passes it for the root row, which has no note of
// its own.
void IdeaSwitchHost::changeFocusToNote(QlBookNote *note)
{
    if (NoteSearchViewController *pane = ideaPane(window))
        pane->changeFocusToNote(note);
}

void IdeaSwitchHost::dismissPopover()
{
    if (NoteSearchViewController *pane = ideaPane(window))
        pane->dismissPanePopover(true);
}

// Any missing link between window and reader gives false, and reloadData() then hides the menu
// button of each row.
bool IdeaSwitchHost::notesEditable()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *docs = app ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(window)) : nullptr;
    BookViewController *reader = docs ? docs->fBookViewController() : nullptr;
    return reader && reader->isNoteEditable(QString());
}

// ---- Row ----

IdeaSwitchCell::IdeaSwitchCell(IdeaSwitchController *c, QWidget *parent)
    : QAbstractButton(parent), controller(c)
{
    m_level = new QLabel(this);
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    QFont font = m_text->font();
    font.setPixelSize(14);
    m_text->setFont(font);
    m_icon->setScaledContents(true);
    // The level marker is laid out but stays hidden.
    m_level->hide();
    // The labels cover much of the row, so they let the mouse through: presses, drags and releases
    // over them must reach the row, which is the button. The two push buttons keep their own
    // clicks.
    for (QLabel *l : {m_level, m_icon, m_text})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title = new QPushButton(QStringLiteral("Aa"), this);
    m_title->setObjectName(QStringLiteral("titleDictionaryButton"));
    m_title->setFlat(true);
    m_title->setAccessibleName(tr("Title dictionary"));
    m_menu = new QPushButton(QStringLiteral("⋯"), this);
    m_menu->setObjectName(QStringLiteral("menuButton"));
    m_menu->setFlat(true);
    m_menu->setAccessibleName(tr("Commands of this map"));
    connect(m_title, &QPushButton::clicked, this, &IdeaSwitchCell::titleClick);
    connect(m_menu, &QPushButton::clicked, this, &IdeaSwitchCell::menuClick);
    // The same 44 is what heightForRow() reports for a shown row and what resizeEvent() uses for
    // the buttons' side.
    setFixedHeight(44);
}

// Places the children by hand from draftPath and the icon's pixmap. Both have to be set before the
// row gets its size, as reloadData() does; changing them later shows no effect until the next
// resize.
void IdeaSwitchCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int W = width(), H = height();
    // Each step deeper indents by five sixths of the step above it, so deep paths stay narrow.
    double indent = 0, step = 20;
    // A path of two ancestors gives 20 + 16.67 = 36.67, rounded to 37, so the icon starts at 57
    // and the title at 93. The steps add up to less than 120 however deep the path, so the icon
    // stays within 140 of the left edge.
    for (qsizetype k = 0; k < draftPath.size(); ++k, step *= 5.0 / 6.0)
        indent += step;
    const int iconX = 20 + int(std::lround(indent));
    m_icon->setGeometry(iconX, (H - 25) / 2, 25, 25);
    // A row without a pixmap, such as the root row, starts its title where the icon would have
    // been.
    const int textX = m_icon->pixmap().isNull() ? iconX : iconX + 36;
    // The lower bound of 40 keeps the width positive when a deep path meets a narrow list.
    m_text->setGeometry(textX, 0, std::max(W - textX - 86, 40), H);
    m_level->setGeometry(textX - 40, (H - 25) / 2, 30, 25);
    m_menu->setGeometry(W - 50, 0, 44, 44);
    m_title->setGeometry(W - 94, 0, 44, 44);
}

// Paints the whole background itself, as the button base class draws nothing. A row being dragged
// looks like the selected one, and that is the sole sign of a drag, so every change of m_dragging
// during a gesture needs an update().
void IdeaSwitchCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppDelegate::themeColor(QlTheme::Role::Notebook));
    if (selected || m_dragging)
        p.fillRect(rect(), QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::BookPage),
                                          AppDelegate::themeColor(QlTheme::Role::Text), 0.85));
    if (hasFocus()) {
        p.setPen(QPen(AppDelegate::themeColor(QlTheme::Role::Tint), 1, Qt::DotLine));
        // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
        // height, hence 2 off the size beyond the shift of 1; otherwise the right and bottom edges
        // would be cut.
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

// Keeps the starting point for the distance test in mouseMoveEvent() and drops any drag state left
// from an earlier press.
void IdeaSwitchCell::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    m_dragging = false;
    QAbstractButton::mousePressEvent(event);
}

// A press turns into a drag when the list is being reordered, the row belongs to section 1, the
// left button is down and the pointer has gone the platform's drag distance. Until then the base
// class treats it as an ordinary button press.
void IdeaSwitchCell::mouseMoveEvent(QMouseEvent *event)
{
    IdeaSwitchController *c = controller;
    if (c && c->isEditing() && section == 1 && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragging = true;
        // The row stops looking pressed, and since the release of a drag is not passed to the base
        // class, no click follows it.
        setDown(false);
        update();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void IdeaSwitchCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        QAbstractButton::mouseReleaseEvent(event);
        return;
    }
    // The state is cleared before moveRow(), which rebuilds the list and detaches this row.
    m_dragging = false;
    update();
    // The row dropped on takes the dragged one's place among the siblings.
    IdeaSwitchController *c = controller;
    if (!c)
        return;
    // Each row's rectangle is in its own coordinates, so the drop point and the candidates are
    // compared in global ones. Rows that are not siblings are hidden while reordering and fail
    // isVisible(); a drop outside every candidate changes nothing.
    const QPoint at = mapToGlobal(event->position().toPoint());
    for (IdeaSwitchCell *other : c->rows()) {
        if (other != this && other->section == 1 && other->isVisible()
            && QRect(other->mapToGlobal(QPoint()), other->size()).contains(at)) {
            // Returning at once matters: moveRow() can replace all the rows, so the list being
            // walked is out of date. This row itself lives on until the event loop runs, because
            // reloadData() deletes with deleteLater().
            c->moveRow(row, other->row);
            return;
        }
    }
}

// ---- Switcher ----

IdeaSwitchController::IdeaSwitchController(std::shared_ptr<IdeaSwitchHost> host, QObject *parent)
    : ViewController(parent), m_host(host ? std::move(host) : std::make_shared<IdeaSwitchHost>())
{
    setTitle(ideaText("Child MindMaps"));
    // Both notifications just set the dirty flag. The list on screen stays as it is, and the
    // parent map is rebuilt by the next prepare(), so a burst of changes costs one query.
    NotificationCenter *center = NotificationCenter::defaultCenter();
    for (const char *name : {"MindMapDirty", "RefreshAfterDBChange"})
        center->addObserver(this, QString::fromLatin1(name), nullptr, [this](const Notification &) { mindMapDirty(); });
}

IdeaSwitchController::~IdeaSwitchController()
{
    // The observers capture this, so they must be gone before the object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void IdeaSwitchController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

// Looked up anew at each call instead of being kept, so a change of notebook is followed. Callers
// have to expect null.
QlTopic *IdeaSwitchController::topic() const
{
    auto tool = QlModelTool::globalInstance();
    const QString id = m_host->currTopic();
    return tool && !id.isEmpty() ? tool->getTopicFromId(id) : nullptr;
}

void IdeaSwitchController::loadView()
{
    // Rows of their own, not a list's cell widgets: a screen reader reaches each row and its
    // buttons.
    QScrollArea *area = makeRowColumn(ideaText("Child MindMaps"));
    area->setObjectName(QStringLiteral("ideaSwitchTable"));
    area->setAccessibleName(ideaText("Child MindMaps"));
    area->widget()->setAutoFillBackground(true);
    m_table = area;
    setView(area);
}

QList<IdeaSwitchCell *> IdeaSwitchController::rows() const
{
    // Reads the rows from the table at each call, so the controller holds no row list of its own
    // that reloadData() would have to keep in step.
    return rowsOf<IdeaSwitchCell>(m_table);
}

void IdeaSwitchController::viewWillAppear(bool)
{
    prepare();
}

void IdeaSwitchController::viewWillDisappear(bool)
{
    // A row's menu goes with the list.
    dismissMenu(false);
}

// The order of steps matters: the parent map feeds the draft paths, the sort needs draftPath and
// origIndex in every entry, and refreshTextLinks() ends by building the rows from the sorted list.
// The opener must have set the child maps before this runs.
void IdeaSwitchController::prepare()
{
    refreshParentMap();
    QSet<QString> ids;
    for (const QVariantMap &e : std::as_const(m_childMindMaps))
        ids.insert(e.value(QStringLiteral("noteid")).toString());
    QList<QVariantMap> prepared;
    for (int i = 0; i < m_childMindMaps.size(); ++i) {
        QVariantMap e = m_childMindMaps.at(i);
        e.insert(QStringLiteral("draftPath"), draftPathForNote(e.value(QStringLiteral("noteid")).toString(), ids));
        // The place in the opener's list is the fallback sort key for an entry that has no stored
        // order.
        e.insert(QStringLiteral("origIndex"), i);
        prepared << e;
    }
    m_childMindMaps = prepared;
    sortChildMindMaps();
    refreshTextLinks();
}

// Fills m_parentMap with child id to parent id for the current notebook, from two sources: a
// note's own group id and the child ids listed in its parent's mindlinks. It does nothing while
// the map is still up to date.
void IdeaSwitchController::refreshParentMap()
{
    if (!m_dirty)
        return;
    auto tool = QlModelTool::globalInstance();
    m_parentMap.clear();
    const QString topicid = m_host->currTopic();
    if (tool && !topicid.isEmpty()) {
        // Saving comes before the query, so changes still held in memory are written before the
        // rows are read.
        tool->savedb();
        store::FetchRequest request(QStringLiteral("BookNote"));
        // A missing flag word reads as 0: not hidden.
        request.setPredicateFormat(QStringLiteral("topicid = %@ and (zindex = nil or zindex >= 0)"), {topicid});
        request.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("mindlinks"), QStringLiteral("groupnoteid")});
        request.setSortDescriptors({{QStringLiteral("highlight_date"), true}});
        for (const QVariantMap &row : tool->fetchRows(request)) {
            const QString id = row.value(QStringLiteral("noteid")).toString();
            const QString group = row.value(QStringLiteral("groupnoteid")).toString();
            // A later insert replaces an earlier one for the same child. Where two rows name
            // different parents, the one later in highlight_date order therefore wins, which makes
            // the sort order of the request part of the result.
            if (!group.isEmpty())
                m_parentMap.insert(id, group);
            // With noteid G and mindlinks "A|B", both A and B get G as parent; empty pieces
            // between bars are skipped.
            for (const QString &child : row.value(QStringLiteral("mindlinks")).toString().split(QLatin1Char('|'), Qt::SkipEmptyParts))
                m_parentMap.insert(child, id);
        }
    }
    m_dirty = false;
}

// Climbs the parent map and keeps the ancestors that are themselves in the list, outermost first.
// With parents D to C to B to A and a list holding A, B and D, the path of D is A, B: C is passed
// over but the climb goes on through it.
QStringList IdeaSwitchController::draftPathForNote(const QString &noteid, const QSet<QString> &noteSet) const
{
    QStringList path;
    QSet<QString> visited;
    QString p = m_parentMap.value(noteid);
    // The visited set ends the climb when the links form a loop, which would otherwise never
    // finish.
    while (!p.isEmpty() && !visited.contains(p)) {
        if (noteSet.contains(p))
            path.prepend(p);
        visited.insert(p);
        p = m_parentMap.value(p);
    }
    return path;
}

// Builds a text key from the keys of the listed ancestors followed by the entry's own. A parent's
// key is thus a prefix of its children's: a parent at 00000001 with a child at 00000003 gives the
// child 0000000100000003, which sorts after the parent and before a sibling of the parent at
// 00000002.
QString IdeaSwitchController::entryKey(const QVariantMap &entry, const QHash<QString, QVariantMap> &byId,
                                       const QVariantMap &sortMap) const
{
    auto own = [&](const QVariantMap &e) {
        const QVariant stored = sortMap.value(e.value(QStringLiteral("noteid")).toString());
        // A missing value, or one that is not a string, falls back to the opener's order.
        if (stored.typeId() == QMetaType::QString)
            return stored.toString();
        // Zero padding to eight digits makes text order equal number order: 2 becomes 00000002 and
        // 10 becomes 00000010, where plain "10" would come before "2". moveRow() must write the
        // same width.
        return QStringLiteral("%1").arg(e.value(QStringLiteral("origIndex")).toInt(), 8, 10, QLatin1Char('0'));
    };
    QString key;
    for (const QString &x : entry.value(QStringLiteral("draftPath")).toStringList()) {
        if (byId.contains(x))
            key += own(byId.value(x));
    }
    return key + own(entry);
}

// Expects the entries as prepare() leaves them, with draftPath and origIndex filled in. It reads
// the stored order from the notebook's options, so a new order has to be stored there before this
// is called.
void IdeaSwitchController::sortChildMindMaps()
{
    QHash<QString, QVariantMap> byId;
    for (const QVariantMap &e : std::as_const(m_childMindMaps))
        byId.insert(e.value(QStringLiteral("noteid")).toString(), e);
    QlTopic *t = topic();
    const QVariantMap sortMap = t ? t->options().value(QStringLiteral("draftSortMap")).toMap() : QVariantMap();
    QList<QPair<QString, QVariantMap>> keyed;
    for (const QVariantMap &e : std::as_const(m_childMindMaps))
        keyed.append({entryKey(e, byId, sortMap), e});
    // Keys can be equal, for example a stored 00000002 beside an unstored entry whose origIndex is
    // 2; the stable sort leaves such entries in the order they had.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    m_childMindMaps.clear();
    for (const auto &k : std::as_const(keyed))
        m_childMindMaps << k.second;
}

// With text links turned off the list stays empty, and reloadData() then shows no title-dictionary
// button. The table is rebuilt in either case.
void IdeaSwitchController::refreshTextLinks()
{
    m_dictNotesInfo.clear();
    QlTopic *t = topic();
    const QVariantMap options = t ? t->options() : QVariantMap();
    if (options.value(QStringLiteral("enableTextLinks")).toBool()) {
        for (const QVariant &v : options.value(QStringLiteral("dictNotesInfo")).toList())
            m_dictNotesInfo << v.toMap();
    }
    reloadData();
}

QImage IdeaSwitchController::levelPointImage(int type) const
{
    // The image has the size resizeEvent() gives the marker label, so the shape is shown unscaled.
    QImage image(30, 25, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::Text),
                              AppDelegate::themeColor(QlTheme::Role::Background), 0.7));
    QPainterPath path;
    if (type == 0) {
        path.addEllipse(QRectF(12, 9, 6, 6));
    } else if (type == 1) {
        path.moveTo(8, 8);
        path.lineTo(15, 16);
        path.lineTo(22, 8);
        path.closeSubpath();
    } else if (type == 2) {
        path.moveTo(11, 5);
        path.lineTo(19, 12);
        path.lineTo(11, 19);
        path.closeSubpath();
    }
    p.drawPath(path);
    return image;
}

QImage IdeaSwitchController::rowIconImage(bool draft) const
{
    // The image holds 40 by 40 pixels, but its device pixel ratio of 2 lets the drawing below use
    // coordinates from 0 to 20. The label then scales the result to its own 25 by 25.
    const qreal scale = 2;
    QImage image(QSize(20, 20) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppDelegate::themeColor(QlTheme::Role::Text), 1.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    if (draft) {
        p.drawEllipse(QRectF(5, 1.5, 10, 10));
        p.drawLine(QPointF(8, 14.5), QPointF(12, 14.5));
        p.drawLine(QPointF(8.5, 17), QPointF(11.5, 17));
    } else {
        p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
        p.drawEllipse(QRectF(7, 7, 6, 6));
    }
    return image;
}

// Section 0 is the whole map, 1 the child maps, 2 the sketch maps. The last is empty for the
// draft-map window, in step with numberOfSections(), which leaves it out there.
int IdeaSwitchController::numberOfRows(int section) const
{
    switch (section) {
    case 0:
        return 1;
    case 1:
        return int(m_childMindMaps.size());
    case 2:
        return m_fromDraft ? 0 : int(m_sketchMindMaps.size());
    default:
        return 0;
    }
}

// A row out of range, like any row of section 0, gives an empty map, so callers see an empty note
// id and need no bounds check.
QVariantMap IdeaSwitchController::entryAt(int section, int row) const
{
    if (section == 1)
        return m_childMindMaps.value(row);
    if (section == 2)
        return m_sketchMindMaps.value(row);
    return {};
}

// Siblings are entries whose whole path equals the one being reordered. For the path A, an entry
// with path A can move, while one with path A, B cannot.
bool IdeaSwitchController::canMoveRow(int section, int row) const
{
    return m_editing && section == 1
           && entryAt(1, row).value(QStringLiteral("draftPath")).toStringList() == m_reorderDraftPath;
}

// Height 0 is the sign for reloadData() to hide the row, so while reordering, the root row and
// section 2 disappear along with the non-siblings.
int IdeaSwitchController::heightForRow(int section, int row) const
{
    if (!m_editing)
        return 44;
    return canMoveRow(section, row) ? 44 : 0;
}

IdeaSwitchCell *IdeaSwitchController::cellAt(int section, int row) const
{
    for (IdeaSwitchCell *cell : rows())
        if (cell->section == section && cell->row == row)
            return cell;
    return nullptr;
}

bool IdeaSwitchController::isRowSelected(int section, int row) const
{
    IdeaSwitchCell *cell = cellAt(section, row);
    return cell && cell->selected;
}

// Throws all rows away and builds them from the current lists and flags. A row's section and row
// numbers index those lists, so any change of order or content must be followed by this call
// before a row is used.
void IdeaSwitchController::reloadData()
{
    // Asking for the view makes sure loadView() has run and m_table is set, since the code below
    // uses it unchecked.
    view();
    // A row may hold the menu button whose command led here: it goes once its press has ended.
    for (IdeaSwitchCell *old : rows()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto *column = static_cast<QVBoxLayout *>(m_table->widget()->layout());
    const QColor text = AppDelegate::themeColor(QlTheme::Role::Text);
    const QColor links[] = {AppDelegate::themeColor(QlTheme::Role::TitleLink0),
                            AppDelegate::themeColor(QlTheme::Role::TitleLink1),
                            AppDelegate::themeColor(QlTheme::Role::TitleLink2),
                            AppDelegate::themeColor(QlTheme::Role::TitleLink3)};
    const bool editable = m_host->notesEditable();
    QlTopic *t = topic();
    const QVariantMap options = t ? t->options() : QVariantMap();
    QPalette back = m_table->palette();
    back.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Notebook));
    m_table->setPalette(back);
    m_table->widget()->setPalette(back);
    const QImage dot = levelPointImage(0);
    const QImage idea = rowIconImage(true), focus = rowIconImage(false);
    for (int section = 0; section < numberOfSections(); ++section) {
        for (int row = 0; row < numberOfRows(section); ++row) {
            // The row is created without a parent; inserting it into the column's layout further
            // down gives it one, which then owns it.
            auto *cell = new IdeaSwitchCell(this);
            cell->section = section;
            cell->row = row;
            const QVariantMap e = entryAt(section, row);
            QString title;
            if (section == 0) {
                // The whole map goes by the notebook's name.
                title = t ? t->title().trimmed() : QString();
                if (title.isEmpty())
                    title = ideaText("Untitled notebook");
            } else {
                title = e.value(QStringLiteral("title")).toString();
                cell->noteid = e.value(QStringLiteral("noteid")).toString();
                if (section == 1) {
                    cell->draftPath = e.value(QStringLiteral("draftPath")).toStringList();
                    cell->levelView()->setPixmap(QPixmap::fromImage(dot));
                }
                const bool draft = section == 1 && e.value(QStringLiteral("draft")).toBool();
                cell->iconView()->setPixmap(QPixmap::fromImage(draft ? idea : focus));
                cell->iconView()->setObjectName(draft ? QStringLiteral("idea") : QStringLiteral("focus"));
            }
            cell->textLabel()->setText(title);
            // An empty focus id means the whole map is shown, so it marks the root row as current.
            const bool focused = section == 0 ? m_focusNoteId.isEmpty() : cell->noteid == m_focusNoteId;
            // With the draft-map window open, the space of the main map is dimmed in its list.
            cell->dimmed = m_splitMode && m_fromDraft
                           && (section == 0 ? m_otherFocusNoteId.isEmpty() : (!cell->noteid.isEmpty() && cell->noteid == m_otherFocusNoteId));
            cell->textLabel()->setStyleSheet(
                QStringLiteral("color: %1;")
                    .arg((cell->dimmed ? AppDelegate::themeColor(QlTheme::Role::Disable) : text)
                             .name()));
            cell->menuBtn()->setHidden(!editable || m_editing);
            cell->titleBtn()->setHidden(true);
            // Looks for the dictionary colour of this row. INT_MIN means the row has no title
            // dictionary and its button stays hidden; any other value, including -1, shows the
            // button.
            int index = -1;
            if (!cell->noteid.isEmpty()) {
                for (const QVariantMap &d : std::as_const(m_dictNotesInfo)) {
                    if (d.value(QStringLiteral("noteid")).toString() == cell->noteid) {
                        // The narrowing to 32 bits turns a stored 4294967295 into -1.
                        index = int(qint32(d.value(QStringLiteral("index")).toLongLong()));
                        break;
                    }
                }
                // As -1 is both the starting value and a possible stored index, a second pass
                // tells "not listed" from "listed with -1".
                if (index == -1 && std::none_of(m_dictNotesInfo.begin(), m_dictNotesInfo.end(), [&](const QVariantMap &d) {
                        return d.value(QStringLiteral("noteid")).toString() == cell->noteid;
                    }))
                    index = INT_MIN;
            } else if (section == 0 && options.value(QStringLiteral("enableTextLinks")).toBool()
                       && options.value(QStringLiteral("selfDictionary"), true).toBool()) {
                // The root row takes its index from the notebook's own options. A missing
                // selfDictionary counts as true and a missing dictIndex as 0.
                index = options.value(QStringLiteral("dictIndex")).toInt();
            } else {
                index = INT_MIN;
            }
            if (index != INT_MIN) {
                // colorIndex keeps the raw value, while the colour and the button's property fall
                // back to 0 outside 0 to 3. An index of 7 gives colorIndex 7, the first link
                // colour and property 0.
                cell->colorIndex = index;
                const QColor c = index >= 0 && index <= 3 ? links[index] : links[0];
                cell->titleBtn()->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
                cell->titleBtn()->setProperty("colorIndex", index >= 0 && index <= 3 ? index : 0);
                cell->titleBtn()->setHidden(m_editing);
            }
            cell->selected = focused;
            cell->setAccessibleName(title + (cell->dimmed ? tr(" (shown in the main map)") : QString())
                                    + (focused ? tr(" (current)") : QString()));
            connect(cell, &QAbstractButton::clicked, this, [this, section, row] { didSelectRow(section, row); });
            // Rows go in ahead of the column's last item, so that item remains at the end and the
            // rows keep the order in which they are built.
            column->insertWidget(column->count() - 1, cell);
            // While reordering, only the siblings being ordered are shown.
            cell->setHidden(heightForRow(section, row) == 0);
        }
    }
}

void IdeaSwitchController::didSelectRow(int section, int row)
{
    // While reordering, a press too short to become a drag still ends in a click, which must not
    // change the focus.
    if (m_editing)
        return;
    const QString id = entryAt(section, row).value(QStringLiteral("noteid")).toString();
    if (m_splitMode) {
        // True for the row whose space the other window is showing. In the draft-map window's list
        // that row is the dimmed one and choosing it does nothing; in the main list the draft-map
        // window is told to close first, and the main map then takes the space over.
        const bool isOther = section == 0 ? m_otherFocusNoteId.isEmpty() : (!id.isEmpty() && id == m_otherFocusNoteId);
        if (isOther) {
            if (m_fromDraft)
                return;
            post(QStringLiteral("CloseDraftMindMap"));
        }
    }
    auto tool = QlModelTool::globalInstance();
    const QString topicid = m_host->currTopic();
    if (section == 0) {
        if (m_fromDraft)
            post(QStringLiteral("OpenDraftMindMap"), {{QStringLiteral("topic"), topicid},
                                                      {QStringLiteral("draft"), true},
                                                      {QStringLiteral("nofocus"), true}});
        else
            m_host->changeFocusToNote(nullptr);
    } else if (QlBookNote *note = tool && !id.isEmpty() ? tool->getNoteFromId(id) : nullptr) {
        if (m_fromDraft)
            post(QStringLiteral("OpenDraftMindMap"), {{QStringLiteral("topic"), topicid},
                                                      {QStringLiteral("note"), QVariant::fromValue(note)},
                                                      {QStringLiteral("draft"), true},
                                                      {QStringLiteral("nofocus"), true}});
        else
            m_host->changeFocusToNote(note);
        // Section 2 is not counted, and within section 1 the note itself decides which event is
        // recorded.
        if (section == 1)
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(note->draft() ? QStringLiteral("SwitchChildMindMap")
                                                     : QStringLiteral("SwitchFocusNote"),
                                       {});
    }
    // Reached too when the chosen entry's note cannot be found: the popover closes and the focus
    // stays.
    m_host->dismissPopover();
}

// Call it only while not reordering: the bar items saved here are the ones doneEditing() puts
// back, so they must be the normal ones.
void IdeaSwitchController::startReorder(const QStringList &draftPath)
{
    m_leftBack = navigationItem().leftBarItems;
    m_rightBack = navigationItem().rightBarItems;
    // The action is made once and reused, so its connection is not added again at each reordering.
    if (!m_doneAction) {
        m_doneAction = new QAction(ideaText("Done"), this);
        m_doneAction->setObjectName(QStringLiteral("doneReorder"));
        connect(m_doneAction, &QAction::triggered, this, &IdeaSwitchController::doneEditing);
    }
    navigationItem().leftBarItems = {};
    navigationItem().rightBarItems = {m_doneAction};
    if (NavigationController *nav = navigationController())
        nav->refreshNavigationBar();
    // The offset is read before the rebuild, since hiding all but the siblings shortens the list
    // and moves its scroll position.
    m_saveOffset = m_table ? m_table->verticalScrollBar()->value() : 0;
    m_reorderDraftPath = draftPath;
    m_editing = true;
    reloadData();
}

// Both numbers index the whole child-map list, not the siblings alone. With A, A1 (child of A), B,
// C and the top level being ordered, moving 3 to 0 gives C, A, A1, B and stores C as 0, A as 1 and
// B as 2.
void IdeaSwitchController::moveRow(int fromRow, int toRow)
{
    if (!m_editing || fromRow == toRow || fromRow < 0 || toRow < 0 || fromRow >= m_childMindMaps.size()
        || toRow >= m_childMindMaps.size())
        return;
    // The move is made on a copy, so leaving early for want of a notebook keeps the list as it
    // was.
    QList<QVariantMap> moved = m_childMindMaps;
    moved.move(fromRow, toRow);
    QlTopic *t = topic();
    auto tool = QlModelTool::globalInstance();
    if (!t || !tool)
        return;
    QVariantMap options = t->options();
    // Starting from the stored map keeps the keys of entries at other levels, which the loop below
    // passes over.
    QVariantMap sortMap = options.value(QStringLiteral("draftSortMap")).toMap();
    int counter = 0;
    for (const QVariantMap &e : std::as_const(moved)) {
        if (e.value(QStringLiteral("draftPath")).toStringList() != m_reorderDraftPath)
            continue;
        // All siblings are numbered afresh, not just the moved one, so none is left to its
        // origIndex among stored keys.
        sortMap.insert(e.value(QStringLiteral("noteid")).toString(),
                       QStringLiteral("%1").arg(counter++, 8, 10, QLatin1Char('0')));
    }
    options.insert(QStringLiteral("draftSortMap"), sortMap);
    t->setOptions(options);
    tool->setTopicDirty(t->topicid());
    tool->savedb();
    // The list is sorted again from the stored order instead of taking over the moved copy: this
    // brings the descendants along, placing them right after their parent wherever it went.
    sortChildMindMaps();
    reloadData();
}

void IdeaSwitchController::doneEditing()
{
    navigationItem().leftBarItems = m_leftBack;
    navigationItem().rightBarItems = m_rightBack;
    if (NavigationController *nav = navigationController())
        nav->refreshNavigationBar();
    // Cleared before the rebuild, because reloadData() uses the flag to decide which rows and
    // buttons are hidden.
    m_editing = false;
    reloadData();
    QPointer<IdeaSwitchController> self(this);
    const int offset = m_saveOffset;
    // A scroll bar limits a value to its current range, and the range grows back once the rebuilt
    // rows are laid out, so the old offset is set after a delay. By then the list may be gone,
    // hence the guarded pointer.
    AsyncTaskManager::performBlockDelay(
        [self, offset] {
            if (self && self->m_table)
                self->m_table->verticalScrollBar()->setValue(offset);
        },
        0.2);
}

// ---- Installation ----

void installIdeaSwitcher()
{
    NotebookPaneServices::childMapSwitcher() = [](QObject *pane, const NotebookPaneServices::ChildMapRequest &r) -> ViewController * {
        // One list per pane, kept for its parent map between openings.
        auto *list = pane ? pane->findChild<IdeaSwitchController *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (!list) {
            // The window is taken when the list is first made. If the pane is not a view
            // controller or has no view, the host is left without a window.
            auto host = std::make_shared<IdeaSwitchHost>();
            if (auto *vc = qobject_cast<ViewController *>(pane))
                host->window = vc->view() ? vc->view()->window() : nullptr;
            list = new IdeaSwitchController(host, pane);
        }
        list->setChildMindMaps(r.childMindMaps);
        // Clears sketch maps a kept list may still hold, so section 2 has no rows when the list is
        // opened through here.
        list->setSketchMindMaps({});
        list->setFocusNoteId(r.focusNoteId);
        list->setOtherFocusNoteId(r.otherFocusNoteId);
        list->setSplitMode(r.splitMode);
        list->setFromDraft(r.fromDraft);
        // A kept list may have been closed in the middle of a reordering. Ending it here restores
        // the bar items and shows all rows again; paths and order for the new entries come later,
        // when viewWillAppear() calls prepare().
        if (list->isEditing())
            list->doneEditing();
        list->setTitle(QCoreApplication::translate("StudySwitchers", "Child MindMaps"));
        return list;
    };
}
