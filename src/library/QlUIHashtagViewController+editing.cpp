// SPDX-License-Identifier: AGPL-3.0-or-later
// Creating, renaming and removing hashtags, the inline rename editor, and the installation of
// the window's popups.
#include "QlUIHashtagViewController.h"
#include "HiddenNotesController.h"
#include "QlInputSuggestionController.h"
#include "QlUITopicSelectController.h"

#include <app/QlCoachTaskManager.h>
#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlPanes.h>
#include <board/DocumentPaneParts.h>
#include <db/HashtagIndex.h>
#include <editor/NoteEditorServices.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NotebookPaneServices.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/FetchRequest.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

bool allowedTagUnit(QChar c)
{
    static const QString excluded = QStringLiteral("!@#$%^&*()-={[]}|;:',<>.?/");
    if (c == QLatin1Char('_') || c == QLatin1Char(':'))
        return true;
    // One UTF-16 unit at a time: half of a surrogate pair is no letter, so characters outside
    // the Basic Multilingual Plane are refused.
    if (c.isSurrogate())
        return false;
    return (c.isLetterOrNumber() || c.isMark()) && !excluded.contains(c);
}

QString trimBlanksAndTabs(const QString &text)
{
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

bool QlUIHashtagViewController::validHashtagName(const QString &text)
{
    QString name = trimBlanksAndTabs(text);
    if (name.startsWith(QLatin1Char('#')))
        name.remove(0, 1);
    // A name of only "#" would make the bare tag "#".
    if (name.isEmpty())
        return false;
    return std::all_of(name.begin(), name.end(), allowedTagUnit);
}

QString QlUIHashtagViewController::cleanHashtag(const QString &text)
{
    QString out(QLatin1Char('#'));
    for (QChar c : text) {
        if (c != QLatin1Char('#') && allowedTagUnit(c))
            out += c;
    }
    return out;
}

void QlUIHashtagViewController::addHashtag()
{
    // What was typed in the search is most likely the tag wanted when no row matched it.
    const std::optional<QString> name = QlUITopicSelectController::promptForText(
        tr("NewHashtagTitle"), tr("NewHashtagMsg"),
        [](const QString &t) { return validHashtagName(t); }, m_searchText.trimmed());
    if (name)
        addHashtagNamed(*name);
}

bool QlUIHashtagViewController::addHashtagNamed(const QString &text)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!validHashtagName(text) || m_noteList.isEmpty() || !tool)
        return false;
    QString name = trimBlanksAndTabs(text);
    if (name.startsWith(QLatin1Char('#')))
        name.remove(0, 1);
    const QString tag = QLatin1Char('#') + name;
    QlBookNote *single = m_noteList.size() == 1 ? m_noteList.first() : nullptr;
    openUndo(QStringLiteral("changeNoteStyle"));
    QStringList touched;
    for (QlBookNote *note : std::as_const(m_noteList)) {
        if (note->addHashtag(tag) && !touched.contains(note->topicid()))
            touched << note->topicid();
    }
    if (!m_hashTagList.contains(tag)) {
        QStringList list = m_hashTagList;
        list.prepend(tag);
        setHashTagListOnly(list);
        QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
        coach->setTaskNewHashtagCount(coach->taskNewHashtagCount() + 1);
    }
    if (touched.isEmpty())
        touched << m_noteList.first()->topicid();
    for (const QString &topicid : std::as_const(touched)) {
        tool->clearHashtagsOfTopic(topicid);
        tool->setTopicDirty(topicid);
    }
    QlUndoManager::sharedInstance()->endUndoGroup(true);
    tool->savedb();
    post(QStringLiteral("UpdateHashtags"));
    refreshList(true);
    updatePreferredSize();
    post(QStringLiteral("RefreshAfterDBChange"), refreshInfo(boardTopic(), single, true));
    return true;
}

