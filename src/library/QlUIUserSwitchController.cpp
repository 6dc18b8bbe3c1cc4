// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook switcher of a document and its rows.
#include "QlUIUserSwitchController.h"

#include "BookSwitchTexts_p.h"

#include <widgets/WidgetImages.h>
#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/FetchRequest.h>
#include <platform/ui/RowColumn.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {


// Looks up the English source for a key, then translates it in the "StudySwitchers" context. A key
// missing from the table stands for itself, so usText("Abc") asks for a translation of "Abc".
// Translation happens at each call and only the sources are static, so a translator installed
// later still takes effect.
QString usText(const char *key)
{
    static const QHash<QString, const char *> texts{
        {"BooksOfZizidozevu", "%1"},
        {"AnnotationTitle", "%1 (annotations)"},
        {"New annotation layer", "New annotation layer"},
        {"ImportAlert", "Do you want to have these notes displayed in the MindMap?"},
        {"DeleteNoteBookAlertTitle", "Delete notebook"},
        {"DeleteNoteBookAlertMsg", "Move the notebook “%1” to the Trash?"},
        {"DeleteNoteBookAlertCount", "Its %1 notes go with it, on every document; all can be recovered from the Trash."},
        {"DeleteNoteBookAlertCountOne", "Its one note goes with it, on any document; it can be recovered from the Trash."},
    };
    return QCoreApplication::translate("StudySwitchers", texts.value(QString::fromLatin1(key), key));
}

bool usIsDeck(QlTopic *t)
{
    return t && t->isFlashcardDeck();
}

} // namespace

// ---- Row ----

QlUserTableViewCell::QlUserTableViewCell(QlUIUserSwitchController *c, QWidget *parent)
    : QAbstractButton(parent), controller(c)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QlTheme::color(QlTheme::Role::Notebook, QString()));
    setPalette(pal);
    m_text = new QLabel(this);
    // Rich text detection is off, so a title such as "<b>x</b>" shows its tags literally instead
    // of being laid out as HTML.
    m_text->setTextFormat(Qt::PlainText); // titles of other authors' notebooks stay text
    m_text->setWordWrap(true);
    // The label lies over the row, which is itself the button. Without this, a press on the title
    // would end at the label's own area instead of counting as a click on the row.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f(QStringLiteral("Helvetica"));
    f.setWeight(QFont::Light);
    f.setPointSizeF(12);
    m_text->setFont(f);
    m_mindMap = new QPushButton(tr("Map"), this);
    m_mindMap->setObjectName(QStringLiteral("mindMapButton"));
    m_mindMap->setFlat(true);
    m_delete = new QPushButton(tr("Trash"), this);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setFlat(true);
    m_thumb = new QLabel(this);
    m_thumb->setObjectName(QStringLiteral("boardThumb"));
    m_thumb->setAccessibleName(tr("Mind map picture"));
    m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays hidden until setBoardThumb gets a picture; resizeEvent reads this visibility to decide
    // how wide the title may be.
    m_thumb->hide();
    connect(m_mindMap, &QPushButton::clicked, this, &QlUserTableViewCell::goMindMap);
    connect(m_delete, &QPushButton::clicked, this, [this] { delNotebook(); });
    // rowsHeight adds up these fixed heights, so three rows report 180.
    setFixedHeight(60);
}

QlUserTableViewCell::~QlUserTableViewCell()
{
    DelayedCall::cancelAll(this);
}

void QlUserTableViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int W = width();
    // At a width of 400 without a picture the title spans 30 to 300, where the buttons begin. With
    // one it ends at 250, where the picture begins. isVisibleTo is asked because a row not yet on
    // screen has no visible children, though its picture may already be set. A very narrow row
    // still keeps 40 for the title.
    m_text->setGeometry(30, 10, std::max(W - (m_thumb->isVisibleTo(this) ? 180 : 130), 40), 40);
    // One place for both: the switcher never shows them together.
    m_mindMap->setGeometry(W - 100, 10, 60, 40);
    m_delete->setGeometry(W - 100, 10, 60, 40);
    m_thumb->setGeometry(W - 150, 8, 44, 44);
}

void QlUserTableViewCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor text = QlTheme::color(QlTheme::Role::Text, QString());
    // A row chosen for import stands out as a selected row does.
    if (isChecked())
        p.fillRect(rect(), QlTheme::blend(QlTheme::color(QlTheme::Role::BookPage, QString()), text, 0.85));
    // The tick takes the strip from 34 to 4 pixels before the right edge. The buttons end 40
    // pixels before it, so the two don't overlap.
    if (m_marked) {
        p.setPen(QlTheme::color(QlTheme::Role::Tint, QString()));
        p.drawText(QRect(width() - 34, 0, 30, height()), Qt::AlignCenter, QStringLiteral("\u2713"));
    }
    if (hasFocus()) {
        p.setPen(QPen(QlTheme::color(QlTheme::Role::Tint, QString()), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void QlUserTableViewCell::setMarked(bool marked)
{
    m_marked = marked;
    update();
}

// Fits the picture into 44 by 44 at the screen's pixel ratio. A null image hides the label again
// and gives the title its room back. The title is placed here too because a new picture causes no
// resize of the row; the numbers must stay equal to those in resizeEvent.
void QlUserTableViewCell::setBoardThumb(const QImage &image)
{
    m_thumb->setPixmap(WidgetImages::fittedPixmap(image, QSize(44, 44), Qt::KeepAspectRatio, devicePixelRatioF()));
    m_thumb->setVisible(!image.isNull());
    // The picture sits left of the buttons; the title makes room for it.
    m_text->setGeometry(30, 10, std::max(width() - (image.isNull() ? 130 : 180), 40), 40);
}

// Leaves the popover, brings the host to its notes and then switches the topic, in that order. The
// new annotation layer row has an empty topicid and so does nothing here.
void QlUserTableViewCell::goMindMap()
{
    QlUIUserSwitchController *c = controller;
    if (!c || topicid.isEmpty())
        return;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("DismissPopover"), this);
    BookSwitchHost *h = c->host();
    h->boardGoToNotes();
    center->postNotificationName(QStringLiteral("ChangeCurrentTopic"), this,
                                 {{QStringLiteral("topicid"), topicid},
                                  {QStringLiteral("bookmd5"), c->currentBook()},
                                  {QStringLiteral("sync"), true}});
    // The switcher may be destroyed before the delayed block runs, so the block holds a guarded
    // pointer and asks for the host only if the switcher still exists.
    QPointer<QlUIUserSwitchController> guarded(c);
    AsyncTaskManager::performBlockDelay(
        [guarded] {
            if (guarded)
                guarded->host()->boardShowNotesBeside();
        },
        1.0);
}

// Asks, deletes the notebook and moves the reader to another topic. True means the deletion was
// carried out; a missing controller, tool or topic, or any answer but the first button, gives
// false with nothing changed.
bool QlUserTableViewCell::delNotebook()
{
    QlUIUserSwitchController *c = controller;
    auto tool = QlModelTool::globalInstance();
    QlTopic *t = tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr;
    if (!c || !t)
        return false;
    // The whole notebook goes, with its notes on other documents too: say how many.
    const qint64 count = tool->getNoteCount(topicid);
    // The count in the message covers the whole notebook, unlike the controller's getNoteCount,
    // which looks at one document. A row offering deletion has 0 by the latter, yet may report 12
    // here. With a count of 0 the question stands alone.
    QString message = usText("DeleteNoteBookAlertMsg").arg(t->title());
    if (count == 1)
        message += QLatin1Char('\n') + usText("DeleteNoteBookAlertCountOne");
    else if (count > 0)
        message += QLatin1Char('\n') + usText("DeleteNoteBookAlertCount").arg(count);
    AppPrompts *prompts = c->host()->prompts();
    // The answer is the index of the pressed button, so 0 is OK. A host without prompts counts as
    // Cancel: nothing is deleted unasked.
    const int answer = prompts ? prompts->runAlert({usText("DeleteNoteBookAlertTitle"), message, QString(),
                                                    {bsText("OKButton"), bsText("CancelButton")}})
                               : 1;
    if (answer != 0)
        return false;
    const QString id = topicid;
    // Asked before the deletion and used after it, so the answer describes the notebook while its
    // notes are still there.
    const bool referenced = tool->hasDeckRefBookmd5(id, QString());
    tool->deleteTopicNotes(id);
    if (referenced)
        tool->clearAllNotReferenced(id);
    // Only schedules the rebuild of the list. The notices below still name this row as their
    // sender.
    c->delayUpdate();
    const QString book = c->currentBook();
    // The deleted notebook can't stay current, so the reader is sent to the topic the tool names
    // as the document's empty one. The refresh at the end carries the same id.
    const QString empty = tool->getEmptyTopicOfBook(book);
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("ChangeCurrentTopic"), this,
                                 {{QStringLiteral("topicid"), empty}, {QStringLiteral("bookmd5"), book}});
    center->postNotificationName(QStringLiteral("saveDatabase"), c);
    center->postNotificationName(QStringLiteral("RefreshHomeWebView"), c);
    center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), empty}});
    return true;
}

