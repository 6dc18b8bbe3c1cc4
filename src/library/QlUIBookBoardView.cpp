// SPDX-License-Identifier: AGPL-3.0-or-later
// The study board's guidance panel: modes, documents and the notebooks list in batches.
#include "QlUIBookBoardView.h"

#include "BookSwitchTexts_p.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <board/QlUIDetailViewController.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <notebookpane/NotebookPaneServices.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

QString boardText(const char *key)
{
    static const QHash<QString, const char *> texts{
        {"Library", "Library"},
        {"BooksOfZizidozevu", "%1"},
        {"Zizidozevus", "Notebooks"},
        {"Reading & Notetaking", "Reading & Notetaking"},
        {"Organizing by outline", "Organizing by outline"},
        {"Thinking by mindmap", "Thinking by mindmap"},
        {"Reviewing by flashcards", "Reviewing by flashcards"},
        {"CardsToSpeech", "Read the notes aloud"},
        {"StopSpeech", "Stop reading aloud"},
        {"Export", "Export"},
        {"Create new reference", "Add a document"},
        {"CannotDeleteCurrent", "The first notebook of the list cannot be deleted here."},
        {"DeleteNoteBookAlertTitle", "Delete notebook"},
        {"DeleteNoteBookAlertMsg", "Move the notebook “%1” to the Trash?"},
    };
    return QCoreApplication::translate("StudySwitchers", texts.value(QString::fromLatin1(key), key));
}

bool boardSameMd5(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.left(32) == b.left(32);
}

enum { kSectionRole = Qt::UserRole, kRowRole };

} // namespace

// ---- Host ----

BookBoardHost::~BookBoardHost() = default;

QString BookBoardHost::currTopic()
{
    NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr;
    return pane ? pane->currTopic() : QString();
}

int BookBoardHost::displayMode()
{
    return board ? board->displayMode() : 0;
}

void BookBoardHost::setDisplayMode(int mode)
{
    if (board)
        board->setDisplayMode(mode);
}

void BookBoardHost::goRoot()
{
    if (board)
        board->goRoot(QVariant());
}

void BookBoardHost::dismissGuidance()
{
    if (board)
        board->dismissGuidance();
}

void BookBoardHost::runKind(int kind)
{
    NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr;
    if (!pane)
        return;
    switch (kind) {
    case 1:
        pane->showTableView({});
        break;
    case 2:
        pane->showMindMap({});
        break;
    case 3:
        pane->study();
        break;
    case 4:
        pane->speech();
        break;
    case 5:
        pane->actionNotebook(nullptr);
        break;
    default:
        break;
    }
}

void BookBoardHost::popAddDocument(QWidget *anchor, const QString &topicid)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *pane = app && board ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(board->view()->window())) : nullptr;
    if (pane)
        pane->popTopicList(anchor, topicid, 4, false);
}

QString BookBoardHost::readerBookMd5()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *pane = app && board ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(board->view()->window())) : nullptr;
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    return reader && reader->isOpen() ? reader->currBookMd5Real() : QString();
}

bool BookBoardHost::speaking()
{
    return NotebookPaneServices::shared()->isSpeaking();
}

bool BookBoardHost::sideNotesReviewing()
{
    return false;
}

int BookBoardHost::notesSwitchSegment()
{
    return -1;
}

AppPrompts *BookBoardHost::prompts()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->prompts() : nullptr;
}

// ---- Panel ----

QlUIBookBoardView::QlUIBookBoardView(std::shared_ptr<BookBoardHost> host, QWidget *parent)
    : QTreeWidget(parent), m_host(host ? std::move(host) : std::make_shared<BookBoardHost>())
{
    setObjectName(QStringLiteral("bookBoardView"));
    setAccessibleName(tr("Guidance"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setColumnCount(1);
    m_menuIndexList = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (item->data(0, kRowRole).isValid())
            didSelectRow(item->data(0, kSectionRole).toInt(), item->data(0, kRowRole).toInt());
    });
}

QlUIBookBoardView::~QlUIBookBoardView()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
}

