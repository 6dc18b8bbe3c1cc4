// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryPanes.h"

#include "QlShelfHost.h"

#include <db/NoteFilter.h>
#include <db/NoteTextIndex.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/FetchRequest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fills one list with either documents or notebooks, filters it by search words and the host's
// current tag, and passes the chosen row to the shelf host. loadTopics builds the rows from the
// model tool and stores a kind and an id in the roles below; open and reportSelection work from
// those roles, not from the row's text. edit switches between opening single rows and marking
// several, and m_editing decides which of the two the list's signals lead to. Edit mode and
// selections are announced through NotificationCenter, while opening, scanning and the tag menu go
// straight to the host.
enum Role { KindRole = Qt::UserRole, IdRole, ForumRole };

const QString kHint = QStringLiteral("Your documents and notebooks will appear here. Put PDF, "
                                     "EPUB, video and audio files into the documents folder.");

QPushButton *button(QWidget *parent, const QString &name, const QString &title)
{
    auto *b = new QPushButton(title, parent);
    b->setObjectName(name);
    b->setAccessibleName(title);
    return b;
}

bool holdsWords(const QString &name, const QStringList &words)
{
    // Words may stand in any order but must all occur: "Linear Algebra.pdf" passes for "alg" and
    // "lin". With no words all_of is true, so an empty search keeps the row.
    return std::all_of(words.begin(), words.end(), [&](const QString &w) {
        return name.contains(w, Qt::CaseInsensitive);
    });
}

} // namespace

LibraryItemsPane::LibraryItemsPane(Kind kind, QlShelfHost *host, QObject *parent)
    : QlUIViewController(parent)
    , m_kind(kind)
    , m_host(host)
{
    auto *view = new QWidget;
    view->setObjectName(kind == DocumentsPane ? QStringLiteral("documentsPane")
                                              : QStringLiteral("notebooksPane"));
    view->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(view);
    auto *bar = new QHBoxLayout;
    m_tagsButton = button(view, QStringLiteral("tagsButton"), tr("View All"));
    // Replaces the name button() took from the title: the text later changes to the chosen tag,
    // while the accessible name goes on saying what the button is for.
    m_tagsButton->setAccessibleName(tr("Tags"));
    connect(m_tagsButton, &QPushButton::clicked, this, [this] {
        if (m_host)
            m_host->shelfShowTags(m_tagsButton);
    });
    bar->addWidget(m_tagsButton);
    bar->addStretch(1);
    if (kind == DocumentsPane) {
        QPushButton *scan = button(view, QStringLiteral("scanButton"), tr("Scan Documents Folder"));
        connect(scan, &QPushButton::clicked, this, [this] {
            if (m_host)
                m_host->shelfScan();
        });
        bar->addWidget(scan);
    }
    m_editButton = button(view, QStringLiteral("editButton"), tr("Select"));
    connect(m_editButton, &QPushButton::clicked, this, [this] { edit(); });
    bar->addWidget(m_editButton);
    m_open = button(view, QStringLiteral("openButton"), tr("Open"));
    m_open->setEnabled(false);
    connect(m_open, &QPushButton::clicked, this, [this] {
        // m_list is assigned further down; the lambda reads the member when clicked, by which time
        // the list exists.
        if (QListWidgetItem *item = m_list->currentItem())
            open(item);
    });
    bar->addWidget(m_open);
    layout->addLayout(bar);
    m_list = new QListWidget(view);
    m_list->setObjectName(QStringLiteral("libraryList"));
    m_list->setAccessibleName(kind == DocumentsPane ? tr("Documents") : tr("Notebooks"));
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        // While rows are being marked, a double click or Enter must not open one.
        if (!m_editing)
            open(item);
    });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // `item` is null when the list has no current row, which turns the button off. The kind
        // must be valid because open() ignores a row without one.
        m_open->setEnabled(!m_editing && item && item->data(KindRole).isValid());
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_editing)
            reportSelection();
    });
    m_empty = new QLabel(kHint, view);
    m_empty->setObjectName(QStringLiteral("libraryEmpty"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_empty, 1);
    // List and hint share one place in the layout. The hint is what shows until loadTopics finds
    // rows and swaps them.
    m_list->hide();
    setView(view);
}