// ---- Switcher ----

QlUIUserSwitchController::QlUIUserSwitchController(std::shared_ptr<BookSwitchHost> host, QObject *parent)
    : ImportableNotesList(parent), m_host(host ? std::move(host) : std::make_shared<BookSwitchHost>())
{
}

// Both the thumbnail observer and the delayed update capture this object, so both must go before
// its members do.
QlUIUserSwitchController::~QlUIUserSwitchController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
}

// Without an explicit object the switcher itself is the sender.
void QlUIUserSwitchController::post(const QString &name, const QVariantMap &info, QObject *object)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object ? object : this, info);
}

void QlUIUserSwitchController::loadView()
{
    // Rows of their own, not a list's cell widgets: a screen reader reaches each row and its
    // buttons.
    QScrollArea *area = makeRowColumn(tr("Notebooks of the document"));
    area->setObjectName(QStringLiteral("userSwitchTable"));
    area->setAccessibleName(tr("Notebooks of the document"));
    area->widget()->setAutoFillBackground(true);
    // rows, reloadData and the thumbnail handler all work through m_table, and reloadData does
    // nothing while it is null. The view therefore has to be loaded before a list can show.
    m_table = area;
    setView(area);
    // The null object accepts the notice from any sender; saveMindMapThumbnail itself decides
    // which ones concern this switcher.
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("SaveMindMapThumbnail"), nullptr,
                                                     [this](const Notification &n) { saveMindMapThumbnail(n); });
}

QList<QlUserTableViewCell *> QlUIUserSwitchController::rows() const
{
    return rowsOf<QlUserTableViewCell>(m_table);
}

int QlUIUserSwitchController::rowsHeight() const
{
    int height = 0;
    for (const QlUserTableViewCell *cell : rows())
        height += cell->height();
    return height;
}

// Frees the cached pictures while the list is off screen. Rows keep the pixmaps they already have,
// and viewWillAppear creates a new, empty cache. Code in between must expect a null m_thumbCache.
void QlUIUserSwitchController::viewDidDisappear(bool)
{
    m_thumbCache.reset();
}

// Returns a null image both for a topic not cached and while there is no cache.
QImage QlUIUserSwitchController::cachedThumbnail(const QString &topicid) const
{
    const QImage *image = m_thumbCache ? m_thumbCache->object(topicid) : nullptr;
    return image ? *image : QImage();
}

// Takes a freshly drawn mind map picture into the cache and onto its row. Notices are dropped
// while the table isn't visible, when they carry a focusNoteId, or when the id or the image is
// empty.
void QlUIUserSwitchController::saveMindMapThumbnail(const Notification &n)
{
    const QVariantMap &info = n.userInfo;
    if (!CheckNotify::checkNotifyObject(this, &n) || !m_table || !m_table->isVisible() || info.contains(QStringLiteral("focusNoteId")))
        return;
    const QString id = info.value(QStringLiteral("topicid")).toString();
    const QImage image = info.value(QStringLiteral("image")).value<QImage>();
    if (id.isEmpty() || image.isNull())
        return;
    // QCache takes ownership of the new image and deletes it on eviction, replacement or reset.
    if (m_thumbCache)
        m_thumbCache->insert(id, new QImage(image));
    // Only a row at least partly inside the viewport gets the picture now. For one scrolled out of
    // sight the cached copy is used when reloadData next builds the rows.
    const QRect shown = m_table->viewport()->rect();
    for (QlUserTableViewCell *cell : rows()) {
        if (cell->topicid == id && QRect(cell->mapTo(m_table->viewport(), QPoint()), cell->size()).intersects(shown)) {
            cell->setBoardThumb(image);
            break;
        }
    }
}

