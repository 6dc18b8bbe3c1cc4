// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VideoGuideController.h"

#include <app/QlTheme.h>
#include <widgets/QlWidgetHost.h>
#include <db/AsyncTaskManager.h>
#include <media/QlUIVideoPlayerController.h>
#include <platform/foundation/NotificationCenter.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>

namespace guidance {

namespace {

// Flattens the outline's nested elements into a depth-first list of entries and shows one cell for
// each entry that no closed branch hides. m_tocAll holds the whole outline, m_toc the visible part
// and m_cells their widgets; m_toc and m_cells must agree index by index, since a row is known by
// its position. The lists share the same entry objects, so a flag set through one is seen through
// the others. Cells report a press or a fold to the controller, which selects or rebuilds and asks
// for playing by posting a notification. Each showing reloads the outline, so the process-wide
// folder and languages are to be set before it.
QString &outlineFolder()
{
    static QString folder;
    return folder;
}

// Unset stands for the system's languages; a list that is set but empty is a different case, for
// which firstLanguage answers "en".
std::optional<QStringList> &languageSetting()
{
    static std::optional<QStringList> languages;
    return languages;
}

constexpr int kRowHeight = 40;

// A row reads as a list item that can be pressed (playing its video).
class VideoGuideCellAccessible final : public QAccessibleWidget
{
public:
    explicit VideoGuideCellAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::ListItem) {}
    // The press action goes before the inherited ones. doAction answers it with the signal a mouse
    // press sends, so assistive tools take the same way to selectRow.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            emit static_cast<VideoGuideCell *>(widget())->pressed(static_cast<VideoGuideCell *>(widget()));
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt hands its factories a class name along with the object. The exact match is what makes the
// static_cast to VideoGuideCell in doAction valid; nullptr leaves other objects to other
// factories.
QAccessibleInterface *videoGuideCellAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("guidance::VideoGuideCell") && object && object->isWidgetType())
        return new VideoGuideCellAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

// ----- VideoGuideCell -----

VideoGuideCell::VideoGuideCell(QWidget *parent)
    : QWidget(parent)
    , m_levelPoint(new QLabel(this))
    , m_levelBtn(new QPushButton(this))
    , m_text(new QLabel(this))
{
    // A function-local static is initialised once, so the first row installs the factory and later
    // rows do not add it again.
    static const bool installed = [] {
        QAccessible::installFactory(videoGuideCellAccessible);
        return true;
    }();
    Q_UNUSED(installed)
    setObjectName(QStringLiteral("VideoListCell"));
    // A title of several lines makes its row taller; one line keeps the row's 40 points.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumHeight(kRowHeight);
    setFocusPolicy(Qt::StrongFocus);
    m_levelPoint->setGeometry(12, 8, 24, 24);
    m_levelPoint->setAlignment(Qt::AlignCenter);
    m_levelBtn->setFlat(true);
    m_levelBtn->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    // Keeps the button above the mark it covers. The button takes the click itself, so folding a
    // branch does not also press the row.
    m_levelBtn->raise();
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    QFont f = m_text->font();
    f.setPointSizeF(14);
    m_text->setFont(f);
    connect(m_levelBtn, &QPushButton::clicked, this, &VideoGuideCell::levelClick);
}

// Runs for a new row and again on a live one after a fold, to change its mark. Missing keys read
// as 0 and false: an entry without childCount gets the dot, and a branch without branchClose
// counts as open.
void VideoGuideCell::setInfoDic(const TocEntry &entry, const QString &title)
{
    m_entry = entry;
    m_text->setText(title);
    setAccessibleName(title);
    QFont f = m_levelPoint->font();
    const bool branch = entry && entry->value(QStringLiteral("childCount")).toInt() != 0;
    const bool closed = entry && entry->value(QStringLiteral("branchClose")).toBool();
    if (branch) {
        m_levelPoint->setText(closed ? QStringLiteral("+") : QStringLiteral("-"));
        f.setPointSizeF(closed ? 24 : 32);
        m_levelBtn->setAccessibleName(closed ? tr("Expand %1").arg(title) : tr("Collapse %1").arg(title));
    } else {
        m_levelPoint->setText(QString(QChar(0x00B7)));
        f.setPointSizeF(24);
        m_levelBtn->setAccessibleName(tr("Mark of %1").arg(title));
    }
    m_levelPoint->setFont(f);
    updateGeometry(); // the title's lines set the row's height
    // The level can change while the size stays the same, and then Qt sends no resize event, so
    // the parts are placed by hand. The handler never looks at its argument, which is why null
    // will do.
    resizeEvent(nullptr);
}

void VideoGuideCell::setSelected(bool selected)
{
    m_selected = selected;
    setAutoFillBackground(selected);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, selected ? pal.color(QPalette::Highlight) : Qt::transparent);
    setPalette(pal);
}