bool QlUIHashtagViewController::setHashTag(const QString &text, const QString &oldTag)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString tag = cleanHashtag(text);
    // Nothing left but "#" would rename the tag to nothing.
    if (!tool || tag == oldTag || tag.size() < 2)
        return false;
    QlUndoManager::sharedInstance()->beginUndoGroup(QStringLiteral("replaceHashtags"));
    tool->replaceHashtagWithNewHashtag(oldTag, tag);
    QlUndoManager::sharedInstance()->endUndoGroup(true);
    tool->savedb();
    post(QStringLiteral("RefreshAfterDBChange"), refreshInfo(boardTopic(), nullptr, false));
    if (m_checked.remove(oldTag))
        m_checked.insert(tag);
    if (m_hashTagList.contains(tag)) {
        // Renamed to a tag already listed: the two are one tag now, listed once where the
        // other stood, its sections counted again.
        m_hashTagList.removeAll(oldTag);
        filterTagList();
    } else {
        qsizetype i = m_hashTagList.indexOf(oldTag);
        if (i >= 0)
            m_hashTagList[i] = tag;
        i = m_filtered.indexOf(oldTag);
        if (i >= 0)
            m_filtered[i] = tag;
    }
    updateFooter();
    reloadTable();
    return true;
}

void QlUIHashtagViewController::removeHashtag(const QString &tag)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (tag.isEmpty() || !tool)
        return;
    // Every live note that holds the text, however many: the tag is a bound value, and each
    // note removes only whole tags.
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(
        QStringLiteral("notes_text contains[cd] %@ and not (topicid beginswith \"DELETED_\") "
                       "and not (topicid beginswith \"BACKUP$\")"),
        {tag});
    QList<QlBookNote *> notes;
    for (store::Record *record : tool->fetchRecords(request)) {
        if (auto *note = dynamic_cast<QlBookNote *>(record))
            notes << note;
    }
    QlUndoManager::sharedInstance()->beginUndoGroup(QStringLiteral("removeHashtag"));
    QStringList touched;
    for (QlBookNote *note : std::as_const(notes)) {
        if (note->removeHashtag(tag) && !touched.contains(note->topicid()))
            touched << note->topicid();
    }
    for (QlTopic *topic : tool->searchTopicsByHashtag(tag)) {
        if (!touched.contains(topic->topicid()))
            touched << topic->topicid();
    }
    for (const QString &topicid : std::as_const(touched)) {
        tool->setTopicDirty(topicid);
        tool->clearHashtagsOfTopic(topicid);
    }
    QlUndoManager::sharedInstance()->endUndoGroup(true);
    tool->savedb();
    post(QStringLiteral("RefreshAfterDBChange"), refreshInfo(boardTopic(), nullptr, false));
    QStringList list = m_hashTagList;
    list.removeAll(tag);
    setHashTagListOnly(list);
    refreshList(true);
    updatePreferredSize();
    HashtagUpdateOperation().setHashtags(m_hashTagList);
    post(QStringLiteral("UpdateHashtags"));
    m_lockEditing = true;
    DelayedCall::perform(m_delays, QStringLiteral("unlock"), 500, [this] { m_lockEditing = false; });
}

void QlUIHashtagViewController::beginEditTag(const QString &tag)
{
    QListWidget *table = tableView();
    QWidget *window = table->window();
    // Manage mode's rows, where the rename buttons are.
    for (QObject *child : manageRows()->children()) {
        auto *row = qobject_cast<QWidget *>(child);
        if (!row || row->property("hashtag").toString() != tag || !row->isVisible())
            continue;
        QRect rect = row->rect();
        rect.setWidth(std::max(120, rect.width() - 140));
        rect.moveTopLeft(row->mapTo(window, rect.topLeft()));
        auto *editor = new HashtagEditView(window, rect, tag, this);
        editor->show();
        editor->raise();
        return;
    }
    for (int i = 0; i < table->count(); ++i) {
        QListWidgetItem *item = table->item(i);
        if (item->data(Qt::UserRole + 40).toString() != tag)
            continue;
        QRect rect = table->visualItemRect(item);
        rect.setWidth(std::max(120, rect.width() - 140));
        rect.moveTopLeft(table->viewport()->mapTo(window, rect.topLeft()));
        auto *editor = new HashtagEditView(window, rect, tag, this);
        editor->show();
        editor->raise();
        return;
    }
}

// ----- Inline editor -----

