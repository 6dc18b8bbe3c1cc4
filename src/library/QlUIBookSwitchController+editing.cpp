// SPDX-License-Identifier: AGPL-3.0-or-later
// The document switcher's rows and what they change: rebinding a document's notes to another
// document, adding a library document, the import menu, and removing a document from the
// notebook (detaching, keeping or deleting its notes).
#include "QlUIBookSwitchController.h"

#include "BookSwitchTexts_p.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/AsyncTaskManager.h>
#include <db/ManagedObjectCloner.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <app/DocumentImport.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <widgets/BadgeView.h>
#include <widgets/QlUIPopoverController.h>

#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

namespace {

// First field of a video position. The code below reads such a position as tag|duration|fraction,
// separated by bars.
const QString kVideoTag = QStringLiteral("DA3DAVIV");

// Returns the index of the chosen button. Without a prompter it returns 0, and callers that offer
// a choice put No or Cancel first, so nothing is changed when nobody can be asked. Keep that order
// when adding an alert.
int bsAlert(BookSwitchHost *host, const QString &message, const QStringList &buttons)
{
    AppPrompts *prompts = host->prompts();
    return prompts ? prompts->runAlert({QString(), message, QString(), buttons}) : 0;
}

// The key of a document inside an options dictionary keyed by document identity: the stored
// key whose 32-character form matches, else the identity itself.
QString bsOptionKey(const QVariantMap &map, const QString &md5)
{
    // An exact match is preferred, because the map may also hold a longer or shorter form of the
    // same identity that the scan below would meet first.
    if (map.contains(md5))
        return md5;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().left(32) == md5.left(32))
            return it.key();
    }
    return md5;
}

} // namespace

// ---- The row ----

QlUIBookSwitchCell::QlUIBookSwitchCell(QlUIBookSwitchController *c, QWidget *parent)
    : QWidget(parent), controller(c)
{
    setAccessibleDescription(tr("Document row"));
    m_image = new QLabel(this);
    m_image->setScaledContents(false);
    auto *shadow = new QGraphicsDropShadowEffect(m_image);
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(2);
    shadow->setColor(QColor::fromRgbF(0.2, 0.2, 0.2, 0.5));
    m_image->setGraphicsEffect(shadow);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    // The title and the picture let the mouse through, so a click on them reaches the row itself.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QColor tint = QlTheme::color(QlTheme::Role::Tint, QString());
    // Both buttons get the same look here through pointers to the members; what differs between
    // them is set after the loop.
    for (QPushButton **b : {&m_edit, &m_bind}) {
        *b = new QPushButton(this);
        (*b)->setFlat(true);
        (*b)->setFocusPolicy(Qt::TabFocus);
        // A palette and a font, not a style sheet: rows are made as the list scrolls.
        QPalette pal = (*b)->palette();
        pal.setColor(QPalette::ButtonText, tint);
        (*b)->setPalette(pal);
        QFont font = (*b)->font();
        font.setPointSizeF(14);
        (*b)->setFont(font);
    }
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_bind->setObjectName(QStringLiteral("bindButton"));
    m_bind->setText(QStringLiteral("⇄"));
    m_bind->setAccessibleName(tr("Rebind the notes of this document"));
    m_bind->setToolTip(tr("Rebind the notes of this missing document"));
    connect(m_edit, &QPushButton::clicked, this, &QlUIBookSwitchCell::editBtnClicked);
    connect(m_bind, &QPushButton::clicked, this, &QlUIBookSwitchCell::bindBtnClicked);
    setFixedHeight(30);
}

QlUIBookSwitchCell::~QlUIBookSwitchCell()
{
    // Delayed calls registered on this row must not run once it is destroyed.
    DelayedCall::cancelAll(this);
}

// The row takes over the badge and deletes the one it had; null just removes it. Pass a new badge,
// not the one already held, which would be deleted first. The layout is redone at once, since a
// change of badge does not cause a resize.
void QlUIBookSwitchCell::setNumLabel(BadgeView *badge)
{
    delete m_num;
    m_num = badge;
    if (badge) {
        badge->setParent(this);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->show();
    }
    layoutCell();
}

void QlUIBookSwitchCell::setCountLabel(BadgeView *badge)
{
    delete m_count;
    m_count = badge;
    if (badge) {
        badge->setParent(this);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->show();
    }
    layoutCell();
}

void QlUIBookSwitchCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCell();
}