void QlUIBookBoardView::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void QlUIBookBoardView::loadData(const QString &md5)
{
    auto tool = QlModelTool::globalInstance();
    QlBookConfig *config = tool && !md5.isEmpty() ? tool->getBookConfigFromMd5AutoCreate(md5, false) : nullptr;
    m_bookmd5 = config ? config->md5real() : md5;
    NotificationCenter::defaultCenter()->removeObserver(this, QStringLiteral("RefreshHomeWebView"));
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("RefreshHomeWebView"), nullptr,
                                                     [this](const Notification &) { refreshOnChange(); });
    m_loaded = true;
    if (!m_bookmd5.isEmpty())
        refreshOnChange();
    // A notebook without documents offers to add one.
    QlTopic *t = tool ? tool->getTopicFromId(m_host->currTopic()) : nullptr;
    if (t && !tool->hasBook(t->localbookmd5()) && t->localbookmd5().size() <= 63 && t->booklist().isEmpty())
        DelayedCall::perform(this, QStringLiteral("delayPopupAddBook"), 200, [this] {
            const int addRow = int(m_books.size()) + 1;
            didSelectRow(1, addRow);
        });
}

void QlUIBookBoardView::clearData()
{
    if (m_searchBar)
        m_searchBar->clearFocus();
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_bookmd5.clear();
    DelayedCall::cancelAll(this);
    ++m_generation;
    m_lastBook.clear();
    m_lastTopicOff = m_lastTopicCount = 0;
    m_topicInfoList.clear();
    m_searchBarEditing = m_searchBarEditing2 = false;
    m_loaded = false;
    reloadTable();
}

void QlUIBookBoardView::refreshOnChange()
{
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    tool->savedb();
    loadTopics(m_searchText);
    QlTopic *t = tool->getTopicFromId(m_host->currTopic());
    QStringList list = t && !t->booklist().isEmpty() ? t->booklist().split(QLatin1Char('|')) : QStringList();
    if (t && !t->localbookmd5().isEmpty() && !list.contains(t->localbookmd5()))
        list.prepend(t->localbookmd5());
    m_books.clear();
    for (const QString &md5 : std::as_const(list)) {
        if (QlBook *book = tool->getBookFromMd5(md5))
            m_books << book->md5real();
    }
    m_menuIndexList = {{0, 0}};
    for (int i = 1; i <= m_books.size() + 1; ++i)
        m_menuIndexList << QPoint(i, 0);
    for (int kind = 1; kind <= 5; ++kind)
        m_menuIndexList << QPoint(0, kind);
    reloadTable();
}

int QlUIBookBoardView::loadTopics(const QString &searchText)
{
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return 0;
    const QString c = m_host->currTopic();
    QlTopic *current = tool->getTopicFromId(c);
    const QString d = current ? current->localbookmd5() : QString();
    QList<QVariantMap> list = tool->searchTopicsAsIDCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
        searchText, QString(), true, false, false);
    const QString key = QStringLiteral("localbookmd5");
    std::stable_sort(list.begin(), list.end(), [&](const QVariantMap &a, const QVariantMap &b) {
        return a.value(key).toString() < b.value(key).toString();
    });
    for (qsizetype i = list.size() - 2; i >= 0; --i) {
        const QString next = list.at(i + 1).value(key).toString();
        if (boardSameMd5(list.at(i).value(key).toString(), next))
            list[i].insert(key, next);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto date = [&](const QVariantMap &e) {
        if (e.value(QStringLiteral("topicid")).toString() == c)
            return now.addSecs(1);
        if (boardSameMd5(e.value(key).toString(), d))
            return now;
        const QDateTime v = e.value(QStringLiteral("lastvisit")).toDateTime();
        return v.isValid() ? v : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    };
    std::stable_sort(list.begin(), list.end(), [&](const QVariantMap &a, const QVariantMap &b) { return date(a) > date(b); });
    DelayedCall::cancelAll(this);
    ++m_generation;
    m_lastBook = list.isEmpty() ? QString() : list.first().value(key).toString();
    m_lastTopicOff = m_lastTopicCount = 0;
    m_topicInfoList.clear();
    m_batches = 0;
    loadTopicsObjects(list, m_searchBarEditing, m_generation);
    return int(list.size());
}

