// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TagChooser.h"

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

enum Role { KindRole = Qt::UserRole, IdRole };

// The tag tree until its library is built: the tags of the documents tab as a plain list, with
// rows for all items, items without a tag and the folder tree. Choosing a row switches the
// library's tag; filing items under tags waits for the tag tree.
class TagListChooser final : public QlTagChooser
{
public:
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

    void setTagsSelecting(bool on) override { m_selecting = on; }
    bool tagsSelecting() const override { return m_selecting; }
    void setSelectedBooks(const QVariantList &items) override { m_selected = items; }
    QVariantList selectedBooks() const override { return m_selected; }
    QStringList infoLst() const override { return m_ids; }

    void loadTags() override
    {
        m_list->clear();
        m_ids.clear();
        if (!m_selecting) {
            addRow(tr("View All"), QStringLiteral("all"), QString());
            addRow(tr("Uncategorized"), QStringLiteral("uncategorized"), QString());
            addRow(tr("Folders"), QStringLiteral("folders"), QString());
        }
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        if (!tool || !tool->managedObjectContext())
            return;
        for (QlBookTag *tag : tool->getBookTagsByHomeIndex(1)) {
            addRow(tag->cleanTagName(), QStringLiteral("tag"), tag->tagid());
            m_ids << tag->tagid();
        }
    }

    void refreshSelection() override
    {
        const QString current = m_root ? m_root->currentTag() : QString();
        for (int i = 0; i < m_list->count(); ++i) {
            QListWidgetItem *item = m_list->item(i);
            const QString kind = item->data(KindRole).toString();
            const bool on = (kind == QLatin1String("tag") && item->data(IdRole) == current)
                            || (kind == QLatin1String("all") && current.isEmpty())
                            || (kind == QLatin1String("uncategorized")
                                && current == QLatin1String("Uncategorized"))
                            || (kind == QLatin1String("folders")
                                && current == QLatin1String("$$$Folders"));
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
        if (m_selecting)
            return;
        const QString kind = item->data(KindRole).toString();
        QVariantMap info;
        if (kind == QLatin1String("tag"))
            info.insert(QStringLiteral("tag"), item->data(IdRole));
        else if (kind == QLatin1String("folders"))
            info.insert(QStringLiteral("folders"), true);
        else if (kind == QLatin1String("uncategorized"))
            info.insert(QStringLiteral("uncategorized"), true);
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

QlTagChooser::Maker &QlTagChooser::maker()
{
    static Maker installed;
    return installed;
}

QlTagChooser *QlTagChooser::make(QlUIRootViewController *root)
{
    if (const Maker &m = maker())
        return m(root);
    return new TagListChooser(root);
}