// Places everything by hand from the row's size, and so runs after each resize and each badge
// change. The title gets what the buttons and badges leave: 150 pixels in a row 300 wide, and
// never less than 40. The count badge is placed from the title's right edge, so the title must be
// set first.
void QlUIBookSwitchCell::layoutCell()
{
    const int W = width(), H = height();
    m_image->setGeometry(10, (H - 20) / 2, 20, 20);
    if (m_num)
        m_num->setGeometry(30, 0, 30, 30);
    m_title->setGeometry(60, 0, std::max(W - 150, 40), H);
    if (m_count)
        m_count->setGeometry(m_title->geometry().right() + 10, 0, 30, 30);
    m_edit->setGeometry(W - 40, 0, 30, 30);
    m_bind->setGeometry(W - 80, 0, 30, 30);
}

// One button, two meanings. While rebinding, the clicked row is the new document that takes over
// the notes; otherwise, in edit mode, a row of section 1 is removed. Rebinding is tested first, so
// it wins if both modes should be on.
void QlUIBookSwitchCell::editBtnClicked()
{
    QlUIBookSwitchController *c = controller;
    if (!c)
        return;
    if (c->reconnectMode())
        c->confirmReplace(bookmd5);
    else if (c->editMode() && section == 1)
        c->removeBook(bookmd5, this);
}

void QlUIBookSwitchCell::bindBtnClicked()
{
    if (controller)
        controller->bindRow(bookmd5, m_title->text());
}

void QlUIBookSwitchCell::delayOpenMainBook()
{
    QlUIBookSwitchController *c = controller;
    QlTopic *t = c ? c->topic() : nullptr;
    if (!t)
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ChangeCurrentTopic"), this,
        {{QStringLiteral("topicid"), c->currentTopic()}, {QStringLiteral("bookmd5"), t->localbookmd5()}});
}

// ---- Rebinding ----

void QlUIBookSwitchController::reconnect(const QString &md5)
{
    // Starts rebinding with md5 as the document that gives up its notes. Edit mode goes off, as
    // the row buttons mean something else in it. Source and title are stored before
    // setReconnectMode, which refreshes the title, the bar item and the list straight away.
    m_editMode = false;
    auto t = tool();
    QlBookConfig *config = t ? t->getBookConfigFromMd5AutoCreate(md5, false) : nullptr;
    const QString title = config ? config->title() : QString();
    // A document without a configuration or a title is shown by its identity, so the heading is
    // not left blank.
    m_reconnectTitle = title.isEmpty() ? md5 : title;
    m_reconnectSource = md5;
    setReconnectMode(true);
}

// Same as reconnect, but the title comes from the row the user clicked, so no configuration is
// looked up.
void QlUIBookSwitchController::bindRow(const QString &md5, const QString &title)
{
    m_editMode = false;
    m_reconnectTitle = title;
    m_reconnectSource = md5;
    setReconnectMode(true);
}

void QlUIBookSwitchController::setReconnectMode(bool on)
{
    m_reconnectMode = on;
    setTitleForMode();
    updateRightBarItem();
    loadTopics(m_searchText);
}

void QlUIBookSwitchController::cancel()
{
    // Outside rebinding this does nothing; in particular it does not reach the edit() call at the
    // end.
    if (!m_reconnectMode)
        return;
    m_reconnectTitle.clear();
    m_reconnectSource.clear();
    setReconnectMode(false);
    edit();
}

// Asks, then schedules the replacement. A result of true means that the work has been accepted,
// not that it is finished; false means wrong mode, no document, or a refusal.
bool QlUIBookSwitchController::confirmReplace(const QString &md5)
{
    auto t = tool();
    if (!m_reconnectMode || !t || md5.isEmpty())
        return false;
    // Counted only for the text of the question; replaceWith collects the notes again by itself.
    const int count = int(t->getTopicNotesInBooksOnlyHighlightAsID(m_currentTopic, {m_reconnectSource}, false).size());
    const int answer = bsAlert(m_host.get(), bsText("Rebind warning").arg(count), {bsText("NoButton"), bsText("YesButton")});
    if (answer != 1)
        return false;
    // The work runs on a delay of 0.1 seconds, which gives the wait display time to be drawn
    // before the long replacement holds up the thread. StopWaitHUD at the end of the block takes
    // it down.
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    QPointer<QlUIBookSwitchController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, md5] {
            // The switcher may be closed during the delay, so the block holds a guarded pointer
            // and gives up when it is gone.
            if (!self)
                return;
            // The notebook's id is copied first, so the messages after the replacement name the
            // notebook that was worked on, even if the current one changes on the way.
            const QString topicid = self->m_currentTopic;
            self->replaceWith(md5);
            self->m_host->boardShowsNotebook(topicid);
            self->post(QStringLiteral("DismissSummary"));
            self->post(QStringLiteral("RefreshHomeWebView"));
            self->post(QStringLiteral("ChangeCurrentTopic"),
                       {{QStringLiteral("topicid"), topicid}, {QStringLiteral("bookmd5"), md5}});
            self->post(QStringLiteral("StopWaitHUD"));
        },
        0.1);
    return true;
}