void QlUIUserSwitchController::viewWillAppear(bool)
{
    // An existing cache is kept if the view appears twice without disappearing. Each insert uses
    // the default cost of 1, so the limit means 100 pictures.
    if (!m_thumbCache)
        m_thumbCache = std::make_unique<QCache<QString, QImage>>(100);
    if (!m_table)
        return;
    // The colours are read from the theme at each appearance. The content widget gets the palette
    // as well because it fills its own background.
    QPalette pal = m_table->palette();
    pal.setColor(QPalette::Window, QlTheme::color(QlTheme::Role::Notebook, QString()));
    m_table->setPalette(pal);
    m_table->widget()->setPalette(pal);
}

// Turns the switcher into a chooser of notebooks to import from. The mode is set first because it
// decides both the filtering and the kind of rows, and view() comes before the update so that the
// table exists when rows are built. Either count pointer may be null.
void QlUIUserSwitchController::load(const QStringList &bookList, int *notebooks, int *referring)
{
    m_importNotesMode = true;
    view();
    updateDBFromBookList(bookList);
    if (notebooks)
        *notebooks = int(m_topics.size());
    if (referring)
        *referring = int(m_refTopics.size());
}

// An empty id leaves the present list as it is, whereas updateDBFromBookList with an empty list
// would clear it.
void QlUIUserSwitchController::updateDB(const QString &md5)
{
    if (!md5.isEmpty())
        updateDBFromBookList({md5});
}

void QlUIUserSwitchController::delayUpdate()
{
    // The current document is read when the call fires, not when it is scheduled, so a document
    // changed meanwhile is the one listed.
    DelayedCall::perform(this, QStringLiteral("updateDB"), 200, [this] { updateDB(currentBook()); });
}

// Keeps, in the given order, the ids of notebooks that have counted notes on the document and
// aren't flashcard decks. In import mode a notebook with notes that aren't hidden is dropped too,
// which leaves those reloadData titles "(annotations)". The tool is used unchecked: the caller
// must have made sure it exists.
QStringList QlUIUserSwitchController::filtered(const QList<QlTopic *> &candidates, const QString &md5,
                                               bool importMode) const
{
    auto tool = QlModelTool::globalInstance();
    QList<QlTopic *> kept;
    for (QlTopic *t : candidates) {
        if (!t)
            continue;
        const QString id = t->topicid();
        if (tool->getNoteCountBookmd5ExcludeTOCExcludeAnnotation(id, md5, true, false) == 0 || usIsDeck(t))
            continue;
        if (importMode && tool->hasNotesNotHidden(id))
            continue;
        kept << t;
    }
    QStringList ids;
    for (QlTopic *t : std::as_const(kept))
        ids << t->topicid();
    return ids;
}