int VideoGuideCell::level() const
{
    return m_entry ? m_entry->value(QStringLiteral("level")).toInt() : 0;
}

bool VideoGuideCell::hasHeightForWidth() const
{
    return true;
}

int VideoGuideCell::heightForWidth(int width) const
{
    // Must match the text width resizeEvent sets: 40 to the left of the title, 10 to the right and
    // 20 for each level. A 240 wide row at level 2 wraps its title at 240 - 40 - 50 = 150. The
    // lower bound of 1 keeps a very narrow row from asking for a zero or negative width.
    const int textWidth = std::max(1, width - 20 * level() - 50);
    return std::max(kRowHeight, m_text->heightForWidth(textWidth) + 8);
}

QSize VideoGuideCell::sizeHint() const
{
    const int w = width() > 0 ? width() : 240;
    return {w, heightForWidth(w)};
}

void VideoGuideCell::resizeEvent(QResizeEvent *)
{
    // Each level indents the row by 20 points.
    const int L = level();
    const int W = width(), H = height();
    // At level 1 the title starts at 60 and the mark at 30; at level 0 they stand at 40 and 10, so
    // the x given to the mark in the constructor lasts only until the first layout.
    m_text->setGeometry(20 * L + 40, 0, W - 20 * L - 50, H);
    const QRect mark = m_levelPoint->geometry();
    m_levelPoint->setGeometry(m_text->x() - 30, mark.y(), mark.width(), mark.height());
    // QRect::right() is x + width - 1, hence the + 1. At level 0 the button spans 0 to 34, so the
    // whole left edge folds, not just the mark.
    m_levelBtn->setGeometry(0, 0, m_levelPoint->geometry().right() + 1, H);
}

void VideoGuideCell::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit pressed(this);
}

void VideoGuideCell::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        emit pressed(this);
    else
        QWidget::keyPressEvent(event);
}

// The controller deletes only rows below the folded one, so this cell outlives the call made from
// its own button. On an entry without children the flag flips but no row comes or goes.
void VideoGuideCell::levelClick()
{
    if (controller && m_entry)
        controller->expandOrCollapseTOCEntry(m_entry);
}

// ----- VideoGuideController -----

