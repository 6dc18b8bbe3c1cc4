// SPDX-License-Identifier: AGPL-3.0-or-later
// The export menu: rows and headers by study mode, export scope and editability; what each
// row posts (in order, with the menu as object) or calls; greyed rows ignore selection.
#include <export/QlUIFileExportViewController.h>
#include <platform/foundation/NotificationCenter.h>

#include <QAccessible>
#include <QListWidget>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Drives the export menu through tables of cases and checks what it shows and what it sets off.
// Each test turns a case into a context of closures, builds the controller with it, sets the
// export mode, then either reads the visible rows from the list widget or selects one row. A
// selected row can act in two ways: by posting notifications, which a recorder collects, or by
// calling one of the two export callbacks, which append to a list of calls. The recorder has to be
// listening before the row is selected, and the list of calls has to outlive the menu, since the
// callbacks keep a pointer to it.
struct MenuCase
{
    int study;
    int mode;
    bool locked;
    const char *visible; // texts of visible rows, "|"-separated, headers as "#title"
    // The table's heights fit 50 for a row and 25 for a header: seven rows and three headers make
    // 425, and the two outline rows more in study mode 2 make 525.
    int height;          // of headers and rows together
};

// Keeps three parallel lists: one index in posted, objects and infos stands for one notification,
// in the order they arrived.
class Recorder
{
public:
    explicit Recorder(const QStringList &names)
    {
        // Every name is registered under the same m_owner, so one removeObserver call in the
        // destructor takes them all off again.
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(&m_owner, name, nullptr, [this](const Notification &n) {
                posted << n.name;
                objects << n.object;
                infos << n.userInfo;
            });
    }
    // The observers hold this recorder's address. Left registered, they would be called by the
    // next pick's menu after this recorder is gone.
    ~Recorder() { NotificationCenter::defaultCenter()->removeObserver(&m_owner); }
    QStringList posted;
    QList<QObject *> objects;
    QList<QVariantMap> infos;

private:
    QObject m_owner;
};

FileExportContext contextFor(const MenuCase &c, QStringList *calls)
{
    FileExportContext context;
    // The case is captured by value: callers may pass a temporary that ends with the call, while
    // the menu asks these closures later.
    context.studyMode = [c] { return c.study; };
    context.notEditable = [c] { return c.locked; };
    context.currTopicId = [] { return QStringLiteral("TOPIC"); };
    // Records the flag as a digit, so a focused export gives "pdf:1". An absent config or key
    // reads as false and gives "pdf:0".
    context.exportPdfPre = [calls](const QVariantMap &info) {
        *calls << QStringLiteral("pdf:%1").arg(info.value(QStringLiteral("config")).toMap().value(QStringLiteral("onlyFocus")).toBool());
    };
    context.exportAnkiPre = [calls](const QVariantMap &info) {
        *calls << QStringLiteral("anki:%1").arg(info.value(QStringLiteral("config")).toMap().value(QStringLiteral("onlyFocus")).toBool());
    };
    return context;
}

class ExportMenuRows : public testing::TestWithParam<MenuCase>
{};

} // namespace

TEST_P(ExportMenuRows, ShownByModeScopeAndEditability)
{
    const MenuCase c = GetParam();
    QStringList calls;
    QlUIFileExportViewController menu(contextFor(c, &calls));
    menu.setExportMode(c.mode);
    QListWidget *list = qobject_cast<QListWidget *>(menu.view());
    ASSERT_NE(list, nullptr);
    // Headers are read as a screen reader reads them: by the list's accessible cells.
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(tree && tree->tableInterface());
    QStringList visible;
    int height = 0;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        // A hidden row stays in the list and is only left out of the texts and the height, so i
        // remains the right index for the accessible cell below.
        if (item->isHidden())
            continue;
        height += item->sizeHint().height();
        // Qt::UserRole holds a row's section and is negative for a header; the role after it holds
        // the row's place within that section.
        const bool header = item->data(Qt::UserRole).toInt() < 0;
        QAccessibleInterface *cell = tree->tableInterface()->cellAt(i, 0);
        ASSERT_NE(cell, nullptr) << i;
        QString text = header ? QStringLiteral("#") + cell->text(QAccessible::Name) : item->text();
        // Section and place lead from the list item back to the menu's own row, whose disabled
        // flag decides the "(grey)" mark. Headers have no such row, so they are ruled out first.
        if (!header && item->foreground().color() != QColor() && menu.rows(item->data(Qt::UserRole).toInt())
                                                                      .at(item->data(Qt::UserRole + 1).toInt())
                                                                      .disabled)
            text += QStringLiteral("(grey)");
        visible << text;
    }
    EXPECT_EQ(visible.join(QLatin1Char('|')).toStdString(), std::string(c.visible));
    EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportMenuRows,
    testing::Values(
        // Reading: the outline programs' rows exist but take no room. Keys that are not English
        // ("CopyToDeck", "ExportAnki2", the misspelt "Export to MindManger") show English text.
        MenuCase{0, 0, false,
                 "Copy to Card Deck|#Export for Backup/Restore|Export Notebook|Save History Archive|#Export for Print|"
                 "Export book with notes as pdf|#Export for Open in...|Export to Evernote|Export to Word|Export to DevonThink",
                 425},
        MenuCase{2, 0, false,
                 "Copy to Card Deck|#Export for Backup/Restore|Export Notebook|Save History Archive|#Export for Print|"
                 "Export book with notes as pdf|#Export for Open in...|Export to OmniOutliner|Export to MindManager|"
                 "Export to Evernote|Export to Word|Export to DevonThink",
                 525},
        // The focused branch: no backup section.
        MenuCase{2, 1, false,
                 "Copy to Card Deck|#Export for Print|Export book with notes as pdf|#Export for Open in...|Export to OmniOutliner|"
                 "Export to MindManager|Export to Evernote|Export to Word|Export to DevonThink",
                 400},
        MenuCase{3, 0, false,
                 "Copy to Card Deck|#Export for Backup/Restore|Export Notebook|Save History Archive|#Export for Open in...|Export Flashcards",
                 250},
        // A saved version: backup and print rows greyed.
        MenuCase{1, 0, true,
                 "Copy to Card Deck|#Export for Backup/Restore|Export Notebook(grey)|Save History Archive(grey)|#Export for Print|"
                 "Export book with notes as pdf(grey)|#Export for Open in...|Export to Evernote|Export to Word|Export to DevonThink",
                 425}));

