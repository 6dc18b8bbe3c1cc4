// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TagChooser.h"

#include "QlUIRootViewController.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>

#include <library/QlBookTagTableView.h>
#include <library/QlBookTagViewController.h>
#include <library/QlUIBookShelfViewController.h>

#include <QPointer>

#include <algorithm>

namespace {

// The library's tag pane in the root's popover: the tag tree of the library's current category
// (with the folder tree for documents) for choosing the library's tag, or, in chooser mode,
// for filing the chosen documents and notebooks under tags.
class TagPaneChooser final : public QlTagChooser
{
public:
    explicit TagPaneChooser(QlUIRootViewController *root)
        : QlTagChooser(root)
        , m_root(root)
    {
        m_pane = new QlBookTagViewController(this);
        QPointer<QlUIRootViewController> guard(root);
        m_pane->setCurrentTagProvider([guard] { return guard ? guard->currentTag() : QString(); });
        m_pane->setHomeIndexProvider([guard] { return homeIndexOf(guard); });
        // The root hears the trees' notifications as its own window's.
        m_pane->setNotifyObject(root);
        m_pane->setClosePopover([guard] {
            if (guard)
                guard->dismissPopover();
        });
        setView(m_pane->view());
    }

    void setTagsSelecting(bool on) override { m_pane->tagsView()->setTagsSelecting(on); }
    bool tagsSelecting() const override { return m_pane->tagsView()->tagsSelecting(); }
    void setSelectedBooks(const QVariantList &items) override
    {
        m_selected = items;
        QList<store::Record *> records;
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        for (const QVariant &item : items) {
            const QVariantMap m = item.toMap();
            const QString id = m.value(QStringLiteral("id")).toString();
            store::Record *record = nullptr;
            if (!tool || id.isEmpty())
                continue;
            if (m.value(QStringLiteral("kind")) == QLatin1String("book"))
                record = tool->getBookFromMd5(id);
            else if (m.value(QStringLiteral("kind")) == QLatin1String("topic"))
                record = tool->getTopicFromId(id);
            if (record)
                records << record;
        }
        m_pane->tagsView()->setSelectedBooks(records);
    }
    QVariantList selectedBooks() const override { return m_selected; }

    void loadTags() override
    {
        QlBookTagTableView *table = m_pane->tagsView();
        const int category = homeIndexOf(m_root);
        table->setDisplayTopicCount(category != 1);
        // No library list shows shared-forum notebooks, so the fixed rows never count them.
        table->setForumMode(false);
        if (!table->tagsSelecting())
            m_pane->enableEditMode();
        table->loadTags();
        m_pane->prepareToShow();
    }
    void refreshSelection() override { m_pane->tagsView()->refreshSelection(); }
    void showTags() override { m_pane->switchFolderMode(0); }
    int barHeight() const override { return m_pane->barHeight(); }
    QStringList infoLst() const override
    {
        QStringList ids;
        for (const BookTagEntry *e : m_pane->tagsView()->infoLst())
            ids << e->tagid;
        return ids;
    }

private:
    // The category: the library's own while the board is hidden, else the board's.
    static int homeIndexOf(const QlUIRootViewController *root)
    {
        if (!root)
            return 1;
        if (!root->boardShowing() && root->fShelfController())
            return std::clamp(root->fShelfController()->currentHomeIndex(), 1, 3);
        QlStudyBoard *board = root->fZizidozevuController();
        return board ? std::clamp(board->contextIndex() + 1, 1, 3) : 1;
    }

    QPointer<QlUIRootViewController> m_root;
    QlBookTagViewController *m_pane = nullptr;
    QVariantList m_selected;
};

} // namespace

QlTagChooser::Maker &QlTagChooser::maker()
{
    static Maker installed;
    return installed;
}

QlTagChooser *QlTagChooser::make(QlUIRootViewController *root)
{
    if (const Maker &m = maker())
        return m(root);
    return new TagPaneChooser(root);
}
