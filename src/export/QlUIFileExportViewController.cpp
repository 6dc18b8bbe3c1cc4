// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIFileExportViewController.h"

#include <app/AppDelegate.h>
#include <app/EnglishTexts.h>
#include <app/QlTheme.h>
#include <platform/foundation/NotificationCenter.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>

namespace {

// Shows the export menu as one flat list of section headings and rows, and turns a chosen row into
// an action. rows() works out the rows afresh from the context's callbacks; reloadData draws them
// and stores section and row index in each item. A click goes through activated to selectRow,
// which asks rows() again and picks the action by the row's untranslated title. Most actions are
// posted as notifications, while the PDF and flashcard exports call back into the context. A title
// must therefore read the same in rows(), selectRow and the text table.
const char *const kHeaders[QlUIFileExportViewController::kSections] = {
    nullptr, QT_TRANSLATE_NOOP("Export", "Export for Backup/Restore"), QT_TRANSLATE_NOOP("Export", "Export for Print"),
    QT_TRANSLATE_NOOP("Export", "Export for Open in...")};

// The English texts of the menu's keys that are not English themselves or misspell a program's
// name; an installed translation still wins. Added by the first menu made while an application
// object exists, which the texts' translator is installed into.
void addMenuTexts()
{
    static bool added = false;
    // Without an application object the flag stays false, so a later menu tries again.
    if (added || !QCoreApplication::instance())
        return;
    QHash<QString, QString> texts;
    // The keys are the exact titles used in rows(). Only the shown text changes; selectRow goes on
    // comparing the key.
    texts.insert(QStringLiteral("CopyToDeck"), QStringLiteral("Copy to Card Deck"));
    texts.insert(QStringLiteral("Export to MindManger"), QStringLiteral("Export to MindManager"));
    texts.insert(QStringLiteral("ExportAnki2"), QStringLiteral("Export Flashcards"));
    englishtexts::addTable("Export", std::move(texts));
    added = true;
}

// Looks a key up at the time of display. QT_TRANSLATE_NOOP only marks the texts for translation,
// so without this call the raw key would appear.
QString shown(const char *key)
{
    return QCoreApplication::translate("Export", key);
}

// The fallback keeps the menu drawable when there is no application delegate.
QColor themeColor(QlTheme::Role role, const QColor &fallback)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->color(role) : fallback;
}

// Our own small artwork: a template glyph for the menu's own rows (tinted), a coloured tile
// with the program's initial for the other programs.
QIcon rowIcon(const char *name, const QColor &tint)
{
    const QString key = QString::fromLatin1(name);
    // Drawn at 44 pixels and shown at 22, the icon size set in loadView, which leaves detail for
    // high-density screens.
    QPixmap pix(44, 44);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    struct Tile
    {
        const char *icon, *letter;
        QColor color;
    };
    // The names have to match the icon names in rows(); one that matches neither a tile nor a
    // glyph below is drawn as the page.
    const Tile tiles[] = {{"outliner64", "O", QColor(120, 90, 200)}, {"mindmanager64", "M", QColor(220, 80, 60)},
                          {"evernote64", "E", QColor(40, 170, 80)},  {"word50", "W", QColor(40, 90, 180)},
                          {"devon50", "D", QColor(70, 110, 150)},    {"anki64", "A", QColor(90, 140, 220)}};
    // A tile keeps its own colour and ignores the tint, so a disabled row would not look grey
    // through its icon. The rows that use tiles are not disabled by rows().
    for (const Tile &t : tiles) {
        if (key == QLatin1String(t.icon)) {
            p.setBrush(t.color);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(2, 2, 40, 40), 9, 9);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setBold(true);
            f.setPixelSize(24);
            p.setFont(f);
            p.drawText(QRectF(2, 2, 40, 40), Qt::AlignCenter, QLatin1String(t.letter));
            return QIcon(pix);
        }
    }
    // The remaining glyphs are outlines in the tint, which is how reloadData greys the icon of a
    // disabled row.
    QPen pen(tint, 3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (key == QLatin1String("review")) { // cards
        p.drawRoundedRect(QRectF(8, 12, 26, 20), 3, 3);
        p.drawLine(QPointF(12, 8), QPointF(38, 8));
    } else if (key == QLatin1String("backup")) { // box with an arrow in
        p.drawRect(QRectF(8, 20, 28, 18));
        p.drawLine(QPointF(22, 4), QPointF(22, 28));
        p.drawLine(QPointF(15, 21), QPointF(22, 28));
        p.drawLine(QPointF(29, 21), QPointF(22, 28));
    } else if (key == QLatin1String("save")) { // a clock
        p.drawEllipse(QRectF(7, 7, 30, 30));
        p.drawLine(QPointF(22, 22), QPointF(22, 12));
        p.drawLine(QPointF(22, 22), QPointF(30, 22));
    } else { // pdfexport: a page
        QPainterPath page;
        page.moveTo(10, 5);
        page.lineTo(28, 5);
        page.lineTo(36, 13);
        page.lineTo(36, 39);
        page.lineTo(10, 39);
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(QPointF(15, 20), QPointF(31, 20));
        p.drawLine(QPointF(15, 27), QPointF(31, 27));
    }
    return QIcon(pix);
}

} // namespace

