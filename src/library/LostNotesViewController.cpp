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
#include <platform/ui/RowColumn.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationBar.h>
#include <widgets/QlWidgetHost.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QAction>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Lists each pair of notebook and missing document and passes a press on a row's button to
// whatever rebinds its notes. The static present() makes the dialog and the screen, then calls
// reload(), which reads the groups through lostGroups(), keeps them in m_groups and builds one row
// for each. A row's button carries only its index into m_groups, so the rows and that list have to
// change together. rebind() prefers the process-wide function held here, and otherwise asks the
// window's document pane.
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

// The screen is a child of the dialog and goes when the dialog does, so a caller must not keep the
// returned pointer beyond that.
LostNotesViewController *LostNotesViewController::present(QWidget *window)
{
    QDialog *dialog = librarydialogs::makeDialog(window, QStringLiteral("lostNotesDialog"), {600, 600});
    auto *screen = new LostNotesViewController(dialog);
    librarydialogs::open(dialog, screen);
    screen->reload();
    // The groups are also empty when reload() found no tool, so the same alert appears then.
    if (screen->lostDocNotebooks().isEmpty())
        TrashViewController::prompts()->runAlert({QString(), tr("No Lost Notes Found"), QString(), {tr("OKButton")}});
    return screen;
}

void LostNotesViewController::setRebinder(Rebinder rebinder)
{
    // An empty function brings back the document pane's rebinding, because rebind() tests whether
    // one is set before calling it.
    rebinderOverride() = std::move(rebinder);
}

QList<QVariantMap> LostNotesViewController::lostGroups(QlModelTool &tool)
{
    QList<QVariantMap> groups = tool.getLostDocTopics();
    QStringList ids;
    for (const QVariantMap &g : std::as_const(groups))
        ids << g.value(QStringLiteral("topicid")).toString();
    // A notebook that misses several documents has several groups; without this its identifier
    // would be asked for once per group.
    ids.removeDuplicates();
    QHash<QString, QDateTime> visits;
    for (const QVariantMap &row : tool.getTopicsFromIds(ids))
        visits.insert(row.value(QStringLiteral("topicid")).toString(), row.value(QStringLiteral("lastvisit")).toDateTime());
    // Rows of one notebook stay together: by last visit, then by notebook.
    std::stable_sort(groups.begin(), groups.end(), [&](const QVariantMap &a, const QVariantMap &b) {
        const QString ta = a.value(QStringLiteral("topicid")).toString(), tb = b.value(QStringLiteral("topicid")).toString();
        // A notebook that returned no row has an invalid date here. Qt orders an invalid date
        // before every valid one, so with the newest first such notebooks come last.
        const QDateTime va = visits.value(ta), vb = visits.value(tb);
        if (va != vb)
            return va > vb;
        // Two notebooks with the same last visit would otherwise mix their rows. For equal dates,
        // the groups A/x, B/y, A/z become A/x, A/z, B/y, and the stable sort keeps x before z as
        // the query gave them.
        return ta < tb;
    });
    return groups;
}

QString LostNotesViewController::bookTitle(QlModelTool &tool, const QString &bookmd5)
{
    // Reading only: a missing document gets no reading-state record from being listed.
    QlBookConfig *config = tool.getBookConfigFromMd5AutoCreate(bookmd5, false);
    // With creation turned off the lookup can give null; that and an empty title both fall back to
    // the identity, so a row always has something to show.
    const QString title = config ? config->title() : QString();
    return title.isEmpty() ? bookmd5 : title;
}

