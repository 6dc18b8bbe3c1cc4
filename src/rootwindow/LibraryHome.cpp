// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryHome.h"

#include "QlUIRootViewController.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Supplies a plain library list and a plain tag list, and the make() functions that use them when
// no other maker is installed. Each row carries a kind and an id under these two roles; activating
// it turns them into a delayOpenBook request to the root or a "SwitchTag" notification. Both lists
// are rebuilt whole from QlModelTool, so item pointers must not be kept across a refresh. The root
// is held through a QPointer and tested before it is called, because it can go away first.
enum Role { KindRole = Qt::UserRole, IdRole };

// The library until the library home is built: the documents and notebooks as one list. A row
// opens its document (with its current notebook) or its notebook.
class LibraryListHome final : public QlLibraryHome
{
public:
    explicit LibraryListHome(QlUIRootViewController *root)
        : QlLibraryHome(root)
        , m_root(root)
    {
        auto *view = new QWidget;
        view->setObjectName(QStringLiteral("libraryHome"));
        view->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(view);
        auto *bar = new QHBoxLayout;
        auto *title = new QLabel(tr("Library"), view);
        title->setObjectName(QStringLiteral("libraryTitle"));
        QFont font = title->font();
        font.setPointSizeF(font.pointSizeF() * 1.4);
        font.setBold(true);
        title->setFont(font);
        m_tagsButton = new QPushButton(tr("View All"), view);
        m_tagsButton->setObjectName(QStringLiteral("tagsButton"));
        m_tagsButton->setAccessibleName(tr("Tags"));
        QObject::connect(m_tagsButton, &QPushButton::clicked, this, [this] {
            if (m_root)
                m_root->tagsShelf(m_tagsButton);
        });
        auto *scan = new QPushButton(tr("Scan Documents Folder"), view);
        scan->setObjectName(QStringLiteral("scanButton"));
        scan->setAccessibleName(tr("Scan Documents Folder"));
        QObject::connect(scan, &QPushButton::clicked, this, [this] {
            if (m_root)
                m_root->populate(true);
        });
        m_open = new QPushButton(tr("Open"), view);
        m_open->setObjectName(QStringLiteral("openButton"));
        m_open->setAccessibleName(tr("Open"));
        // No row is current yet; the currentItemChanged handler below turns the button on.
        m_open->setEnabled(false);
        QObject::connect(m_open, &QPushButton::clicked, this, [this] {
            if (QListWidgetItem *item = m_list->currentItem())
                open(item);
        });
        bar->addWidget(title);
        bar->addStretch(1);
        bar->addWidget(m_tagsButton);
        bar->addWidget(scan);
        bar->addWidget(m_open);
        layout->addLayout(bar);
        m_list = new QListWidget(view);
        m_list->setObjectName(QStringLiteral("libraryList"));
        m_list->setAccessibleName(tr("Documents and notebooks"));
        QObject::connect(m_list, &QListWidget::itemActivated, this,
                         [this](QListWidgetItem *item) { open(item); });
        QObject::connect(m_list, &QListWidget::currentItemChanged, this,
                         [this](QListWidgetItem *item) {
                             // The item is null when no row is current, which turns the button off
                             // again.
                             m_open->setEnabled(item && item->data(KindRole).isValid());
                         });
        m_empty = new QLabel(tr("Your documents and notebooks will appear here. Put PDF, EPUB, "
                                "video and audio files into the documents folder."),
                             view);
        m_empty->setObjectName(QStringLiteral("libraryEmpty"));
        m_empty->setWordWrap(true);
        m_empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_list, 1);
        layout->addWidget(m_empty, 1);
        setView(view);
        // Must come last: it fills m_list and switches m_empty, so both have to exist.
        refreshHome();
    }

    void refreshHome() override
    {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        // Taken before clear(), which deletes the items. The id is remembered rather than the row
        // number, since rows can move when documents come or go.
        const QString current = m_list->currentItem()
                                    ? m_list->currentItem()->data(IdRole).toString()
                                    : QString();
        m_list->clear();
        // Without an open store the list stays empty and the hint is shown in its place.
        if (tool && tool->managedObjectContext()) {
            QList<QVariantMap> books = tool->getBooksAsRows();
            // Names are compared in lower case, so "apple.pdf" comes before "Zebra.pdf". The sort
            // is stable: files with equal names in different folders keep the order the store gave
            // them.
            std::stable_sort(books.begin(), books.end(),
                             [](const QVariantMap &a, const QVariantMap &b) {
                                 return QString::localeAwareCompare(
                                            a.value(QStringLiteral("file")).toString().toLower(),
                                            b.value(QStringLiteral("file")).toString().toLower())
                                        < 0;
                             });
            for (const QVariantMap &row : books) {
                const QString full = row.value(QStringLiteral("md5long")).toString();
                // The long identity is preferred, so the id of a row can be either form; documents
                // that have only "md5" still get one.
                const QString md5 = full.isEmpty() ? row.value(QStringLiteral("md5")).toString()
                                                   : full;
                const QString path = row.value(QStringLiteral("path")).toString();
                const QString file = row.value(QStringLiteral("file")).toString();
                auto *item = new QListWidgetItem(
                    tr("Document: %1").arg(path.isEmpty() ? file : path + QLatin1Char('/') + file),
                    m_list);
                // The kind is more than a label: open() uses it directly as the key of its
                // request.
                item->setData(KindRole, QStringLiteral("bookmd5"));
                item->setData(IdRole, md5);
            }
            for (const QVariantMap &row :
                 tool->getTopicsInfo({QStringLiteral("topicid"), QStringLiteral("title")})) {
                // Notebooks follow the documents in the order the store returns them; they are not
                // sorted here.
                const QString title = row.value(QStringLiteral("title")).toString();
                auto *item = new QListWidgetItem(
                    tr("Notebook: %1").arg(title.isEmpty() ? tr("Untitled") : title), m_list);
                item->setData(KindRole, QStringLiteral("topicid"));
                item->setData(IdRole, row.value(QStringLiteral("topicid")));
            }
        }
        // Puts the selection back by id. The test for an empty id keeps a row without one from
        // being chosen when nothing was selected before.
        for (int i = 0; i < m_list->count(); ++i) {
            if (m_list->item(i)->data(IdRole).toString() == current && !current.isEmpty())
                m_list->setCurrentRow(i);
        }
        // An empty library shows only its hint, in the middle.
        m_empty->setVisible(m_list->count() == 0);
        m_list->setVisible(m_list->count() > 0);
        // A rebuild ends the wait display a tag switch put up.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"),
                                                                  m_root.data());
    }

    QWidget *tagsButton() const override { return m_tagsButton; }
    // Only the visible text changes; the accessible name stays "Tags".
    void refreshTagButton(const QString &title) override { m_tagsButton->setText(title); }