// Moves the notes of this notebook from m_reconnectSource to newMd5, then their flashcards, the
// per-document options and the document lists of each notebook touched. It needs rebinding mode,
// an existing notebook and two non-empty identities, and returns without a change otherwise.
void QlUIBookSwitchController::replaceWith(const QString &newMd5)
{
    auto t = tool();
    const QString old = m_reconnectSource;
    const QString topicid = m_currentTopic;
    QlTopic *record = t ? t->getTopicFromId(topicid) : nullptr;
    if (!m_reconnectMode || !record || old.isEmpty() || newMd5.isEmpty())
        return;
    // The notes to move, in the store's order: nothing below depends on it, and sorting
    // thousands of whole rows by date costs the store a temporary tree.
    QList<QlBookNote *> notes;
    {
        store::FetchRequest request(QStringLiteral("BookNote"));
        QVariantList forms;
        // Notes may carry the old identity in more than one form, so the query asks for all the
        // forms that identityForms gives.
        for (const QString &form : QlDocIdentity::identityForms(old))
            forms << form;
        request.setPredicateFormat(QStringLiteral("topicid = %@ and bookmd5 in %@"), {topicid, QVariant(forms)});
        // The notebook's notes are mostly held already (its lists have shown them): their ids
        // then find them without reading every column of thousands of rows again. A note not
        // held, or notes waiting unsaved, take the whole fetch.
        store::Context *context = t->managedObjectContext();
        bool held = context && !context->hasPendingChangesOf(QStringLiteral("BookNote"));
        const auto isHeld = [context](const store::ObjectId &id) {
            store::Record *record = context->objectWithId(id);
            // A fault is a record whose values are not loaded; using it would cost a read per
            // note, so it counts as not held.
            return record && !record->isFault() ? dynamic_cast<QlBookNote *>(record) : nullptr;
        };
        if (held) {
            // One id first: when not even that note is held, the whole fetch comes at once.
            store::FetchRequest first = request;
            first.setFetchLimit(1);
            const Result<QList<store::ObjectId>> probe = context->fetchObjectIds(first);
            held = probe && !probe->isEmpty() && isHeld(probe->constFirst());
        }
        if (held) {
            const Result<QList<store::ObjectId>> ids = context->fetchObjectIds(request);
            held = bool(ids);
            if (held) {
                notes.reserve(ids->size());
                for (const store::ObjectId &id : *ids) {
                    QlBookNote *note = isHeld(id);
                    // One note that is not held spoils the shortcut. The list is emptied before
                    // leaving, because the full fetch below appends to it and would otherwise add
                    // the first notes twice.
                    if (!note) {
                        held = false;
                        notes.clear();
                        break;
                    }
                    notes << note;
                }
            }
        }
        if (!held) {
            for (store::Record *record : t->fetchRecords(request)) {
                if (auto *note = dynamic_cast<QlBookNote *>(record))
                    notes << note;
            }
        }
    }
    QlUndoManager *undo = m_host->undoManager();
    // From here to endUndoGroup everything belongs to one undo step. There is no return in
    // between, and none may be added without closing the group first.
    undo->beginUndoGroup(QStringLiteral("replaceBook"), {{QStringLiteral("topicid"), topicid}});

    // The per-document entries follow the notes; a notebook without an entry for the old
    // document keeps whatever it holds for the new one.
    QVariantMap options = record->options();
    for (const QString &name : {QStringLiteral("bookGroupNotes"), QStringLiteral("cropmaps")}) {
        if (!options.contains(name))
            continue;
        QVariantMap entry = options.value(name).toMap();
        const QString oldKey = bsOptionKey(entry, old);
        if (!entry.contains(oldKey))
            continue;
        // The old entry is taken out before the key for the new document is searched. If both
        // identities share their first 32 characters, the search could otherwise find the old
        // entry itself.
        const QVariant value = entry.take(oldKey);
        // Removes an entry stored under another form of the new identity, so the map does not end
        // up with two entries for one document.
        entry.remove(bsOptionKey(entry, newMd5));
        entry.insert(newMd5, value);
        options.insert(name, entry);
    }
    // The options were edited in a copy; without this call the changes to the maps would be lost.
    record->setOptions(options);

    QStringList ids;
    ids.reserve(notes.size());
    for (QlBookNote *note : notes)
        ids << note->noteid();
    // Their cards in decks, looked up before any note changes, so the search has no unsaved
    // notes to weigh (none of the changes below touches what it asks).
    const QList<QlBookNote *> cards = t->getNotesByEvernoteIds(ids);

    // The new file's length is read once, when a note has a video position: a file that gives
    // none gives none for every note, and positions are then left as they are.
    const QString videoPrefix = kVideoTag + QLatin1Char('|');
    double duration = 0;
    if (std::any_of(notes.begin(), notes.end(), [&](QlBookNote *n) { return n->startpos().startsWith(videoPrefix); })) {
        QlBook *book = t->getBookFromMd5(newMd5);
        const QString folder = m_host->studyPath();
        const QString file = book && !folder.isEmpty() ? book->absolutePathIn(folder) : QString();
        // A missing book record, an empty study folder or an unreadable length all end as 0, which
        // below means that positions are left untouched.
        duration = file.isEmpty() ? 0 : QlVideoExcerpt::mediaDurationSeconds(file).value_or(0);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Collects the notebooks whose document lists need repair: this one, and those holding a
    // flashcard of a moved note. As a set it names each notebook once, however many cards it has.
    QSet<QString> notebooks{topicid};
    QList<QlBookNote *> flashcards;
    for (QlBookNote *card : cards) {
        if (card->flashcard())
            flashcards << card;
    }
    // With positions unchanged every note and card takes the same two values: one write for
    // all of them, one undo step. A note with unsaved changes, or one showing another note
    // (its writes reach that note), takes the usual way for all.
    bool written = false;
    const auto showsOther = [](QlBookNote *n) { return n->refNote() != nullptr; };
    // A positive duration rules out the shared write, because each video note then needs its own
    // new position.
    if (duration <= 0 && t->managedObjectContext() && std::none_of(notes.begin(), notes.end(), showsOther)
        && std::none_of(flashcards.begin(), flashcards.end(), showsOther)) {
        QList<store::Record *> rows;
        rows.reserve(notes.size() + flashcards.size());
        for (QlBookNote *note : notes)
            rows << note;
        for (QlBookNote *card : std::as_const(flashcards))
            rows << card;
        // If the shared write fails, written stays false and the loops below change the notes and
        // cards one by one.
        written = t->managedObjectContext()
                      ->updateSavedRecords(rows, {{QStringLiteral("bookmd5"), newMd5}, {QStringLiteral("note_date"), now}})
                      .ok();
    }
    // The loop runs even after the shared write, because the userData of each note has to be
    // cleared on both paths.
    for (QlBookNote *note : notes) {
        if (!written) {
            note->setBookmd5(newMd5);
            const QString startpos = note->startpos();
            // An empty list here stands for "no position to convert": there is no usable length,
            // or the note is not a video note.
            const QStringList start = duration > 0 && startpos.startsWith(videoPrefix) ? startpos.split(QLatin1Char('|')) : QStringList();
            const QStringList end = start.isEmpty() ? QStringList() : note->endpos().split(QLatin1Char('|'));
            // Positions change only if both ends have at least three fields and the end carries
            // the tag as well; anything else keeps its text.
            if (start.size() >= 3 && end.size() >= 3 && end.at(0) == kVideoTag) {
                // Duration times fraction gives the moment in seconds, which is kept while the
                // fraction is worked out anew. With a length of 100 and a fraction of 0.5 the
                // moment is 50 seconds; in a file of 200 seconds it is written as length 200 and
                // fraction 0.25.
                const double startTime = start.at(1).toDouble() * start.at(2).toDouble();
                const double endTime = end.at(1).toDouble() * end.at(2).toDouble();
                const QString d = QString::number(duration, 'g', 15);
                note->setStartpos(QStringLiteral("%1|%2|%3").arg(kVideoTag, d, QString::number(startTime / duration, 'g', 15)));
                note->setEndpos(QStringLiteral("%1|%2|%3").arg(kVideoTag, d, QString::number(endTime / duration, 'g', 15)));
            }
            note->setNote_date(now);
        }
        note->setUserData(QVariant());
    }
    for (QlBookNote *card : std::as_const(flashcards)) {
        if (!written) {
            card->setBookmd5(newMd5);
            card->setNote_date(now);
        }
        card->setUserData(QVariant());
        // Added on both paths, so the other notebooks get their lists repaired even when the cards
        // were written together.
        notebooks.insert(card->topicid());
    }
    // The moved notes are saved before the sync copies are searched and the document lists are
    // rebuilt from getBookListOfTopic.
    t->savedb();
    // A notebook never synchronised has no copies: nothing to weigh its thousands of ids against.
    const auto hasSyncCopies = [&] {
        store::Context *context = t->managedObjectContext();
        // When the answer is unsure, because there is no context, there are unsaved copies or the
        // count fails, the function says yes. A needless search only costs time, while a wrong no
        // would skip copies that exist.
        if (!context || context->hasPendingChangesOf(QStringLiteral("BookNoteSync")))
            return true;
        store::FetchRequest any(QStringLiteral("BookNoteSync"));
        any.setPredicateFormat(QStringLiteral("topicid = %@"), {topicid});
        any.setFetchLimit(1);
        const Result<qint64> n = context->count(any);
        return !n || *n > 0;
    };
    if (!ids.isEmpty() && hasSyncCopies()) {
        store::FetchRequest request(QStringLiteral("BookNoteSync"));
        QVariantList idValues;
        for (const QString &id : std::as_const(ids))
            idValues << id;
        request.setPredicateFormat(QStringLiteral("topicid = %@ and noteid in %@"), {topicid, QVariant(idValues)});
        for (store::Record *sync : t->fetchRecords(request)) {
            const QString pos = sync->valueForKey(QStringLiteral("mindpos")).toString();
            // The added space makes the stored text differ from what it was, while the position
            // written in it stays the same.
            sync->setValueForKey(QStringLiteral("mindpos"), pos + QLatin1Char(' '));
        }
    }
    for (const QString &id : std::as_const(notebooks)) {
        QlTopic *n = t->getTopicFromId(id);
        if (!n)
            continue;
        // Splitting an empty string gives a list with one empty entry in Qt, so an empty booklist
        // is turned into an empty list by hand.
        QStringList list = n->booklist().isEmpty() ? QStringList() : n->booklist().split(QLatin1Char('|'));
        list.removeDuplicates();
        // Here the old document was the notebook's main one. The new one takes that place and
        // leaves the list, since the main document is kept in localbookmd5 and not among the
        // others.
        if (n->localbookmd5() == old) {
            QlBook *oldBook = t->getBookFromMd5(old);
            n->setLocalbookmd5(newMd5);
            list.removeAll(newMd5);
            n->setBooklist(QlModelTool::arrayToMindlinks(list));
            if (oldBook)
                t->getMyTopicOfBook(oldBook);
        } else {
            // The new document is removed before the old one is renamed to it, so it cannot appear
            // twice: with A|B|C, old B and new C, the list goes to A|B and then to A|C.
            list.removeAll(newMd5);
            QString text = QlModelTool::arrayToMindlinks(list);
            text.replace(old, newMd5);
            list = text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
            const QString mainBook = n->localbookmd5();
            // If the new document already is this notebook's main one, the renamed entry would
            // list it a second time, so it is dropped. The comparison uses the first 32
            // characters, as the rest may differ between forms.
            if (newMd5.left(32) == mainBook.left(32))
                list.removeAll(mainBook);
            // Adds documents the notebook reports but the list lacks. The main document is skipped
            // again, for the same reason as above.
            for (const QString &doc : t->getBookListOfTopic(id)) {
                if (!doc.isEmpty() && doc != mainBook && !list.contains(doc))
                    list << doc;
            }
            n->setBooklist(QlModelTool::arrayToMindlinks(list));
        }
        t->setTopicDirty(id);
    }
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("ReplaceBook"), {});
    // The group closes after the last notebook is changed and before the final save; the messages
    // come last, so that listeners read the finished state.
    undo->endUndoGroup();
    t->savedb();
    post(QStringLiteral("RefreshBookTabs"), {{QStringLiteral("reload"), true}});
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
}