// Fills the two lists, settles the current topic and rebuilds the rows. Without a tool or
// documents the lists end empty and the rows vanish. m_books is stored even then, and
// importNotesFromBoards later limits its copying to these documents.
void QlUIUserSwitchController::updateDBFromBookList(const QStringList &list)
{
    auto tool = QlModelTool::globalInstance();
    m_books = list;
    m_topics.clear();
    m_refTopics.clear();
    if (!tool || list.isEmpty()) {
        reloadData();
        return;
    }
    // Latest visit first; equal dates keep their order. A topic that can't be found counts with an
    // invalid date, which Qt orders before valid ones, so it ends up last.
    auto byVisit = [&](QStringList ids) {
        std::stable_sort(ids.begin(), ids.end(), [&](const QString &a, const QString &b) {
            QlTopic *ta = tool->getTopicFromId(a), *tb = tool->getTopicFromId(b);
            return (ta ? ta->lastvisit() : QDateTime()) > (tb ? tb->lastvisit() : QDateTime());
        });
        return ids;
    };
    // An import gathers notebooks over all given documents, while the plain switcher looks at the
    // first only. In both cases just the first section is sorted by visit; the referring notebooks
    // keep the tool's order.
    if (m_importNotesMode) {
        QStringList own;
        for (const QString &md5 : list) {
            own << filtered(tool->getTopicsOfBook(md5), md5, true);
            m_refTopics << filtered(tool->getRefTopicsOfBook(md5), md5, true);
        }
        m_topics = byVisit(own);
    } else {
        const QString first = list.first();
        m_topics = byVisit(filtered(tool->getTopicsOfBook(first), first, false));
        m_refTopics = filtered(tool->getRefTopicsOfBook(first), first, false);
    }
    // The topic set on the switcher wins over the host's, and the document's stored one is the
    // last resort. This must be settled before reloadData, since isMarked compares against it.
    m_currentTopic = !m_readerTopic.isEmpty() ? m_readerTopic : m_host->readerTopicId();
    if (m_currentTopic.isEmpty()) {
        QlBook *book = tool->getBookFromMd5(list.first());
        m_currentTopic = book ? book->currenttopicid() : QString();
    }
    reloadData();
}

// Counts this notebook's notes on the current document. The result decides whether a row offers
// the map or the trash button.
int QlUIUserSwitchController::getNoteCount(const QString &topicid) const
{
    auto tool = QlModelTool::globalInstance();
    const QString f = currentBook();
    if (!tool || f.isEmpty())
        return 0;
    store::FetchRequest request(QStringLiteral("BookNote"));
    // An id longer than 32 characters also matches notes stored under its first 32: a 40-character
    // id is compared whole and shortened. For shorter ids both comparisons are the same.
    request.setPredicateFormat(QStringLiteral("topicid = %@ and (bookmd5 = %@ or bookmd5 = %@)"),
                               {topicid, f, f.size() > 31 ? f.left(32) : f});
    request.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("zindex"), QStringLiteral("groupnoteid")});
    int count = 0;
    // Top-level, not hidden, not a contents entry; a missing flag word reads as 0.
    for (const QVariantMap &row : tool->fetchRows(request)) {
        // Narrowing to 32 bits turns the top flag bit into the sign: a stored 2147483648 becomes
        // negative and fails z >= 0. A value of 16385 fails the second test, as it contains 16384;
        // a value of 1 passes both.
        const qint32 z = qint32(row.value(QStringLiteral("zindex")).toLongLong());
        const QVariant group = row.value(QStringLiteral("groupnoteid"));
        if (z >= 0 && (z & 16384) == 0 && (group.isNull() || group.toString().isEmpty()))
            ++count;
    }
    return count;
}

// Section 0 holds the document's own notebooks, 1 the referring ones and 2 the single new
// annotation layer row, which an import doesn't offer.
int QlUIUserSwitchController::numberOfRows(int section) const
{
    if (section == 0)
        return int(m_topics.size());
    if (section == 1)
        return int(m_refTopics.size());
    return section == 2 && !m_importNotesMode ? 1 : 0;
}

// Gives an empty string for section 2 and for a row out of range, because QList::value falls back
// to a default.
QString QlUIUserSwitchController::topicAt(int section, int row) const
{
    if (section == 0)
        return m_topics.value(row);
    if (section == 1)
        return m_refTopics.value(row);
    return {};
}

bool QlUIUserSwitchController::isMarked(int section, int row) const
{
    if (m_editMode)
        return false;
    auto tool = QlModelTool::globalInstance();
    // The new layer row carries the tick when the current topic has no notes by this test, that
    // is, when the reader is already on an unused layer.
    if (section == 2)
        return tool && !m_currentTopic.isEmpty() && !tool->hasNotesExcludeTOC(m_currentTopic, true);
    return !m_currentTopic.isEmpty() && topicAt(section, row) == m_currentTopic;
}