private:
    void open(QListWidgetItem *item)
    {
        const QString kind = item->data(KindRole).toString();
        if (kind.isEmpty() || !m_root)
            return;
        // A document row gives {"bookmd5": id, "delaytime": 0}. A notebook row gives "topicid"
        // instead, and gains "bookmd5" below when a document is found.
        QVariantMap request{{kind, item->data(IdRole)}, {QStringLiteral("delaytime"), 0}};
        // A notebook opens with its own document (the one it was made for), else the first of
        // its further documents that is in the library.
        if (kind == QLatin1String("topicid")) {
            const QString document = documentOfNotebook(item->data(IdRole).toString());
            // A notebook with no document in the library is still opened, just without the
            // "bookmd5" key.
            if (!document.isEmpty())
                request.insert(QStringLiteral("bookmd5"), document);
        }
        m_root->delayOpenBook(request);
    }

    static QString documentOfNotebook(const QString &topicid)
    {
        // The shared pointer is held for the whole function, while the topic and the books are
        // plain pointers that are not owned here.
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
        if (!topic)
            return {};
        // A local document "a" and a book list "b||c" give the candidates a, b, c in that order.
        // Gaps in the list are dropped by the split; an empty local document stays in and is
        // passed over by the loop.
        QStringList candidates{topic->localbookmd5()};
        candidates << topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
        for (const QString &md5 : std::as_const(candidates)) {
            // The first candidate the library knows wins, and the book's own md5real is returned
            // instead of the candidate string.
            if (QlBook *book = md5.isEmpty() ? nullptr : tool->getBookFromMd5(md5))
                return book->md5real();
        }
        return {};
    }

    QPointer<QlUIRootViewController> m_root;
    // These widgets belong to the view through Qt parentage; the pointers own nothing.
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_tagsButton = nullptr;
    QPushButton *m_open = nullptr;
};

// The tag tree until its library is built: the tags of the documents tab as a plain list, with
// rows for all items, items without a tag and the folder tree. Choosing a row switches the
// library's tag; filing items under tags waits for the tag tree.
class TagListChooser final : public QlTagChooser
{
public:
    // Loads nothing by itself, unlike LibraryListHome: the list stays empty until loadTags() is
    // called.
    explicit TagListChooser(QlUIRootViewController *root)
        : QlTagChooser(root)
        , m_root(root)
    {
        m_list = new QListWidget;
        m_list->setObjectName(QStringLiteral("tagList"));
        m_list->setAccessibleName(tr("Tags"));
        QObject::connect(m_list, &QListWidget::itemActivated, this,
                         [this](QListWidgetItem *item) { choose(item); });
        setView(m_list);
    }