void LibraryItemsPane::loadTopics(const QString &text)
{
    // The id is copied out first, because clear() deletes the items. Ids are used rather than row
    // numbers, which shift as filters change.
    const QString current = m_list->currentItem() ? m_list->currentItem()->data(IdRole).toString()
                                                  : QString();
    m_list->clear();
    m_loaded = true;
    QStringList words = QlModelTool::searchTokens(m_searchText);
    // `text` narrows the stored search rather than replacing it: with "linear" stored and
    // "algebra" passed, a name must hold both.
    words << QlModelTool::searchTokens(text);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString tag = m_host ? m_host->shelfCurrentTag() : QString();
    // These two tags and an empty one do not narrow the list; any other tag does.
    const bool byTag = !tag.isEmpty() && tag != QLatin1String("Uncategorized")
                       && tag != QLatin1String("$$$Folders");
    // Without a model tool or its context no rows are added, and the pane ends up showing the
    // hint.
    if (tool && tool->managedObjectContext()) {
        if (m_kind == DocumentsPane) {
            QSet<QString> tagged;
            if (byTag) {
                for (QlBook *book : tool->getAllBooksByTag(tag))
                    tagged.insert(book->md5real());
            }
            QList<QVariantMap> books = tool->getBooksAsRows();
            // Names are compared lower-cased by the locale's rules; the stable sort keeps equal
            // names in the order the model tool gave.
            std::stable_sort(books.begin(), books.end(), [](const QVariantMap &a, const QVariantMap &b) {
                return QString::localeAwareCompare(a.value(QStringLiteral("file")).toString().toLower(),
                                                   b.value(QStringLiteral("file")).toString().toLower())
                       < 0;
            });
            for (const QVariantMap &row : std::as_const(books)) {
                const QString full = row.value(QStringLiteral("md5long")).toString();
                // The long hash is preferred and the short one used when it is empty. The result
                // serves both as the key for the tag test and as the row's id.
                const QString md5 = full.isEmpty() ? row.value(QStringLiteral("md5")).toString() : full;
                const QString path = row.value(QStringLiteral("path")).toString();
                const QString file = row.value(QStringLiteral("file")).toString();
                // Words are matched against the file name only. For path "Physics" and file
                // "ch1.pdf" the row reads "Document: Physics/ch1.pdf", yet the word "physics" does
                // not find it.
                if ((byTag && !tagged.contains(md5)) || !holdsWords(file, words))
                    continue;
                auto *item = new QListWidgetItem(
                    tr("Document: %1").arg(path.isEmpty() ? file : path + QLatin1Char('/') + file), m_list);
                item->setData(KindRole, QStringLiteral("bookmd5"));
                item->setData(IdRole, md5);
            }
        } else {
            // The name words are bound values of the model tool's notebook search.
            const QList<QVariantMap> rows =
                tool->searchTopicsAsIDCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
                    words.join(QLatin1Char(' ')), byTag ? tag : QString(), true, false, false,
                    m_exerciseMode);
            for (const QVariantMap &row : rows) {
                const QString title = row.value(QStringLiteral("title")).toString();
                const QString shown = title.isEmpty() ? tr("Untitled") : title;
                auto *item = new QListWidgetItem(
                    m_exerciseMode ? tr("Deck: %1").arg(shown) : tr("Notebook: %1").arg(shown), m_list);
                item->setData(KindRole, QStringLiteral("topicid"));
                item->setData(IdRole, row.value(QStringLiteral("topicid")));
                // Kept as a plain flag: true when the notebook has a forum id. Document rows leave
                // this role unset, which reads as false.
                item->setData(ForumRole, !row.value(QStringLiteral("forumid")).toString().isEmpty());
            }
        }
    }
    // Puts the earlier current row back if it is still listed. With no earlier row the loop does
    // not run, so an empty id cannot match.
    for (int i = 0; i < m_list->count() && !current.isEmpty(); ++i) {
        if (m_list->item(i)->data(IdRole).toString() == current)
            m_list->setCurrentRow(i);
    }
    // An empty list shows only its hint, in the middle.
    m_empty->setVisible(m_list->count() == 0);
    m_list->setVisible(m_list->count() > 0);
}

QWidget *LibraryItemsPane::paneTagButton() const
{
    return m_tagsButton;
}