// ---- Adding and importing ----

void QlUIBookSwitchController::addBook(const QString &md5, QWidget *row)
{
    // Adds a library document to the notebook, shows it in the list at once and opens it a little
    // later. The messages are sent in the name of the row when there is one, else of the switcher.
    auto t = tool();
    if (!t || md5.isEmpty() || m_currentTopic.isEmpty())
        return;
    QObject *object = row ? static_cast<QObject *>(row) : this;
    t->addBookToMapToTopicWindow(md5, m_currentTopic, row ? row->window() : nullptr);
    // The document is recorded as newly added before setCurrentTopic is called; finishRemoval
    // takes it out of this set again.
    m_deltaBooks.insert(md5);
    setCurrentTopic(m_currentTopic);
    m_openingBook = md5;
    // Each addition restarts the two seconds, so after several quick additions only the last
    // document is opened.
    DelayedCall::cancel(this, QStringLiteral("delayOpenBook"));
    DelayedCall::perform(this, QStringLiteral("delayOpenBook"), 2000, [this] { delayOpenBook(); });
    const QString title = t->getBookMd5Title(md5);
    QWidget *window = row ? row->window() : (isViewLoaded() ? view()->window() : nullptr);
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), m_currentTopic}}, object);
    post(QStringLiteral("ShowHUD"),
         {{QStringLiteral("message"), bsText("ReferencePrompt").arg(title)},
          {QStringLiteral("duration"), 3.0},
          {QStringLiteral("frame"), window ? QRectF(window->rect()) : QRectF()}},
         object);
    post(QStringLiteral("RefreshBookTabs"), {{QStringLiteral("reload"), true}}, object);
    post(QStringLiteral("RefreshHomeWebView"), {}, object);
}