void QlUIBookBoardView::loadTopicsObjects(QList<QVariantMap> list, bool searchEdit, int generation)
{
    if (generation != m_generation)
        return;
    const QString key = QStringLiteral("localbookmd5");
    QList<QVariantMap> published = m_topicInfoList;
    const int limit = searchEdit ? 1000 : 50;
    int i = m_lastTopicOff;
    auto reload = [&] {
        m_searchBarEditing2 = searchEdit;
        reloadTable();
        m_searchBarEditing2 = false;
    };
    while (i < list.size()) {
        const QVariantMap &entry = list.at(i);
        const QString doc = entry.value(key).toString();
        if (!boardSameMd5(doc, m_lastBook) && doc != m_lastBook) {
            m_lastTopicCount = 0;
            m_lastBook = doc;
            m_lastTopicOff = i;
            // A run boundary: publish what is ready and go on 0.1 s later.
            if (published.size() > m_topicInfoList.size() + limit) {
                m_topicInfoList = published;
                ++m_batches;
                reload();
                const int gen = generation;
                DelayedCall::perform(this, QStringLiteral("loadTopicsObjects"), 100,
                                     [this, list, searchEdit, gen] { loadTopicsObjects(list, searchEdit, gen); });
                return;
            }
        }
        if (entry.contains(QStringLiteral("objectID"))) {
            published << entry;
            ++m_lastTopicCount;
            ++i;
        } else {
            list.removeAt(i);
        }
    }
    if (m_lastTopicCount == 0 && published.size() == m_topicInfoList.size()) {
        reload();
        return;
    }
    m_topicInfoList = published;
    ++m_batches;
    reload();
    m_lastTopicOff += m_lastTopicCount;
}

QString QlUIBookBoardView::getOpenBookOfTopic(const QString &topicid) const
{
    auto tool = QlModelTool::globalInstance();
    QlTopic *t = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!t)
        return {};
    if (tool->hasBook(t->localbookmd5()))
        return t->localbookmd5();
    for (const QString &md5 : t->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (QlBook *book = tool->getBookFromMd5(md5))
            return book->md5real();
    }
    return t->localbookmd5();
}

int QlUIBookBoardView::bookIndexInTopic(const QString &md5, QlTopic *topic)
{
    if (!topic)
        return -1;
    if (boardSameMd5(md5, topic->localbookmd5()))
        return 0;
    const QStringList list = topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (int i = 0; i < list.size(); ++i) {
        if (boardSameMd5(list.at(i), md5))
            return i + 1;
    }
    return -1;
}

bool QlUIBookBoardView::isSectionCheck(int kind)
{
    if (m_host->sideNotesReviewing())
        return kind == 3;
    const int mode = m_host->displayMode();
    if (mode == 2)
        return kind == 0;
    if (mode <= 1 && kind == 1)
        return m_host->notesSwitchSegment() == 0;
    if (mode <= 1 && kind == 2)
        return m_host->notesSwitchSegment() == 1;
    return false;
}

void QlUIBookBoardView::reloadTable()
{
    auto tool = QlModelTool::globalInstance();
    clear();
    const QString theme = AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->currentTheme() : QString();
    setStyleSheet(QStringLiteral("QTreeWidget { background: %1; }").arg(QlTheme::color(QlTheme::Role::Notebook, theme).name()));
    auto header = [&](const QString &text, int height) {
        auto *item = new QTreeWidgetItem(this);
        item->setFlags(Qt::ItemIsEnabled);
        item->setSizeHint(0, QSize(100, height));
        auto *w = new QWidget;
        auto *row = new QHBoxLayout(w);
        row->setContentsMargins(10, 0, 5, 0);
        auto *label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color: #555;"));
        row->addWidget(label, 1);
        setItemWidget(item, 0, w);
        return row;
    };
    auto add = [&](int section, int row, const QString &text, int height, bool checked) {
        auto *item = new QTreeWidgetItem(this, {text});
        item->setData(0, kSectionRole, section);
        item->setData(0, kRowRole, row);
        item->setSizeHint(0, QSize(100, height));
        item->setData(0, Qt::AccessibleTextRole, text + (checked ? tr(" (current)") : QString()));
        if (checked)
            item->setCheckState(0, Qt::Checked);
        return item;
    };
    add(0, 0, boardText("Library"), 80, false);
    if (!m_loaded)
        return;
    QlTopic *current = tool ? tool->getTopicFromId(m_host->currTopic()) : nullptr;
    header(boardText("BooksOfZizidozevu").arg(current ? current->title() : QString()), 40);
    const char *kinds[] = {"Reading & Notetaking", "Organizing by outline", "Thinking by mindmap",
                           "Reviewing by flashcards", nullptr, "Export"};
    const QString reader = m_host->readerBookMd5();
    for (int i = 0; i < m_menuIndexList.size(); ++i) {
        const QPoint entry = m_menuIndexList.at(i);
        const int r = entry.x(), k = entry.y();
        QString text;
        bool checked = false;
        if (r == 0) {
            text = k == 4 ? boardText(m_host->speaking() ? "StopSpeech" : "CardsToSpeech") : boardText(kinds[k]);
            checked = isSectionCheck(k);
        } else if (r <= m_books.size()) {
            const QString md5 = m_books.at(r - 1);
            text = tool ? tool->getBookMd5Title(md5) : md5;
            const int index = bookIndexInTopic(md5, current);
            if (index > 0)
                text = QStringLiteral("(%1) %2").arg(index).arg(text);
            checked = boardSameMd5(md5, reader) && isSectionCheck(0);
        } else {
            text = boardText("Create new reference");
        }
        add(1, i, text, 60, checked);
    }
    QHBoxLayout *row = header(boardText("Zizidozevus"), 50);
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("boardSearch"));
    field->setAccessibleName(tr("Search notebooks"));
    field->setPlaceholderText(tr("Search"));
    field->setFixedWidth(195);
    field->setText(m_searchText);
    connect(field, &QLineEdit::textEdited, this, [this] { searchTextChanged(); });
    row->addWidget(field);
    m_searchBar = field;
    if (!m_bookmd5.isEmpty() && (m_searchBarEditing || m_searchBarEditing2))
        field->setFocus();
    for (int i = 0; i < m_topicInfoList.size(); ++i) {
        const QVariantMap &e = m_topicInfoList.at(i);
        add(2, i, e.value(QStringLiteral("title")).toString(), 80, e.value(QStringLiteral("topicid")).toString() == m_host->currTopic());
    }
}