HashtagEditView::HashtagEditView(QWidget *window, const QRect &labelRect, const QString &tag,
                                 QlUIHashtagViewController *controller)
    : QWidget(window)
    , m_tag(tag)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("hashtagEditView"));
    setGeometry(window->rect());
    m_field = new QLineEdit(tag, this);
    m_field->setObjectName(QStringLiteral("hashtagEditField"));
    m_field->setAccessibleName(tr("Rename %1").arg(tag));
    m_field->setGeometry(labelRect);
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QlWidgetHost::shared()->defaultTextColor());
    m_field->setPalette(palette);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::editingFinished, this, &HashtagEditView::finish);
    // The keys go back where they were (the row's Rename) once the name is kept or restored.
    m_returnFocus = QApplication::focusWidget();
    // The field takes the keys at once, the old name chosen: what is typed right away
    // replaces it and no key falls on the rows beneath.
    show();
    raise();
    m_field->selectAll();
    m_field->setFocus(Qt::OtherFocusReason);
}

void HashtagEditView::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    const bool keys = m_field->hasFocus();
    const bool renamed = m_controller && m_controller->setHashTag(m_field->text(), m_tag);
    // Ended from the keyboard, the keys go back to the row's Rename (built anew under the new
    // name by a rename), not on to whatever follows in the window once the field hides.
    if (keys && m_controller) {
        QWidget *back = m_returnFocus;
        if (renamed) {
            const QString name = QlUIHashtagViewController::tr("Rename %1")
                                     .arg(QlUIHashtagViewController::cleanHashtag(m_field->text()));
            back = nullptr;
            for (QPushButton *b : m_controller->manageRows()->findChildren<QPushButton *>())
                if (b->accessibleName() == name && !b->isHidden())
                    back = b; // shown with its new row, which the layout does next
        }
        if (!back || back->isHidden())
            back = m_controller->manageMode() ? m_controller->manageRows() : m_controller->tableView();
        if (back)
            back->setFocus(Qt::OtherFocusReason);
    }
    hide();
    deleteLater();
}

void HashtagEditView::mousePressEvent(QMouseEvent *event)
{
    if (!m_field->geometry().contains(event->position().toPoint()))
        finish();
}

bool HashtagEditView::eventFilter(QObject *watched, QEvent *event)
{
    // The field itself takes Return: passed on once editing has ended, it would reach the
    // window's keys after the focus left the field, and make a new note.
    // Escape is the field's own while it is open, before any shortcut of the window.
    if (watched == m_field && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            finish();
            return true;
        }
        // Escape leaves the name as it was, and goes no further: the window's Escape would
        // close the list the field stands over.
        if (key == Qt::Key_Escape) {
            m_field->setText(m_tag);
            finish();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HashtagEditView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.8, 0.8, 0.8, 0.2));
}

// ----- The window's popups and their hosts -----

namespace {

QlUIHashtagViewController *hashtagControllerOf(QWidget *view)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QObject *window = view ? CheckNotify::windowOfView(view) : nullptr;
    QlDocumentPane *pane = app ? (window ? app->readerViewController(window) : app->readerViewController())
                               : nullptr;
    return pane ? qobject_cast<QlUIHashtagViewController *>(pane->hashtagController()) : nullptr;
}

// Deletes the facade once the popover has closed; the controller stays with its pane.
class HashtagPopoverKeeper final : public QObject, public QlUIPopoverControllerDelegate
{
public:
    HashtagPopoverKeeper(QlUIHashtagViewController *controller, std::function<void()> done)
        : m_controller(controller)
        , m_done(std::move(done))
    {
    }
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override
    {
        if (m_closed)
            return;
        m_closed = true;
        if (m_controller) {
            m_controller->setDoneBlock({});
            if (m_controller->view()->parentWidget())
                m_controller->view()->setParent(nullptr);
        }
        if (m_done)
            m_done();
        popover->deleteLater();
        deleteLater();
    }

private:
    QPointer<QlUIHashtagViewController> m_controller;
    std::function<void()> m_done;
    bool m_closed = false;
};

bool presentHashtags(QWidget *view, const QRect &anchor, const QStringList &hashtags,
                     const QList<QlBookNote *> &notes, std::function<void()> done)
{
    return presentHashtagPopover(hashtagControllerOf(view), view, anchor, hashtags, notes,
                                 std::move(done)) != nullptr;
}

} // namespace