VideoGuideController::VideoGuideController(QWidget *parent)
    : QWidget(parent)
    , m_rows(new QWidget)
    , m_layout(new QVBoxLayout(m_rows))
{
    setObjectName(QStringLiteral("videoGuide"));
    setAccessibleName(tr("NewFeatureGuide"));
    setWindowTitle(tr("NewFeatureGuide"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch stays the last item, as rows are inserted at their own index before it; it keeps
    // a short list at the top instead of spreading it over the height.
    m_layout->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(m_rows);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scroll);
}

VideoGuideController::~VideoGuideController() = default;

void VideoGuideController::setOutlineFolder(const QString &folder)
{
    outlineFolder() = folder;
}

// Rows already built keep their titles until they are filled again, by loadOutline or by a fold;
// the title selectRow posts follows the new setting at once.
void VideoGuideController::setPreferredLanguages(const std::optional<QStringList> &languages)
{
    languageSetting() = languages;
}

QString VideoGuideController::firstLanguage()
{
    const QStringList languages = languageSetting() ? *languageSetting() : QLocale::system().uiLanguages();
    return languages.isEmpty() ? QStringLiteral("en") : languages.first();
}

// Gives the attribute name under which titleOf looks for a translated title: "de-AT" becomes "de"
// and "zh-Hans-CN" becomes "zh-Hans", while "pt-BR" or "zh-Hant-TW" stay as they are.
QString VideoGuideController::mapLan(const QString &language)
{
    if (language.startsWith(QLatin1String("zh-Hans")))
        return QStringLiteral("zh-Hans");
    for (const char *prefix : {"ja", "ko", "de", "it", "fr", "es"}) {
        if (language.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(prefix);
    }
    return language;
}

// ".." is refused anywhere in the name, not just as a path step: "intro.mp4" passes, "a/b.mp4",
// ".intro.mp4" and "a..b.mp4" do not. fillOutline removes a refused name, after which the entry
// counts as one without a video.
bool VideoGuideController::isSafeVideoName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QLatin1String("..")) && !name.startsWith(QLatin1Char('.'));
}

// Presence decides, not content: a translated title that is there but empty is used, and only a
// missing one falls back to "text".
QString VideoGuideController::titleOf(const QVariantMap &entry) const
{
    const QString key = mapLan(firstLanguage());
    if (entry.contains(key))
        return entry.value(key).toString();
    return entry.value(QStringLiteral("text")).toString();
}

// Returns the number of outline elements directly at this level, without their descendants. For A
// holding B and C, the list receives A, B, C at levels 0, 1, 1, the inner call returns 2 as A's
// childCount, and the outer one returns 1.
int VideoGuideController::fillOutline(QXmlStreamReader &xml, int level)
{
    // At the start of the first of a run of sibling elements; reads them and their children.
    int count = 0;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("outline")) {
            xml.skipCurrentElement();
            continue;
        }
        auto entry = std::make_shared<QVariantMap>();
        entry->insert(QStringLiteral("level"), level);
        for (const QXmlStreamAttribute &a : xml.attributes()) {
            const QString name = a.name().toString();
            if (!name.startsWith(QLatin1Char('_')))
                entry->insert(name, a.value().toString());
        }
        // Only a plain file name of the guide can play.
        if (entry->contains(QStringLiteral("video"))
            && !isSafeVideoName(entry->value(QStringLiteral("video")).toString()))
            entry->remove(QStringLiteral("video"));
        // Added before its children are read, so a parent always precedes them; folding and
        // selectRow rely on that order. The list shares the map, so the childCount inserted
        // afterwards still reaches it.
        m_tocAll << entry;
        const int children = fillOutline(xml, level + 1);
        if (children > 0)
            entry->insert(QStringLiteral("childCount"), children);
        ++count;
    }
    return count;
}

// A file that cannot be opened gives an empty guide, and a parse error ends the reading with the
// entries gathered so far. Both still reach the closing notification that ends the wait.
void VideoGuideController::loadOutline()
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), this, {{QStringLiteral("view"), QVariant::fromValue<QObject *>(this)}});
    // Wider than mapLan's test: "zh-Hant" readers get the Chinese file too, though their titles
    // are looked up under their own unmapped tag.
    const bool chinese = firstLanguage().startsWith(QLatin1String("zh"));
    const QString name = chinese ? QStringLiteral("corvanelle_userguide_cn.opml")
                                 : QStringLiteral("corvanelle_userguide.opml");
    const QString folder = outlineFolder().isEmpty() ? QStringLiteral(":/guidance") : outlineFolder();
    m_tocAll.clear();
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::ReadOnly)) {
        QXmlStreamReader xml(&file);
        if (xml.readNextStartElement()) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("body"))
                    fillOutline(xml, 0);
                else
                    xml.skipCurrentElement();
            }
        }
    }
    m_toc = m_tocAll;
    for (VideoGuideCell *cell : std::as_const(m_cells))
        delete cell;
    m_cells.clear();
    m_selected = -1;
    for (int i = 0; i < m_toc.size(); ++i) {
        VideoGuideCell *cell = makeCell(m_toc.at(i));
        m_layout->insertWidget(i, cell);
        m_cells << cell;
    }
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
}