TEST(ExportMenu, RowsPostInOrderWithTheMenuAsObject)
{
    struct Pick
    {
        int study, mode;
        bool locked;
        // Sections keep their numbers when one of them is not shown: the print section is 2 in the
        // focused mode too, where the backup section is missing. Rows count hidden ones as well,
        // so in reading mode the first visible row of section 3 is row 2.
        int section, row;
        // "A|B" is two posts, "/pdf:1" a call with no post, and "" neither. Posts and calls are
        // gathered in separate lists, so the text does not tell which of the two came first.
        const char *posted; // names in order; calls after "/"
    };
    const Pick picks[] = {
        {2, 1, false, 0, 0, "AddToCardDeck"},
        {2, 0, false, 1, 0, "AppShareTopic"},
        {2, 0, false, 1, 1, "SaveHistoryArchive"},
        {2, 1, false, 2, 0, "/pdf:1"},
        {2, 1, false, 3, 0, "OmniOutlinerExport"},
        {2, 0, false, 3, 1, "MindManagerExport"},
        {0, 0, false, 3, 2, "EvernoteExportSelect|ClearCloudSetting"},
        {0, 0, false, 3, 3, "WordOutlinerExport"},
        {0, 0, false, 3, 4, "DevonThinkExport"},
        {3, 0, false, 3, 0, "ClearCloudSetting/anki:0"},
        // Greyed rows do nothing; the others still act.
        {0, 0, true, 1, 0, ""},
        {0, 0, true, 1, 1, ""},
        {0, 0, true, 2, 0, ""},
        {0, 0, true, 3, 3, "WordOutlinerExport"},
    };
    for (const Pick &p : picks) {
        // Only the names listed here are heard, so a row that posts a new name needs it added to
        // this list.
        Recorder recorder({"AddToCardDeck", "AppShareTopic", "SaveHistoryArchive", "OmniOutlinerExport", "MindManagerExport",
                           "EvernoteExportSelect", "ClearCloudSetting", "WordOutlinerExport", "DevonThinkExport"});
        QStringList calls;
        QlUIFileExportViewController menu(contextFor({p.study, p.mode, p.locked, "", 0}, &calls));
        menu.setExportMode(p.mode);
        QObject anchor;
        menu.setSender(&anchor);
        menu.selectRow(p.section, p.row);
        const QString got = recorder.posted.join(QLatin1Char('|')) + (calls.isEmpty() ? QString() : QStringLiteral("/") + calls.join(QLatin1Char(',')));
        EXPECT_EQ(got.toStdString(), std::string(p.posted)) << p.section << "/" << p.row;
        // For a greyed row both lists are empty and these loops check nothing; the comparison
        // above has already covered it.
        for (QObject *o : recorder.objects)
            EXPECT_EQ(o, &menu);
        for (const QVariantMap &info : recorder.infos) {
            if (info.isEmpty())
                continue; // "ClearCloudSetting" carries nothing
            EXPECT_EQ(info.value(QStringLiteral("sender")).value<QObject *>(), &anchor);
            EXPECT_EQ(info.value(QStringLiteral("topic")).toString(), QStringLiteral("TOPIC"));
            // The posts carry different keys, so the focus flag is checked under whichever of the
            // two names is present, and must be true just in export mode 1.
            if (info.contains(QStringLiteral("config"))) {
                EXPECT_EQ(info.value(QStringLiteral("config")).toMap().value(QStringLiteral("onlyFocus")).toBool(), p.mode == 1);
            }
            if (info.contains(QStringLiteral("focusOnly"))) {
                EXPECT_EQ(info.value(QStringLiteral("focusOnly")).toBool(), p.mode == 1);
            }
        }
    }
}