QlUIPopoverController *presentHashtagPopover(QlUIHashtagViewController *controller, QWidget *view,
                                             const QRect &anchor, const QStringList &hashtags,
                                             const QList<QlBookNote *> &notes, std::function<void()> done)
{
    if (!controller || !view)
        return nullptr;
    controller->setHashTagList(hashtags, notes);
    auto *popover = new QlUIPopoverController(controller, 1);
    auto *keeper = new HashtagPopoverKeeper(controller, std::move(done));
    keeper->setParent(popover);
    popover->setDelegate(keeper);
    popover->setContentScrollView(controller->tableView());
    popover->setPopoverPreferContentSize(controller->preferredContentSize());
    // A tag added or removed changes the list's height: the open popover follows it, so the
    // new tag's row is not left below its edge.
    QObject::connect(controller, &ViewController::preferredContentSizeChanged, popover,
                     [popover](QSize size) { popover->setPopoverContentSize(size); });
    QPointer<QlUIPopoverController> weak(popover);
    // A close asked for from code is not reported as the user's own is: the keeper is told
    // here, once the fade has handed the chooser's view back (the panel goes then), and never
    // from inside this block, which its cleanup clears.
    controller->setDoneBlock([weak, keeper](QlUIHashtagViewController *) {
        if (!weak)
            return;
        QPointer<QWidget> panel = weak->popover()->panel();
        weak->dismissPopoverAnimated(true);
        auto closed = [weak, keeper] {
            if (weak)
                keeper->popoverControllerDidDismissPopover(weak);
        };
        if (panel)
            QObject::connect(panel, &QObject::destroyed, keeper, closed);
        else
            QTimer::singleShot(0, keeper, closed);
    });
    popover->presentPopoverFromRect(anchor, view, PopoverArrow::Any, true);
    controller->willAppear();
    // The chooser takes the keyboard, its search first: a keyboard user filters, then Tabs on
    // to the rows and Manage. Escape gives the keys back where they were.
    controller->searchBar()->setFocus(Qt::PopupFocusReason);
    return popover;
}

QWidget *embedHashtagPanel(QlUIHashtagViewController *controller, QWidget *editor, const QRect &frame,
                           const QStringList &tags, const QList<QlBookNote *> &notes, std::function<void()> done)
{
    if (!controller || !editor)
        return nullptr;
    controller->setHashTagList(tags, notes);
    QWidget *panel = controller->view();
    panel->setParent(editor);
    panel->setGeometry(frame);
    panel->show();
    panel->raise();
    controller->setDoneBlock([done = std::move(done)](QlUIHashtagViewController *) {
        if (done)
            done();
    });
    controller->willAppear();
    return panel;
}

void installHashtagPanes()
{
    DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    makers.suggestionController = [](QObject *owner) -> ViewController * {
        return new QlInputSuggestionController(owner);
    };
    makers.hashtagController = [](QObject *owner) -> ViewController * {
        return new QlUIHashtagViewController(owner);
    };
    makers.hashtagPicker = [](QWidget *boardView, const QRectF &anchor, const QVariantMap &request,
                              std::function<void()> done) {
        auto *note = request.value(QStringLiteral("note")).value<QlBookNote *>();
        if (!note)
            return false;
        return presentHashtags(boardView, anchor.toAlignedRect(),
                               request.value(QStringLiteral("hashtags")).toStringList(), {note},
                               std::move(done));
    };
    NotebookPaneServices::hashtagPicker() = &presentHashtags;
    // The note editor's panel in mark mode: the window's chooser embedded at its right edge.
    NoteEditorServices::setHashtagPanelMaker([](QWidget *editor, const QRect &frame, const QStringList &tags,
                                                const QList<QlBookNote *> &notes,
                                                std::function<void()> done) -> QWidget * {
        return embedHashtagPanel(hashtagControllerOf(editor), editor, frame, tags, notes, std::move(done));
    });
    NotebookPaneServices::hiddenNotes() = [](QWidget *parent, const QString &topicid) {
        if (!parent || topicid.isEmpty())
            return false;
        HiddenNotesController::present(parent, topicid);
        return true;
    };
}