void QlUIBookSwitchController::delayOpenBook()
{
    // Things may have changed while the call waited: removeBook clears m_openingBook so that a
    // document just removed is not opened, and the notebook itself may be gone.
    if (m_openingBook.isEmpty() || !topic())
        return;
    post(QStringLiteral("ChangeCurrentTopic"),
         {{QStringLiteral("topicid"), m_currentTopic}, {QStringLiteral("bookmd5"), m_openingBook}});
}

void QlUIBookSwitchController::import(QWidget *sender)
{
    // A menu still open from an earlier click is closed first. The delete is deferred, because its
    // closing is animated.
    if (m_popover) {
        m_popover->dismissPopoverAnimated(true);
        m_popover->deleteLater();
    }
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(50);
    QStringList types{QStringLiteral("PDF"), QStringLiteral("EPUB")};
    const QSet<QString> videoSet = DocumentImport::supportedVideoExtSet();
    QStringList videos(videoSet.begin(), videoSet.end());
    // A set has no fixed order, so the extensions are sorted to keep the menu text the same from
    // one opening to the next.
    videos.sort();
    for (const QString &ext : std::as_const(videos))
        types << ext.toUpper();
    const QColor tint = QlTheme::color(QlTheme::Role::Tint, QString());
    Q_UNUSED(tint)
    QlMenuCommands::registerCommand(this, QStringLiteral("importFromFiles:"), [this](const QVariant &) { importFromFiles(); });
    // The command name has to match the "selector" text in the table below letter for letter;
    // together with "object" it ties the menu row to this block.
    QlMenuCommands::registerCommand(this, QStringLiteral("importFromWebPages:"), [this](const QVariant &) { importFromWebPages(); });
    const QVariant self = QVariant::fromValue<QObject *>(this);
    menu->setCommandTable({
        QVariantMap{{QStringLiteral("title"), bsText("Finder").arg(types.join(QLatin1Char(',')))},
                    {QStringLiteral("object"), self},
                    {QStringLiteral("selector"), QStringLiteral("importFromFiles:")}},
        QVariantMap{{QStringLiteral("title"), bsText("WebDownload")},
                    {QStringLiteral("object"), self},
                    {QStringLiteral("selector"), QStringLiteral("importFromWebPages:")}},
    });
    auto *popover = new QlUIPopoverController(menu, 1, this);
    // The menu belongs to the popover and is deleted with it.
    menu->setParent(popover);
    // The height of 100 is two rows of 50; a further menu row needs more height here.
    popover->setPopoverContentSize(QSize(300, 100));
    m_popover = popover;
    m_popoverSender = sender;
    // The button's rectangle is turned into window coordinates, because the popover is presented
    // in the window. Without a sender the anchor is an empty rectangle.
    const QRect anchor = sender && isViewLoaded() ? QRect(sender->mapTo(view()->window(), QPoint()), sender->size())
                                                  : QRect();
    connect(popover, &QObject::destroyed, this, [this] { m_popover = nullptr; });
    if (isViewLoaded() && view()->window())
        popover->presentPopoverFromRect(anchor, view()->window(), PopoverArrow::Up, true);
}