void LibraryItemsPane::clear()
{
    m_list->clear();
    // Undoes the mark loadTopics sets, as the rows it stood for are gone.
    m_loaded = false;
}

void LibraryItemsPane::searchTextDidChange(const QString &text)
{
    m_searchText = text;
    // loadTopics adds m_searchText itself, so passing the text again would only double its words.
    loadTopics(QString());
}

void LibraryItemsPane::edit()
{
    // The flag flips before the selection is cleared. On entering edit mode, clearing a selected
    // row thus reports an empty selection; on leaving, the handler sees false and reports nothing.
    m_editing = !m_editing;
    m_list->clearSelection();
    m_list->setSelectionMode(m_editing ? QAbstractItemView::MultiSelection
                                       : QAbstractItemView::SingleSelection);
    m_editButton->setText(m_editing ? tr("Done") : tr("Select"));
    m_editButton->setAccessibleName(m_editButton->text());
    // Set by hand because switching modes need not change the current item, and the button
    // otherwise follows only that signal.
    m_open->setEnabled(!m_editing && m_list->currentItem());
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("CloseCategory"), this);
    center->postNotificationName(QStringLiteral("SwitchBar"), this,
                                 {{QStringLiteral("editmode"), m_editing}});
}

void LibraryItemsPane::refreshTagButton(const QString &title)
{
    // An empty title keeps the present text, so the button does not go blank.
    if (!title.isEmpty())
        m_tagsButton->setText(title);
}

void LibraryItemsPane::refreshUI()
{
    // Only repaints; the rows are not read again, which takes loadTopics.
    view()->update();
}

QStringList LibraryItemsPane::rowTexts() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}

void LibraryItemsPane::selectRows(const QStringList &texts)
{
    for (int i = 0; i < m_list->count(); ++i) {
        // Compares the full row text, prefix included, as rowTexts gives it: "Notebook: Algebra",
        // not "Algebra". Rows sharing a text are all matched. In edit mode each newly selected row
        // triggers a report, the last of which holds the whole selection.
        if (texts.contains(m_list->item(i)->text()))
            m_list->item(i)->setSelected(true);
    }
}

void LibraryItemsPane::reportSelection()
{
    QVariantList selection;
    // The full selection is sent each time, not the change, so a listener can replace what it
    // holds; an empty list means nothing is marked. The kinds are renamed on the way: "bookmd5"
    // becomes "book", and other rows "topic".
    for (QListWidgetItem *item : m_list->selectedItems()) {
        const bool document = item->data(KindRole).toString() == QLatin1String("bookmd5");
        selection << QVariantMap{{QStringLiteral("kind"), document ? QStringLiteral("book")
                                                                   : QStringLiteral("topic")},
                                 {QStringLiteral("id"), item->data(IdRole)},
                                 {QStringLiteral("forum"), item->data(ForumRole).toBool()}};
    }
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UpdateShelfEditSelection"), this, {{QStringLiteral("selection"), selection}});
}

void LibraryItemsPane::open(QListWidgetItem *item)
{
    const QString kind = item->data(KindRole).toString();
    if (kind.isEmpty() || !m_host)
        return;
    // The row's kind doubles as the request's key, so a document sends "bookmd5" and a notebook
    // "topicid", each with its id.
    QVariantMap request{{kind, item->data(IdRole)}, {QStringLiteral("delaytime"), 0}};
    // A notebook opens with its own document (the one it was made for), else the first of its
    // further documents that is in the library.
    if (kind == QLatin1String("topicid")) {
        const QString document = documentOfNotebook(item->data(IdRole).toString());
        // A notebook with no document in the library is still opened, with "bookmd5" left out.
        if (!document.isEmpty())
            request.insert(QStringLiteral("bookmd5"), document);
    }
    m_host->shelfOpen(request);
}

QString LibraryItemsPane::documentOfNotebook(const QString &topicid) const
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!topic)
        return {};
    // The order sets the preference. With a local id "a" and a booklist "b||c" the candidates are
    // a, b, c: the split drops empty parts, but an empty local id stays in the list and is passed
    // over in the loop.
    QStringList candidates{topic->localbookmd5()};
    candidates << topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString &md5 : std::as_const(candidates)) {
        if (QlBook *book = md5.isEmpty() ? nullptr : tool->getBookFromMd5(md5))
            return book->md5real();
    }
    return {};
}
