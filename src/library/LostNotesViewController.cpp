// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LostNotesViewController.h"
#include "LibraryDialogs.h"
#include "TrashViewController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookConfig.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/QlWidgetHost.h>

#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

LostNotesViewController::Rebinder &rebinderOverride()
{
    static LostNotesViewController::Rebinder rebinder;
    return rebinder;
}

} // namespace

LostNotesViewController::LostNotesViewController(QObject *parent)
    : ViewController(parent)
{
    setTitle(tr("Rebind Notes with Missing Documents"));
}

LostNotesViewController::~LostNotesViewController() = default;

LostNotesViewController *LostNotesViewController::present(QWidget *window)
{
    QDialog *dialog = librarydialogs::makeDialog(window, QStringLiteral("lostNotesDialog"), {600, 600});
    auto *screen = new LostNotesViewController(dialog);
    librarydialogs::open(dialog, screen);
    screen->reload();
    if (screen->lostDocNotebooks().isEmpty())
        TrashViewController::prompts()->runAlert({QString(), tr("No Lost Notes Found"), QString(), {tr("OKButton")}});
    return screen;
}

void LostNotesViewController::setRebinder(Rebinder rebinder)
{
    rebinderOverride() = std::move(rebinder);
}

QList<QVariantMap> LostNotesViewController::lostGroups(QlModelTool &tool)
{
    QList<QVariantMap> groups = tool.getLostDocTopics();
    QStringList ids;
    for (const QVariantMap &g : std::as_const(groups))
        ids << g.value(QStringLiteral("topicid")).toString();
    ids.removeDuplicates();
    QHash<QString, QDateTime> visits;
    for (const QVariantMap &row : tool.getTopicsFromIds(ids))
        visits.insert(row.value(QStringLiteral("topicid")).toString(), row.value(QStringLiteral("lastvisit")).toDateTime());
    // Rows of one notebook stay together: by last visit, then by notebook.
    std::stable_sort(groups.begin(), groups.end(), [&](const QVariantMap &a, const QVariantMap &b) {
        const QString ta = a.value(QStringLiteral("topicid")).toString(), tb = b.value(QStringLiteral("topicid")).toString();
        const QDateTime va = visits.value(ta), vb = visits.value(tb);
        if (va != vb)
            return va > vb;
        return ta < tb;
    });
    return groups;
}

QString LostNotesViewController::bookTitle(QlModelTool &tool, const QString &bookmd5)
{
    // Reading only: a missing document gets no reading-state record from being listed.
    QlBookConfig *config = tool.getBookConfigFromMd5AutoCreate(bookmd5, false);
    const QString title = config ? config->title() : QString();
    return title.isEmpty() ? bookmd5 : title;
}

void LostNotesViewController::loadView()
{
    QWidget *view = librarydialogs::notebookView(QStringLiteral("lostNotes"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *top = new QToolBar(view);
    QAction *close = top->addAction(tr("Close"));
    close->setObjectName(QStringLiteral("closeLostNotes"));
    close->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    connect(close, &QAction::triggered, this, [this] { dismissModalViewController(); });
    layout->addWidget(top);
    m_table = new QTreeWidget(view);
    m_table->setObjectName(QStringLiteral("lostNotesTable"));
    m_table->setAccessibleName(tr("Notebooks with missing documents"));
    m_table->setColumnCount(3);
    m_table->setHeaderHidden(true);
    m_table->setRootIsDecorated(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->header()->setStretchLastSection(false);
    m_table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_table->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    m_table->header()->resizeSection(1, 50);
    m_table->header()->resizeSection(2, 90);
    layout->addWidget(m_table, 1);
    setView(view);
}

QTreeWidget *LostNotesViewController::tableView()
{
    view();
    return m_table;
}

void LostNotesViewController::reload()
{
    view();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("WaitHUD"), this,
                                 {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    m_groups = tool ? lostGroups(*tool) : QList<QVariantMap>();
    m_table->clear();
    const QColor text = QlWidgetHost::shared()->defaultTextColor();
    for (int i = 0; i < m_groups.size(); ++i) {
        const QVariantMap &g = m_groups.at(i);
        const QString topicid = g.value(QStringLiteral("topicid")).toString();
        const QString bookmd5 = g.value(QStringLiteral("bookmd5")).toString();
        QlTopic *topic = tool->getTopicFromId(topicid);
        auto *row = new QTreeWidgetItem(m_table);
        // Titles are plain text.
        row->setText(0, QStringLiteral("%1: \t%2\n%3: \t%4")
                            .arg(tr("NotebookS"), topic ? topic->title() : topicid, tr("Book"),
                                 bookTitle(*tool, bookmd5)));
        row->setForeground(0, text);
        row->setText(1, QString::number(g.value(QStringLiteral("count")).toLongLong()));
        row->setTextAlignment(1, Qt::AlignCenter);
        row->setSizeHint(0, QSize(0, 80));
        auto *bind = new QPushButton(tr("Rebind"), m_table);
        bind->setObjectName(QStringLiteral("rebindButton"));
        bind->setAccessibleName(tr("Rebind the notes of %1").arg(row->text(0).section(QLatin1Char('\n'), 0, 0)));
        connect(bind, &QPushButton::clicked, this, [this, i, bind] { rebind(i, bind); });
        m_table->setItemWidget(row, 2, bind);
    }
    center->postNotificationName(QStringLiteral("StopWaitHUD"), this);
}

bool LostNotesViewController::rebind(int row, QWidget *anchor)
{
    if (row < 0 || row >= m_groups.size())
        return false;
    const QString topicid = m_groups.at(row).value(QStringLiteral("topicid")).toString();
    const QString bookmd5 = m_groups.at(row).value(QStringLiteral("bookmd5")).toString();
    if (rebinderOverride())
        return rebinderOverride()(anchor, topicid, bookmd5);
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *pane = app ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(
                           anchor ? CheckNotify::windowOfView(anchor) : nullptr))
                     : nullptr;
    if (pane && pane->popTopicListReconnect(anchor, topicid, bookmd5))
        return true;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), this,
        {{QStringLiteral("message"), tr("Rebinding notes is not available in this version.")},
         {QStringLiteral("duration"), 2.0}});
    return false;
}

void LostNotesViewController::dismissModalViewController()
{
    librarydialogs::close(this);
}