void QlUIBookSwitchController::importFromFiles()
{
    // The menu is dismissed before the host begins the import, so it does not stay open over
    // whatever the host shows.
    if (m_popover) {
        m_popover->dismissPopoverAnimated(true);
        m_popover->deleteLater();
    }
    m_popover = nullptr;
    m_host->importFromFiles();
}

void QlUIBookSwitchController::importFromWebPages()
{
    if (m_popover) {
        m_popover->dismissPopoverAnimated(true);
        m_popover->deleteLater();
    }
    m_popover = nullptr;
    // The web import is only announced: Web2Doc is sent as true with the message, and whoever
    // listens for WebDownload carries it out.
    post(QStringLiteral("WebDownload"), {{QStringLiteral("Web2Doc"), true}});
}

// ---- Removing ----

void QlUIBookSwitchController::removeBook(const QString &md5, QlUIBookSwitchCell *row)
{
    // Works only in edit mode. It counts the notes the document has in this notebook, decides from
    // that whether to refuse, ask or go ahead, and then runs detach or removeMissing inside one
    // undo step.
    auto t = tool();
    if (!t || md5.isEmpty() || !m_editMode)
        return;
    // An open highlight editor is closed and the database saved before counting, so that an edit
    // in progress is part of the counts.
    m_host->closeHighlightEdit();
    t->savedb();
    const QList<QVariantMap> infos = t->fetchNotesInfoBookmd5ExcludeTOCExcludeAnnotation(m_currentTopic, md5, true, false);
    // n is the number of notes found; e counts those among them that have a start page and are
    // neither hidden nor contents entries. n decides whether to ask, e whether a missing document
    // may be removed at all.
    int n = int(infos.size());
    int e = 0;
    constexpr qint64 hiddenFlag = qint64(1) << 31, tocFlag = 16384;
    for (const QVariantMap &info : infos) {
        if (!info.value(QStringLiteral("startpage")).isValid() || info.value(QStringLiteral("startpage")).isNull())
            continue;
        const QString group = info.value(QStringLiteral("groupnoteid")).toString();
        if (!group.isEmpty()) {
            // A grouped note counts by the state of its group's head, not its own. If the head
            // cannot be found, the note is not counted.
            QlBookNote *head = t->getNoteFromId(group);
            if (head && !head->hidden() && !head->toc())
                ++e;
        } else {
            // Only the low 32 bits hold the flags. A zindex of 16385 is 16384 + 1, so the contents
            // flag is set and the note is not counted; a zindex of 1 has neither flag and counts.
            const qint64 z = info.value(QStringLiteral("zindex")).toLongLong() & 0xffffffffLL;
            if (!(z & hiddenFlag) && !(z & tocFlag))
                ++e;
        }
    }
    // An empty group note alone does not make the document worth a question; it goes with the
    // confirmed removal, in the same undo step.
    QString emptyGroupNote;
    if (n == 1) {
        const QList<QlBookNote *> notes = t->getTopicNotesInBooks(m_currentTopic, {md5});
        QlBookNote *first = notes.isEmpty() ? nullptr : notes.first();
        if (first && first->groupMode() && !first->hasHighlight() && !first->hidden()) {
            emptyGroupNote = first->noteid();
            // The note may have been counted above. Since e cannot exceed n, which was 1, both
            // numbers are 0 after this and the removal needs no question.
            if (e > 0)
                --e;
            n = 0;
        }
    }
    QObject *object = row ? static_cast<QObject *>(row) : this;
    // The frame shared by all removals. The notes are dealt with before removeBookFromTopic, and
    // the follow-up starts after the undo group is closed. The block runs at once, inside this
    // call, which is why it may capture by reference.
    auto run = [&](const std::function<void()> &removal) {
        QlUndoManager *undo = m_host->undoManager();
        undo->beginUndoGroup(QStringLiteral("removeBook"), {{QStringLiteral("topicid"), m_currentTopic}});
        if (!emptyGroupNote.isEmpty())
            t->deleteBookNote(emptyGroupNote);
        removal();
        m_openingBook.clear();
        t->removeBookFromTopic(md5, m_currentTopic);
        undo->endUndoGroup();
        if (!emptyGroupNote.isEmpty())
            post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), m_currentTopic}}, object);
        finishRemoval(md5, object);
    };
    // The document is present here: its notes are detached and not deleted. Without notes this
    // happens silently; otherwise it takes an OK, which is button 1.
    if (t->hasBook(md5)) {
        if (e == 0 && n == 0) {
            run([&] { detach(md5, object); });
            return;
        }
        if (bsAlert(m_host.get(), bsText("UnreferencePrompt0"), {bsText("CancelButton"), bsText("OKButton")}) == 1)
            run([&] { detach(md5, object); });
        return;
    }
    // The document is missing and still has visible notes, so the removal is refused; the alert
    // has a single button and its answer is ignored.
    if (e > 0) {
        bsAlert(m_host.get(), bsText("UnreferencePrompt"), {bsText("OKButton")});
        return;
    }
    // A missing document without notes goes without a question, and keep makes no difference as
    // there is nothing to keep.
    if (n == 0) {
        run([&] { removeMissing(md5, false, object); });
        return;
    }
    const int answer = bsAlert(m_host.get(), bsText("RemoveBookAlert"),
                               {bsText("CancelButton"), bsText("Keep"), bsText("NoKeep")});
    // Button 1 keeps the notes and button 2 deletes them; 0 is Cancel and also the answer when no
    // prompt can be shown.
    if (answer == 1 || answer == 2)
        run([&] { removeMissing(md5, answer == 1, object); });
}