VideoGuideCell *VideoGuideController::makeCell(const TocEntry &entry)
{
    auto *cell = new VideoGuideCell(m_rows);
    cell->controller = this;
    cell->setInfoDic(entry, titleOf(*entry));
    // The row is looked up at the time of the press, since folding shifts the rows and an index
    // captured here would go stale.
    connect(cell, &VideoGuideCell::pressed, this, [this](VideoGuideCell *c) {
        const int row = int(m_cells.indexOf(c));
        if (row >= 0)
            selectRow(row);
    });
    return cell;
}

VideoGuideCell *VideoGuideController::cellAt(int row) const
{
    return row >= 0 && row < m_cells.size() ? m_cells.at(row) : nullptr;
}

// Either index may lie outside the list: cellAt then gives null, so -1 simply clears the
// selection.
void VideoGuideController::setSelectedCell(int row)
{
    if (VideoGuideCell *old = cellAt(m_selected))
        old->setSelected(false);
    m_selected = row;
    if (VideoGuideCell *cell = cellAt(row))
        cell->setSelected(true);
}

// With levels 0, 1, 2, 0 and the first video on the third row, pressing row 0 moves the selection
// to row 2 and posts that row's title and video. The search stops at the first row as shallow as
// the pressed one, so a neighbouring branch is never played.
void VideoGuideController::selectRow(int row)
{
    if (row < 0 || row >= m_toc.size())
        return;
    setSelectedCell(row);
    TocEntry entry = m_toc.at(row);
    if (!entry->contains(QStringLiteral("video"))) {
        const int level = entry->value(QStringLiteral("level")).toInt();
        // Only visible rows are searched. A closed branch therefore finds nothing, keeps the
        // selection, and posts its title alone.
        for (int i = row + 1; i < m_toc.size(); ++i) {
            if (m_toc.at(i)->value(QStringLiteral("level")).toInt() <= level)
                break;
            if (m_toc.at(i)->contains(QStringLiteral("video"))) {
                setSelectedCell(i);
                entry = m_toc.at(i);
                break;
            }
        }
    }
    // The list ends at the first missing value.
    QVariantMap info{{QStringLiteral("title"), titleOf(*entry)}};
    if (entry->contains(QStringLiteral("video"))) {
        info.insert(QStringLiteral("video"), entry->value(QStringLiteral("video")));
        if (entry->contains(QStringLiteral("info")))
            info.insert(QStringLiteral("info"), entry->value(QStringLiteral("info")));
    }
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("openVideoGuide"), this, info);
}