QlUIFileExportViewController::QlUIFileExportViewController(FileExportContext context, QObject *parent)
    : ViewController(parent), m_context(std::move(context))
{
    // Done before any row is drawn, so the first list already shows the replaced texts.
    addMenuTexts();
}

// Redraws at once when the list exists; before that reloadData returns early and only the mode is
// kept.
void QlUIFileExportViewController::setExportMode(int mode)
{
    m_exportMode = mode;
    reloadData();
}

// A height of 0 means the section has no heading. The conditions for sections 1 and 2 repeat those
// in rows() and must change with them, or a heading would stand above nothing. Section 0 falls to
// the default, which is why its entry in kHeaders can be null.
int QlUIFileExportViewController::headerHeight(int section) const
{
    // An unset callback counts as mode 0.
    const int study = m_context.studyMode ? m_context.studyMode() : 0;
    switch (section) {
    case 1:
        return focusOnly() ? 0 : 25;
    case 2:
        return study == 3 ? 0 : 25;
    case 3:
        return 25;
    default:
        return 0;
    }
}

// Nothing is cached: reloadData and selectRow each get the rows for the state at that moment.
QList<QlUIFileExportViewController::Row> QlUIFileExportViewController::rows(int section) const
{
    const int study = m_context.studyMode ? m_context.studyMode() : 0;
    // Without the callback nothing counts as locked. Locked rows stay in the list but are greyed,
    // and selectRow refuses them.
    const bool locked = m_context.notEditable && m_context.notEditable();
    QList<Row> out;
    switch (section) {
    case 0:
        out << Row{0, QT_TRANSLATE_NOOP("Export", "CopyToDeck"), "review", 50, false};
        break;
    case 1:
        if (!focusOnly())
            out << Row{1, QT_TRANSLATE_NOOP("Export", "Export Notebook"), "backup", 50, locked}
                << Row{1, QT_TRANSLATE_NOOP("Export", "Save History Archive"), "save", 50, locked};
        break;
    case 2:
        if (study != 3)
            out << Row{2, QT_TRANSLATE_NOOP("Export", "Export book with notes as pdf"), "pdfexport", 50, locked};
        break;
    case 3:
        // In mode 3 the flashcard export replaces all the other programs.
        if (study == 3) {
            out << Row{3, QT_TRANSLATE_NOOP("Export", "ExportAnki2"), "anki64", 50, false};
        } else {
            // The outline programs need the mind map: not offered while reading.
            const int outline = study <= 1 ? 0 : 50;
            out << Row{3, QT_TRANSLATE_NOOP("Export", "Export to OmniOutliner"), "outliner64", outline, false}
                << Row{3, QT_TRANSLATE_NOOP("Export", "Export to MindManger"), "mindmanager64", outline, false}
                << Row{3, QT_TRANSLATE_NOOP("Export", "Export to Evernote"), "evernote64", 50, false}
                << Row{3, QT_TRANSLATE_NOOP("Export", "Export to Word"), "word50", 50, false}
                << Row{3, QT_TRANSLATE_NOOP("Export", "Export to DevonThink"), "devon50", 50, false};
        }
        break;
    default:
        break;
    }
    return out;
}