void QlUIBookBoardView::searchTextChanged()
{
    DelayedCall::perform(this, QStringLiteral("delayTextChange"), 500, [this] {
        m_searchBarEditing = true;
        const QString text = m_searchBar ? m_searchBar->text() : m_searchText;
        if (text != m_searchText) {
            m_searchText = text;
            loadTopics(text);
        }
        m_searchBarEditing = false;
    });
}

void QlUIBookBoardView::didSelectRow(int section, int row)
{
    if (section == 0) {
        m_host->goRoot();
        return;
    }
    if (section == 1) {
        if (row < 0 || row >= m_menuIndexList.size())
            return;
        const QPoint entry = m_menuIndexList.at(row);
        const int r = entry.x(), k = entry.y();
        if (k == 0) {
            const int m = std::max(r - 1, 0);
            if (m < m_books.size()) {
                m_host->setDisplayMode(2);
                post(QStringLiteral("ChangeCurrentTopic"),
                     {{QStringLiteral("topicid"), m_host->currTopic()}, {QStringLiteral("bookmd5"), m_books.at(m)}});
            } else if (m == m_books.size()) {
                m_host->popAddDocument(this, m_host->currTopic());
                return; // the panel stays open
            }
        } else {
            if ((k == 1 || k == 2) && m_host->displayMode() == 2)
                m_host->setDisplayMode(0);
            if (k == 5)
                m_host->setDisplayMode(0);
            m_host->runKind(k);
        }
        m_host->dismissGuidance();
        return;
    }
    if (section == 2 && row >= 0 && row < m_topicInfoList.size()) {
        const QString topicid = m_topicInfoList.at(row).value(QStringLiteral("topicid")).toString();
        post(QStringLiteral("ChangeCurrentTopic"),
             {{QStringLiteral("topicid"), topicid}, {QStringLiteral("bookmd5"), getOpenBookOfTopic(topicid)}});
        m_host->dismissGuidance();
    }
}

bool QlUIBookBoardView::deleteTopicRow(int row)
{
    auto tool = QlModelTool::globalInstance();
    AppPrompts *prompts = m_host->prompts();
    if (!tool || row < 0 || row >= m_topicInfoList.size())
        return false;
    if (row == 0) {
        if (prompts)
            prompts->runAlert({QString(), boardText("CannotDeleteCurrent"), QString(), {bsText("OKButton")}});
        return false;
    }
    const QString topicid = m_topicInfoList.at(row).value(QStringLiteral("topicid")).toString();
    QlTopic *t = tool->getTopicFromId(topicid);
    if (!t)
        return false;
    const int answer = prompts ? prompts->runAlert({boardText("DeleteNoteBookAlertTitle"),
                                                    boardText("DeleteNoteBookAlertMsg").arg(t->title()), QString(),
                                                    {bsText("OKButton"), bsText("CancelButton")}})
                               : 1;
    if (answer != 0)
        return false;
    if (tool->getTopicsOfBook(t->localbookmd5()).size() == 1)
        post(QStringLiteral("PopulateShelf"));
    tool->deleteTopic(topicid);
    post(QStringLiteral("saveDatabase"));
    post(QStringLiteral("RefreshHomeWebView"));
    return true;
}