void QlUIBookSwitchController::detach(const QString &md5, QObject *row)
{
    Q_UNUSED(row)
    auto t = tool();
    QlTopic *record = topic();
    const QString mainBook = record ? record->localbookmd5() : QString();
    for (QlBookNote *note : t->getTopicNotesInBooks(m_currentTopic, {md5})) {
        // Hidden notes and notes with a start page get the broken form of their own identity, so
        // they no longer count as notes of this document. The others are tied to no page and
        // simply go over to the notebook's main document.
        if (note->hidden() || note->startpage().isValid())
            note->setBookmd5(breakIdentity(note->bookmd5()));
        else
            note->setBookmd5(mainBook);
    }
    const QString detached = breakIdentity(md5);
    QlBookConfig *config = t->getBookConfigFromMd5AutoCreate(md5, false);
    // The detached identity gets a copy of the document's configuration. The copy is made only if
    // none exists yet, so removing the same document again does not add a second one.
    if (!t->getBookConfigFromMd5AutoCreate(detached, false) && config) {
        auto *copy = dynamic_cast<QlBookConfig *>(
            ManagedObjectCloner::cloneInContextTool(config, t->managedObjectContext(), t.get()));
        if (copy) {
            // The clone still carries the original's identity, so both fields are overwritten;
            // otherwise two configurations would answer to the same document.
            copy->setValueForKey(QStringLiteral("md5long"), detached);
            copy->setValueForKey(QStringLiteral("md5"), detached);
        }
    }
}