void LostNotesViewController::loadView()
{
    QWidget *view = librarydialogs::notebookView(QStringLiteral("lostNotes"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *close = new QAction(tr("Close"), view);
    close->setObjectName(QStringLiteral("closeLostNotes"));
    close->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    connect(close, &QAction::triggered, this, [this] { dismissModalViewController(); });
    layout->addWidget(librarydialogs::sheetBar(this, view, close));
    m_table = makeRowColumn(tr("Notebooks with missing documents"), view);
    m_table->setObjectName(QStringLiteral("lostNotesTable"));
    // This is the column's inner widget: reload() inserts rows into its layout, and rows() takes
    // its direct children for the rows, so no other widget may be made a direct child of it.
    m_rows = m_table->widget();
    layout->addWidget(m_table, 1);
    setView(view);
}

// Asks for the view first because m_rows is null until loadView() has run. The search stops at
// direct children; a deeper one would also return the labels and buttons inside each row.
QList<QWidget *> LostNotesViewController::rows()
{
    view();
    return m_rows->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

void LostNotesViewController::reload()
{
    view();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // Each wait notice needs its StopWaitHUD at the end of this method, so an early return added
    // between the two would leave the wait display up.
    center->postNotificationName(QStringLiteral("WaitHUD"), this,
                                 {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    m_groups = tool ? lostGroups(*tool) : QList<QVariantMap>();
    // A row may hold the rebind button whose press led here: it goes once its press has ended.
    for (QWidget *old : rows()) {
        // Taking the row out of its parent removes it from rows() and from the layout at once,
        // while the deletion itself waits for the event loop. Otherwise rows() would count old and
        // new rows together until then.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto *rowColumn = static_cast<QVBoxLayout *>(m_rows->layout());
    QPalette palette = m_rows->palette();
    palette.setColor(QPalette::WindowText, QlWidgetHost::shared()->defaultTextColor());
    for (int i = 0; i < m_groups.size(); ++i) {
        const QVariantMap &g = m_groups.at(i);
        const QString topicid = g.value(QStringLiteral("topicid")).toString();
        const QString bookmd5 = g.value(QStringLiteral("bookmd5")).toString();
        // The tool can be used unchecked here: without one m_groups is empty and the loop does not
        // run.
        QlTopic *topic = tool->getTopicFromId(topicid);
        const QString notebook = topic ? topic->title() : topicid;
        const QString book = bookTitle(*tool, bookmd5);
        auto *row = new QWidget;
        row->setMinimumHeight(80);
        row->setAccessibleName(QStringLiteral("%1, %2").arg(notebook, book));
        auto *line = new QHBoxLayout(row);
        // Titles are plain text.
        auto *words = new QLabel(QStringLiteral("%1: \t%2\n%3: \t%4").arg(tr("NotebookS"), notebook, tr("Book"), book), row);
        words->setTextFormat(Qt::PlainText);
        words->setPalette(palette);
        line->addWidget(words, 1);
        auto *count = new QLabel(QString::number(g.value(QStringLiteral("count")).toLongLong()), row);
        count->setObjectName(QStringLiteral("lostCount"));
        count->setAlignment(Qt::AlignCenter);
        count->setFixedWidth(50);
        count->setPalette(palette);
        line->addWidget(count);
        auto *bind = new QPushButton(tr("Rebind"), row);
        bind->setObjectName(QStringLiteral("rebindButton"));
        bind->setAccessibleName(tr("Rebind the notes of %1").arg(QStringLiteral("%1: \t%2").arg(tr("NotebookS"), notebook)));
        bind->setFixedWidth(90);
        // The captured index stays right because m_groups is replaced only in reload(), which then
        // rebuilds every row.
        connect(bind, &QPushButton::clicked, this, [this, i, bind] { rebind(i, bind); });
        line->addWidget(bind);
        // The stretch is the last item, so count() - 1 is the place just before it: the first row
        // goes in at 0 when the count is 1, the second at 1 when it is 2, which keeps the groups'
        // order.
        rowColumn->insertWidget(rowColumn->count() - 1, row); // above the closing stretch
    }
    center->postNotificationName(QStringLiteral("StopWaitHUD"), this);
}

bool LostNotesViewController::rebind(int row, QWidget *anchor)
{
    // The method is public, so an index may come from elsewhere than a row's button; one outside
    // the current groups changes nothing and answers false.
    if (row < 0 || row >= m_groups.size())
        return false;
    // Both values are copied out, since a rebinding that ends in reload() replaces m_groups while
    // this call is still running.
    const QString topicid = m_groups.at(row).value(QStringLiteral("topicid")).toString();
    const QString bookmd5 = m_groups.at(row).value(QStringLiteral("bookmd5")).toString();
    if (rebinderOverride())
        return rebinderOverride()(anchor, topicid, bookmd5);
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *pane = app ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(
                           anchor ? CheckNotify::windowOfView(anchor) : nullptr))
                     : nullptr;
    // A reader of another kind fails the cast and counts as no pane. That case and a pane that
    // declines both go on to the message below.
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