QlUserTableViewCell *QlUIUserSwitchController::cellAt(int section, int row) const
{
    for (QlUserTableViewCell *cell : rows())
        if (cell->section == section && cell->row == row)
            return cell;
    return nullptr;
}

void QlUIUserSwitchController::reloadData()
{
    if (!m_table)
        return;
    auto tool = QlModelTool::globalInstance();
    // A row may hold the button whose press led here: it goes once its press has ended.
    for (QlUserTableViewCell *old : rows()) {
        // Detaching takes the old row out of the layout at once, so rows() and the insert
        // positions below see only new rows, although the object itself lives until the event loop
        // deletes it.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto *column = static_cast<QVBoxLayout *>(m_table->widget()->layout());
    for (int section = 0; section < 3; ++section) {
        for (int row = 0; row < numberOfRows(section); ++row) {
            auto *cell = new QlUserTableViewCell(this);
            cell->section = section;
            cell->row = row;
            const QString id = topicAt(section, row);
            cell->topicid = id;
            QString text;
            int count = 0;
            if (section <= 1) {
                QlTopic *t = tool ? tool->getTopicFromId(id) : nullptr;
                const QString title = t ? t->title() : QString();
                // A notebook whose notes are all hidden is shown as an annotation layer; any other
                // shows its bare title.
                text = tool && tool->hasNotesNotHidden(id) ? usText("BooksOfZizidozevu").arg(title)
                                                           : usText("AnnotationTitle").arg(title);
                count = getNoteCount(id);
            } else {
                text = usText("New annotation layer");
            }
            cell->textLabel()->setText(text);
            // The count stays 0 for the new layer row, which hides its map button, and the section
            // test hides its trash button. A listed notebook with 3 notes gets the map, one with 0
            // the trash, except in an import, where nothing can be deleted.
            cell->mindMapBtn()->setVisible(count != 0);
            cell->deleteBtn()->setVisible(count <= 0 && section <= 1 && !m_importNotesMode);
            cell->mindMapBtn()->setAccessibleName(tr("Open the mind map of %1").arg(text));
            cell->deleteBtn()->setAccessibleName(tr("Move %1 to the Trash").arg(text));
            const bool marked = isMarked(section, row);
            cell->setMarked(marked);
            cell->setAccessibleName(text + (marked ? tr(" (current)") : QString()));
            // In import mode choosing a row selects it, for as many notebooks as wanted.
            cell->setCheckable(m_importNotesMode);
            // Reports whether any row is still chosen, not which one changed: unchecking one of
            // two chosen rows still reports true.
            connect(cell, &QAbstractButton::toggled, this, [this] {
                if (m_importNotesMode && m_selectionChanged)
                    m_selectionChanged(!selectedTopics().isEmpty());
            });
            connect(cell, &QAbstractButton::clicked, this, [this, section, row] { didSelectRow(section, row); });
            // Goes before the layout's last item, which therefore stays at the end. With that item
            // alone the first row gets index 0, the next index 1, so the order of sections and
            // rows is kept.
            column->insertWidget(column->count() - 1, cell);
            // A rebuilt row starts without a picture, so one already cached is put back here.
            if (const QImage *image = m_thumbCache && !id.isEmpty() ? m_thumbCache->object(id) : nullptr)
                cell->setBoardThumb(*image);
        }
    }
}

void QlUIUserSwitchController::didSelectRow(int section, int row)
{
    // A managing list switches no notebook, but its new annotation layer row still starts one:
    // a row that answers nothing to a click would leave the user stuck.
    if (m_importNotesMode || (m_editMode && section != 2))
        return;
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    const QString topicid = section == 2 ? tool->getEmptyTopicOfBook(currentBook()) : topicAt(section, row);
    // The view state is saved while the old topic is still current; after the switch it would no
    // longer be the state being left.
    m_host->saveBookViewStatus();
    post(QStringLiteral("ChangeCurrentTopic"), {{QStringLiteral("topicid"), topicid}, {QStringLiteral("bookmd5"), currentBook()}});
    post(QStringLiteral("DismissPopover"));
}

// Has effect only on checkable rows, thus in import mode; a position without a row is ignored.
void QlUIUserSwitchController::setRowSelected(int section, int row, bool selected)
{
    if (QlUserTableViewCell *cell = cellAt(section, row); cell && cell->isCheckable())
        cell->setChecked(selected);
}

QStringList QlUIUserSwitchController::selectedTopics() const
{
    QStringList out;
    for (QlUserTableViewCell *cell : rows())
        if (cell->isChecked())
            out << topicAt(cell->section, cell->row);
    // Rows without a topic give empty strings, which must not reach the import as sources.
    out.removeAll(QString());
    return out;
}

// Copies the notes of the chosen notebooks into the current topic as one undo group. Answering No,
// or having no prompts, still copies; it only skips displaying the copies in the mind map.
void QlUIUserSwitchController::importNotesFromBoards()
{
    auto tool = QlModelTool::globalInstance();
    if (!tool || m_currentTopic.isEmpty())
        return;
    AppPrompts *prompts = m_host->prompts();
    const int answer = prompts ? prompts->runAlert({QString(), usText("ImportAlert"), QString(),
                                                    {bsText("YesButton"), bsText("NoButton")}})
                               : 1;
    const bool show = answer == 0;
    // Read once before copying, because the notices posted in the loop may lead to the rows being
    // rebuilt, and their check marks would go with them.
    const QStringList chosen = selectedTopics();
    QlUndoManager *undo = m_host->undoManager();
    undo->beginUndoGroup(QStringLiteral("cloneNotes"), {{QStringLiteral("topicid"), m_currentTopic}});
    // Remembers the document last switched to, so the topic change is posted only when the
    // document differs. With the reader on A and copies on A, B, B, one switch is posted.
    QString shown = m_host->readerBookMd5();
    for (const QString &source : chosen) {
        QList<QlBookNote *> notes = tool->getTopicNotesInBooks(source, m_books);
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(QStringLiteral("CloneNotesFrom"), {{QStringLiteral("count"), int(notes.size())}});
        // Notes are handed over for copying in the order they were highlighted, oldest first;
        // equal dates keep the tool's order.
        std::stable_sort(notes.begin(), notes.end(), [](QlBookNote *a, QlBookNote *b) {
            return a->valueForKey(QStringLiteral("highlight_date")).toDateTime()
                   < b->valueForKey(QStringLiteral("highlight_date")).toDateTime();
        });
        // Each source has its own map. Cloning fills it, so replacing the references has to come
        // afterwards.
        QlModelTool::CloneMap map;
        const QStringList copies = tool->cloneNotesToTopicNoteCloneMap(notes, m_currentTopic, map);
        tool->replaceAllReferenceFromCloneMap(map);
        if (show) {
            for (const QString &id : copies) {
                QlBookNote *n = tool->getNoteFromId(id);
                if (!n || n->toc() || n->annotation())
                    continue;
                if (n->bookmd5() != shown) {
                    post(QStringLiteral("ChangeCurrentTopic"), {{QStringLiteral("topicid"), m_currentTopic},
                                                                {QStringLiteral("bookmd5"), n->bookmd5()},
                                                                {QStringLiteral("sync"), true}});
                    shown = n->bookmd5();
                }
                if (n->mapSketch())
                    continue;
                // The reader is asked again rather than trusting shown, which only records what
                // was requested. If the reader is on the note's document, the note is detached
                // from its parent and sent to the map; otherwise it is just unhidden and dated
                // now.
                if (n->bookmd5() == m_host->readerBookMd5()) {
                    if (n->parentNote())
                        n->removeFromParent();
                    post(QStringLiteral("SendNoteToMap"), {{QStringLiteral("note"), QVariant::fromValue(n)}});
                } else {
                    n->setHidden(false);
                    n->setNote_date(QDateTime::currentDateTimeUtc());
                }
            }
        }
        // Marked for every source, also when the copies aren't displayed, since the topic has
        // gained notes either way.
        tool->setTopicDirty(m_currentTopic);
    }
    // Closed before the refresh notice, so nothing done in answer to that notice joins the undo
    // group.
    undo->endUndoGroup();
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), m_currentTopic}});
    post(QStringLiteral("DismissSummary"));
}