// m_table must be set before reloadData is called, which does nothing without it.
void QlUIFileExportViewController::loadView()
{
    m_table = new QListWidget;
    m_table->setObjectName(QStringLiteral("commandTableView"));
    m_table->setAccessibleName(shown(QT_TRANSLATE_NOOP("Export", "Export")));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setIconSize(QSize(22, 22));
    m_table->setMouseTracking(true);
    m_table->setWordWrap(true);
    QObject::connect(m_table, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { activated(item); });
    QObject::connect(m_table, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { activated(item); });
    setView(m_table);
    reloadData();
}

// The study mode, the lock or the theme may have changed while the menu was out of sight, so the
// list is rebuilt on each appearance.
void QlUIFileExportViewController::viewWillAppear(bool)
{
    reloadData();
}

// Rebuilds colours and items from scratch, so pointers to earlier list items are invalid after it.
void QlUIFileExportViewController::reloadData()
{
    if (!m_table)
        return;
    const QColor page = themeColor(QlTheme::Role::BookPage, Qt::white);
    const QColor text = themeColor(QlTheme::Role::Text, Qt::black);
    const QColor tint = themeColor(QlTheme::Role::Tint, QColor(0, 122, 255));
    const QColor disabled = themeColor(QlTheme::Role::Disable, Qt::gray);
    QColor hover = themeColor(QlTheme::Role::DarkBookHeader, QColor(40, 40, 40));
    // The hover colour is nearly transparent, so the row below it stays readable; the style sheet
    // takes colours with their alpha for this.
    hover.setAlphaF(0.05);
    // Nine parts page colour and one part text colour. With the fallback white and black each
    // channel becomes 0.9, a light grey; on a dark page the same mix gives a slightly lighter
    // tone.
    const QColor selected = QColor::fromRgbF(page.redF() * 0.9 + text.redF() * 0.1, page.greenF() * 0.9 + text.greenF() * 0.1,
                                             page.blueF() * 0.9 + text.blueF() * 0.1, page.alphaF() * 0.9 + text.alphaF() * 0.1);
    m_table->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; font-size: 16px; outline: 0; }"
                                          "QListWidget::item:hover { background: %3; }"
                                          "QListWidget::item:selected { background: %4; color: %2; }")
                               .arg(page.name(QColor::HexArgb), text.name(QColor::HexArgb), hover.name(QColor::HexArgb),
                                    selected.name(QColor::HexArgb)));
    m_table->clear();
    for (int section = 0; section < kSections; ++section) {
        if (const int h = headerHeight(section); h > 0) {
            auto *header = new QListWidgetItem(m_table);
            // Without flags a heading can be neither selected nor activated.
            header->setFlags(Qt::NoItemFlags);
            header->setSizeHint(QSize(0, h));
            // The -1 marks a heading for activated, which ignores negative sections.
            header->setData(Qt::UserRole, -1);
            // The item itself carries the title, so a screen reader reads it with the rows.
            header->setText(shown(kHeaders[section]));
            header->setTextAlignment(Qt::AlignCenter);
            header->setBackground(QColor(230, 230, 230, 128));
            header->setForeground(QColor(0x55, 0x55, 0x55));
            QFont light(QStringLiteral("Helvetica"));
            light.setWeight(QFont::Light);
            light.setPixelSize(15);
            header->setFont(light);
        }
        const QList<Row> list = rows(section);
        for (int r = 0; r < list.size(); ++r) {
            const Row &row = list[r];
            auto *item = new QListWidgetItem(m_table);
            item->setText(shown(row.title));
            // The second value is the index within rows(section), not the position in the list,
            // where headings are counted too. selectRow needs exactly this pair.
            item->setData(Qt::UserRole, section);
            item->setData(Qt::UserRole + 1, r);
            item->setSizeHint(QSize(0, row.height));
            item->setIcon(rowIcon(row.icon, row.disabled ? disabled : tint));
            if (row.disabled)
                item->setForeground(disabled);
            // A row of height 0 exists but shows nothing.
            item->setHidden(row.height == 0);
        }
    }
}