    // Only stores the mode. The rows keep the form they were built with, so set the mode before
    // calling loadTags().
    void setTagsSelecting(bool on) override { m_selecting = on; }
    bool tagsSelecting() const override { return m_selecting; }
    void setSelectedBooks(const QVariantList &items) override { m_selected = items; }
    QVariantList selectedBooks() const override { return m_selected; }
    // The ids of the real tags in list order. The three fixed rows are not counted, so outside the
    // selecting mode index 0 belongs to row 3.
    QStringList infoLst() const override { return m_ids; }

    void loadTags() override
    {
        // Cleared before the store is asked for, so that without a store no stale tags remain.
        m_list->clear();
        m_ids.clear();
        // The fixed rows stand for views of the library, not for tags, so nothing can be filed
        // under them and they are left out while selecting.
        if (!m_selecting) {
            addRow(tr("View All"), QStringLiteral("all"), QString());
            addRow(tr("Uncategorized"), QStringLiteral("uncategorized"), QString());
            addRow(tr("Folders"), QStringLiteral("folders"), QString());
        }
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        if (!tool || !tool->managedObjectContext())
            return;
        for (QlBookTag *tag : tool->getBookTagsByHomeIndex(1)) {
            // The row shows the cleaned name but carries the tag id, which is what choose() sends
            // and refreshSelection() compares.
            addRow(tag->cleanTagName(), QStringLiteral("tag"), tag->tagid());
            m_ids << tag->tagid();
        }
    }

    void refreshSelection() override
    {
        // The current tag is a tag id, an empty string for all items, or one of the two reserved
        // words tested below. Once the root is gone it reads as empty, which marks "View All".
        const QString current = m_root ? m_root->currentTag() : QString();
        for (int i = 0; i < m_list->count(); ++i) {
            QListWidgetItem *item = m_list->item(i);
            const QString kind = item->data(KindRole).toString();
            // The kind has to be tested along with the id: the fixed rows have empty ids, so with
            // an empty current tag an id test alone would match all three and leave "Folders"
            // marked.
            const bool on = (kind == QLatin1String("tag") && item->data(IdRole) == current)
                            || (kind == QLatin1String("all") && current.isEmpty())
                            || (kind == QLatin1String("uncategorized")
                                && current == QLatin1String("Uncategorized"))
                            || (kind == QLatin1String("folders")
                                && current == QLatin1String("$$$Folders"));
            // setCurrentItem does not emit itemActivated, so marking the row does not switch the
            // tag a second time.
            if (on && !m_selecting)
                m_list->setCurrentItem(item);
        }
    }

private:
    void addRow(const QString &title, const QString &kind, const QString &id)
    {
        auto *item = new QListWidgetItem(title, m_list);
        item->setData(KindRole, kind);
        item->setData(IdRole, id);
        // Filing under tags needs the tag tree; its rows are shown but cannot be ticked yet.
        if (m_selecting)
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }

    void choose(QListWidgetItem *item)
    {
        // Checked here as well as through the disabled rows, because the mode can change after the
        // rows were built.
        if (m_selecting)
            return;
        const QString kind = item->data(KindRole).toString();
        // Stays empty for "View All"; the other kinds add exactly one key.
        QVariantMap info;
        if (kind == QLatin1String("tag"))
            info.insert(QStringLiteral("tag"), item->data(IdRole));
        else if (kind == QLatin1String("folders"))
            info.insert(QStringLiteral("folders"), true);
        else if (kind == QLatin1String("uncategorized"))
            info.insert(QStringLiteral("uncategorized"), true);
        // The root is passed as the notification's object, which lets observers tell one root's
        // switch from another's.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SwitchTag"),
                                                                  m_root.data(), info);
    }

    QPointer<QlUIRootViewController> m_root;
    QListWidget *m_list = nullptr;
    bool m_selecting = false;
    QVariantList m_selected;
    QStringList m_ids;
};

} // namespace

// Returns a reference, so assigning to the result installs a replacement. The static is created on
// first use, which makes it usable even from another file's static initialisation.
QlLibraryHome::Maker &QlLibraryHome::maker()
{
    static Maker installed;
    return installed;
}

QlLibraryHome *QlLibraryHome::make(QlUIRootViewController *root)
{
    // An empty maker tests false and leads to the built-in list. It is read at each call, so
    // installing one affects only homes made afterwards.
    if (const Maker &m = maker())
        return m(root);
    return new LibraryListHome(root);
}

// Separate from the library home's maker, so either part can be replaced alone.
QlTagChooser::Maker &QlTagChooser::maker()
{
    static Maker installed;
    return installed;
}

QlTagChooser *QlTagChooser::make(QlUIRootViewController *root)
{
    // Same rule as for the library home: an installed maker takes precedence, and its result is
    // returned as it comes.
    if (const Maker &m = maker())
        return m(root);
    return new TagListChooser(root);
}