void QlUIBookSwitchController::removeMissing(const QString &md5, bool keep, QObject *row)
{
    Q_UNUSED(row)
    auto t = tool();
    QlTopic *record = topic();
    const QString mainBook = record ? record->localbookmd5() : QString();
    QList<QlBookNote *> collected;
    for (QlBookNote *note : t->getTopicNotesInBooks(m_currentTopic, {md5})) {
        // The same split as in detach: a note without a page that is not hidden moves to the main
        // document and stays in the notebook, while the rest are kept elsewhere or deleted below.
        if (note->hidden() || note->startpage().isValid())
            collected << note;
        else
            note->setBookmd5(mainBook);
    }
    if (collected.isEmpty())
        return;
    // The ids are taken while the notes still exist, since the deletions below go by id.
    QStringList ids;
    for (QlBookNote *note : std::as_const(collected))
        ids << note->noteid();
    if (keep) {
        // Keeping means moving: the notes are cloned into the notebook that getEmptyTopicOfBook
        // gives for this document, and the originals are deleted from this one.
        const QString own = t->getEmptyTopicOfBook(md5);
        for (QlBookNote *note : std::as_const(collected)) {
            // Links are cleared and the hidden mark is set before cloning, so that the clones take
            // over this state.
            note->setMindlinks(QString());
            note->setHidden(true);
        }
        QlModelTool::CloneMap map;
        t->cloneNotesToTopicNoteCloneMap(collected, own, map);
        // References are pointed at the clones before the originals go; after the deletion they
        // would lead to notes that no longer exist.
        t->replaceAllReferenceFromCloneMap(map);
        for (const QString &id : std::as_const(ids))
            t->deleteBookNote(id);
        return;
    }
    // The cards are found through the notes, so they are looked up before the notes are deleted
    // and removed afterwards.
    const QList<QVariantMap> cards = t->getCardsAssociatedWithNotes(ids);
    for (const QString &id : std::as_const(ids))
        t->deleteBookNote(id);
    for (const QVariantMap &card : cards)
        t->deleteBookNoteClearTopicHashtags(card.value(QStringLiteral("noteid")).toString(), false);
}

void QlUIBookSwitchController::finishRemoval(const QString &md5, QObject *row)
{
    m_deltaBooks.remove(md5);
    const QString topicid = m_currentTopic;
    setCurrentTopic(topicid);
    // Compared by the first 32 characters, as the reader may hold another form of the identity.
    // The test for an empty md5 is needed because two empty strings would count as the same
    // document.
    if (m_host->readerBookMd5().left(32) == md5.left(32) && !md5.isEmpty()) {
        // The reader leaves the removed document for the notebook's main document.
        DelayedCall::cancel(this, QStringLiteral("delayOpenMainBook"));
        DelayedCall::perform(this, QStringLiteral("delayOpenMainBook"), 200, [this] {
            // The notebook is looked up when the call runs, not when it is planned, so it reflects
            // a change made during the 200 milliseconds.
            QlTopic *t = topic();
            if (t)
                post(QStringLiteral("ChangeCurrentTopic"),
                     {{QStringLiteral("topicid"), m_currentTopic}, {QStringLiteral("bookmd5"), t->localbookmd5()}});
        });
    }
    QPointer<QObject> object(row);
    QPointer<QlUIBookSwitchController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, object, topicid] {
            // The row may be gone after half a second, and then the switcher stands in as the
            // sender. If that is gone too, the sender is null but the messages still go out,
            // because the other views have to learn of the changed notebook.
            QObject *sender = object ? object.data() : self.data();
            NotificationCenter *center = NotificationCenter::defaultCenter();
            center->postNotificationName(QStringLiteral("RefreshBookTabs"), sender, {{QStringLiteral("reload"), true}});
            center->postNotificationName(QStringLiteral("RefreshHomeWebView"), sender);
            center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), sender, {{QStringLiteral("topicid"), topicid}});
        },
        0.5);
}