// Translates a list item back into the section and row that reloadData stored in it.
void QlUIFileExportViewController::activated(QListWidgetItem *item)
{
    const int section = item->data(Qt::UserRole).toInt();
    if (section < 0)
        return;
    selectRow(section, item->data(Qt::UserRole + 1).toInt());
}

// The options handed to the export along with the request; they are read at the moment of
// choosing, not when the list was drawn.
QVariantMap QlUIFileExportViewController::config() const
{
    return {{QStringLiteral("onlyFocus"), focusOnly()}};
}

// Posts with this controller as the notification's object; the view the request came from travels
// separately in info under "sender".
void QlUIFileExportViewController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

// Carries out a row. It works on freshly computed rows, so an index from a list drawn earlier is
// checked against the present state: out of range or disabled, it does nothing.
void QlUIFileExportViewController::selectRow(int section, int row)
{
    const QList<Row> list = rows(section);
    if (row < 0 || row >= list.size())
        return;
    const Row &chosen = list[row];
    if (chosen.disabled)
        return; // a saved version cannot be backed up or printed
    // The untranslated key, so the comparisons below hold in every language.
    const QString title = QString::fromLatin1(chosen.title);
    // The sender set from outside is preferred; the list itself stands in when there is none.
    QVariantMap base{{QStringLiteral("sender"), QVariant::fromValue<QObject *>(m_sender ? m_sender.data() : m_table)}};
    const QString topic = m_context.currTopicId ? m_context.currTopicId() : QString();
    // With no current topic the key is left out altogether instead of being sent empty.
    if (!topic.isEmpty())
        base.insert(QStringLiteral("topic"), topic);
    // Returns a copy of the common values with more added, so base stays unchanged; an added key
    // that already exists replaces the common value.
    auto with = [&base](std::initializer_list<std::pair<QString, QVariant>> more) {
        QVariantMap m = base;
        for (const auto &[k, v] : more)
            m.insert(k, v);
        return m;
    };
    const QVariantMap config = this->config();
    if (title == QLatin1String("CopyToDeck")) {
        // The card deck takes the focus flag directly, whereas the exports below get it inside
        // "config".
        post(QStringLiteral("AddToCardDeck"), with({{QStringLiteral("arrow"), 3}, {QStringLiteral("focusOnly"), focusOnly()}}));
    } else if (title == QLatin1String("Export Notebook")) {
        post(QStringLiteral("AppShareTopic"), with({{QStringLiteral("package"), true}}));
    } else if (title == QLatin1String("Save History Archive")) {
        post(QStringLiteral("SaveHistoryArchive"), base);
    } else if (title == QLatin1String("Export book with notes as pdf")) {
        // Without a callback the row does nothing. The callback gets only sender and config, not
        // the topic.
        if (m_context.exportPdfPre)
            m_context.exportPdfPre({{QStringLiteral("sender"), base.value(QStringLiteral("sender"))}, {QStringLiteral("config"), config}});
    } else if (title == QLatin1String("ExportAnki2")) {
        // Posted before the flashcard callback here, but after the selection request for Evernote
        // below; the two orders differ and should be kept.
        post(QStringLiteral("ClearCloudSetting"));
        if (m_context.exportAnkiPre)
            m_context.exportAnkiPre({{QStringLiteral("sender"), base.value(QStringLiteral("sender"))}, {QStringLiteral("config"), config}});
    } else {
        // The other programs share one set of values and differ only in the notification's name. A
        // new row in section 3 needs a branch here, or choosing it has no effect.
        const QVariantMap info = with({{QStringLiteral("arrow"), 3}, {QStringLiteral("config"), config}});
        if (title == QLatin1String("Export to OmniOutliner"))
            post(QStringLiteral("OmniOutlinerExport"), info);
        else if (title == QLatin1String("Export to MindManger"))
            post(QStringLiteral("MindManagerExport"), info);
        else if (title == QLatin1String("Export to Word"))
            post(QStringLiteral("WordOutlinerExport"), info);
        else if (title == QLatin1String("Export to DevonThink"))
            post(QStringLiteral("DevonThinkExport"), info);
        else if (title == QLatin1String("Export to Evernote")) {
            post(QStringLiteral("EvernoteExportSelect"), info);
            post(QStringLiteral("ClearCloudSetting"));
        }
    }
}