// Flips the flag, rebuilds the visible list from the whole outline, then changes only the cells
// that differ. For A, B, C, D at levels 0, 1, 1, 0, closing A leaves A and D: the count goes from
// 4 to 2 and lastChange reads 0, 1, -2.
void VideoGuideController::expandOrCollapseTOCEntry(TocEntry entry)
{
    if (!entry)
        return;
    entry->insert(QStringLiteral("branchClose"), !entry->value(QStringLiteral("branchClose")).toBool());
    // Looked up by pointer in the old list, and still right in the new one, because folding an
    // entry changes nothing above it.
    const int n = int(m_toc.indexOf(entry));
    const int c0 = int(m_toc.size());
    QList<TocEntry> visible;
    for (int i = 0; i < m_tocAll.size(); ++i) {
        const TocEntry &e = m_tocAll.at(i);
        visible << e;
        if (e->value(QStringLiteral("branchClose")).toBool()) {
            const int level = e->value(QStringLiteral("level")).toInt();
            // Jumps over the closed entry's descendants without touching their flags, so an inner
            // branch that was closed is still closed when the outer one opens again.
            while (i + 1 < m_tocAll.size() && m_tocAll.at(i + 1)->value(QStringLiteral("level")).toInt() > level)
                ++i;
        }
    }
    m_toc = visible;
    const int c1 = int(m_toc.size());
    m_lastChange = {n, n + 1, c1 - c0};
    // An entry hidden in a closed branch has no row: its flag is kept for later and the visible
    // rows stay the same.
    if (n < 0)
        return;
    // Copied before any cell is deleted, as the selected cell may be among them.
    const TocEntry selected = cellAt(m_selected) ? cellAt(m_selected)->infoDic() : TocEntry();
    m_cells.at(n)->setInfoDic(entry, titleOf(*entry));
    if (c1 < c0) {
        for (int k = 0; k < c0 - c1; ++k) {
            // The same index each time, since removing a cell moves the next one up into its
            // place.
            delete m_cells.at(n + 1);
            m_cells.removeAt(n + 1);
        }
    } else {
        for (int k = 0; k < c1 - c0; ++k) {
            VideoGuideCell *cell = makeCell(m_toc.at(n + 1 + k));
            m_layout->insertWidget(n + 1 + k, cell);
            m_cells.insert(n + 1 + k, cell);
        }
    }
    // The selection follows its entry to the new index, compared by identity so that equal titles
    // are not confused. If the fold hid that entry, nothing stays selected.
    m_selected = -1;
    for (int i = 0; i < m_cells.size(); ++i) {
        const bool on = selected && m_cells.at(i)->infoDic() == selected;
        m_cells.at(i)->setSelected(on);
        if (on)
            m_selected = i;
    }
}

void VideoGuideController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QlTheme::color(QlTheme::Role::Background, QlWidgetHost::shared()->currentTheme()));
    setPalette(pal);
    setAutoFillBackground(true);
    loadOutline();
    // On the desktop the first row plays by itself beside the list.
    QPointer<VideoGuideController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self] {
            // By the time the block runs the guide may have been destroyed or its outline may have
            // turned out empty.
            if (self && self->rowCount() > 0)
                self->selectRow(0);
        },
        0.5);
}

// The sheet deletes itself on closing, so the caller must not keep the returned pointer beyond
// that.
QWidget *VideoGuideController::present(QWidget *window)
{
    auto *sheet = new QDialog(window);
    sheet->setObjectName(QStringLiteral("videoGuideSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(tr("NewFeatureGuide"));
    sheet->setAccessibleName(tr("NewFeatureGuide"));
    auto *column = new QVBoxLayout(sheet);
    auto *bar = new QHBoxLayout;
    auto *close = new QPushButton(tr("Close"), sheet);
    close->setObjectName(QStringLiteral("videoGuideClose"));
    close->setAccessibleName(tr("Close"));
    QObject::connect(close, &QPushButton::clicked, sheet, &QDialog::close);
    bar->addWidget(close);
    bar->addStretch(1);
    column->addLayout(bar);
    auto *split = new QSplitter(sheet);
    auto *guide = new VideoGuideController(split);
    auto *player = new media::QlUIVideoPlayerController(split);
    split->addWidget(guide);
    split->addWidget(player);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    column->addWidget(split, 1);
    // The window's proportions, 100 points smaller in height.
    const QSize W = window ? window->size() : QSize(1200, 800);
    // A height of zero would break the division below. A 1200 by 800 window gives 1200 - 150 =
    // 1050 by 700, which keeps the ratio of 1.5.
    const double h = W.height() > 0 ? W.height() : 800;
    sheet->resize(int(W.width() - 100.0 * W.width() / h), int(h - 100));
    // Over the middle of its window: left to itself it opened in the screen's corner, over
    // the window's menu bar.
    if (window) {
        // The top-level window's geometry is used because that of a child widget is relative to
        // its parent, while a sheet is moved in screen coordinates.
        const QRect frame = window->window()->geometry();
        sheet->move(frame.center() - QPoint(sheet->width() / 2, sheet->height() / 2));
    }
    sheet->show();
    return sheet;
}

} // namespace guidance
