// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FlashcardsSettingController.h"

#include <app/QlTheme.h>
#include <model/QlHighlightStyle.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/HotwordTextView.h>
#include <widgets/QlWidgetHost.h>
#include <widgets/WidgetImages.h>

#include "StudyTimers.h"

#include <QAccessible>
#include <QCollator>
#include <QFont>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace reviewfilter;

namespace {

// Turns clicks on a list of filter rows into one filter text, and a given text back into selected
// rows. The chosen rows live in m_picks as section and row pairs, beside the words in m_keptWords;
// read() fills both, and join() with compose() makes the text again. The topic and the study mode
// decide which sections exist, and reloadTable() builds the list from those answers. A click runs
// toggleRow(), which updates the list and then updateSearch(), the one place where a text leaves
// the panel. State may be set before the view exists, since loadView() ends by drawing what is
// stored.
constexpr double kHeader = 30.0;
constexpr double kRow = 30.0;
// These roles lead from a list item back to its section and row. Headers carry neither, so an item
// without kSectionRole is not a choice.
constexpr int kSectionRole = Qt::UserRole + 1;
constexpr int kRowRole = Qt::UserRole + 2;
const QString kSearchPrefix = QStringLiteral("SEARCH:");

// Without a shared host the fallback colour is used, so the table can be drawn before one exists.
QColor themed(QColor (QlWidgetHost::*get)() const, const QColor &fallback)
{
    QlWidgetHost *host = QlWidgetHost::shared();
    return host ? (host->*get)() : fallback;
}

QIcon colorChip(int index)
{
    return QIcon(QPixmap::fromImage(WidgetImages::drawnImage(QSize(100, 24), [index](QPainter &p) {
        p.setPen(QPen(QColor::fromRgbF(0.8, 0.8, 0.8, 1), 1));
        p.setBrush(QlHighlightStyle::colorFromIndexInternal(index));
        // The 1 wide pen is centred on the path, so the path runs from 0.5 to 99.5 across and 0.5
        // to 23.5 down to keep the whole outline inside the 100 by 24 image.
        p.drawRoundedRect(QRectF(0.5, 0.5, 99, 23), 5, 5);
    })));
}

} // namespace

FlashcardsSettingController::FlashcardsSettingController(std::unique_ptr<FilterPanelContext> context,
                                                         QObject *parent)
    : ViewController(parent)
    , m_context(std::move(context))
{
}

FlashcardsSettingController::~FlashcardsSettingController()
{
    // The delayed shortcut captures this, so one still waiting must be cancelled before the
    // members are destroyed.
    StudyTimers::shared().cancelAll(this);
}

// ----- Lists and modes -----

void FlashcardsSettingController::setCurrTopic(const QString &topicid)
{
    // Stored first, because hasReviewFilter() below looks at m_currTopic.
    m_currTopic = topicid;
    QStringList tags;
    if (!topicid.isEmpty()) {
        // The notebook's tags come as one string. A run of white space counts as one separator and
        // empty pieces are dropped, so "#a  #b " gives two tags.
        static const QRegularExpression space(QStringLiteral("\\s+"));
        tags = m_context->topicHashtags(topicid).split(space, Qt::SkipEmptyParts);
        if (hasReviewFilter()) {
            const QString deck = m_context->deckText(topicid);
            for (const HotWordEntry &hot : HotwordScanner::hashtags(deck)) {
                // A range that leaves the deck is skipped, as mid() would return a shortened tag:
                // in a deck of 10 characters, location 8 with length 3 ends at 11.
                if (hot.range.location < 0 || hot.range.location + hot.range.length > deck.size())
                    continue;
                // The comparison is case-sensitive, so "#Bio" in the deck is added even when
                // "#bio" is already listed.
                const QString tag = deck.mid(hot.range.location, hot.range.length);
                if (!tags.contains(tag))
                    tags << tag;
            }
        }
        // An empty topic leaves the previous list in place, but hasBookFilter() is false then and
        // rowCount() shows none of it.
        m_bookmd5List = m_context->documents(topicid);
    } else {
        tags = m_context->appHashtags();
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A tag's row is its place in this sorted list, and read() and compose() are handed the same
    // list, so the order carries meaning and not only looks. Tags the collator finds equal keep
    // the order they came in.
    std::stable_sort(tags.begin(), tags.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    m_hashtagList = tags;
    if (isViewLoaded())
        reloadTable();
}

void FlashcardsSettingController::setSearchBookMarkMode(bool on)
{
    m_searchBookMarkMode = on;
    if (isViewLoaded())
        applyLayout();
}

// Decides both which sections the panel has and where updateSearch() sends its text, so the rows
// and their effect change together.
bool FlashcardsSettingController::hasReviewFilter() const
{
    return m_context->boardVisible() && m_context->studyMode() == 3 && !m_currTopic.isEmpty();
}

// Wider than hasReviewFilter(): study mode 2 passes as well, so document rows can show while due,
// score and flagged rows do not. Whenever the review filter holds, this holds too.
bool FlashcardsSettingController::hasBookFilter() const
{
    return m_context->boardVisible() && m_context->studyMode() >= 2 && !m_currTopic.isEmpty();
}

int FlashcardsSettingController::rowCount(int section) const
{
    const bool review = hasReviewFilter();
    switch (section) {
    case Due:
    case Favorites:
        return review ? 1 : 0;
    case Score:
        return review ? 3 : 0;
    case Hidden:
        return 0;
    case Tags:
        // An empty tag list still has one row, the placeholder that rowText() words and
        // canSelect() refuses.
        return std::max<int>(1, int(m_hashtagList.size()));
    case Books:
        return hasBookFilter() ? int(m_bookmd5List.size()) : 0;
    case Colors:
        // Colours give way to the review sections, so a panel shows one group or the other.
        return review ? 0 : kColorCount;
    default:
        return 0;
    }
}

double FlashcardsSettingController::headerHeight(int section) const
{
    switch (section) {
    case Due:
    case Score:
    case Favorites:
        return hasReviewFilter() ? kHeader : 0;
    case Hidden:
        return 0;
    case Tags:
        return kHeader;
    case Books:
        return hasBookFilter() ? kHeader : 0;
    case Colors:
        return hasReviewFilter() ? 0 : kHeader;
    default:
        return 0;
    }
}

double FlashcardsSettingController::rowHeight(int section, int row) const
{
    // Also keeps at(row) below within the list, since for Books the row count is either the list's
    // size or 0.
    if (row < 0 || row >= rowCount(section))
        return 0;
    // A document without notes gets height 0 but keeps its row number. If the second of three has
    // no notes, the third is still row 2, and picks go on meaning the same document.
    if (section == Books)
        return m_context->documentHasNotes(m_currTopic, m_bookmd5List.at(row)) ? kRow : 0;
    return kRow;
}

// Uses the same heights as the table. Books with two documents, one of them without notes, adds 30
// for the header, 30 and 0.
double FlashcardsSettingController::height() const
{
    double h = 0;
    for (int s = 0; s < kSectionCount; ++s) {
        h += headerHeight(s);
        for (int r = 0; r < rowCount(s); ++r)
            h += rowHeight(s, r);
    }
    return h;
}

bool FlashcardsSettingController::canSelect(int section, int row) const
{
    // Height 0 covers an unknown section, a row out of range and a document without notes at once.
    // The tag placeholder has a height, so it needs the test below.
    if (rowHeight(section, row) <= 0)
        return false;
    return !(section == Tags && m_hashtagList.isEmpty());
}

// ----- The filter text -----

void FlashcardsSettingController::updateFromText(const QString &text)
{
    // Tags are matched against the current list, so setCurrTopic() has to come before the text is
    // read. The result replaces the old picks and is not merged with them.
    const Reading reading = read(text, m_hashtagList);
    m_picks = reading.picks;
    m_keptWords = reading.keptWords;
    if (isViewLoaded())
        reloadTable();
}

void FlashcardsSettingController::toggleRow(int section, int row)
{
    if (!canSelect(section, row))
        return;
    const Pick pick{section, row};
    // erase() returns how many entries it removed: 1 means the row was on and is now off, 0 means
    // it was off and is inserted.
    if (!m_picks.erase(pick))
        m_picks.insert(pick);
    // On a click the list has already changed the item's selection itself. Setting all selectable
    // items from m_picks keeps the picks in charge and gives a call from code the same result.
    syncSelection();
    updateSearch();
}

void FlashcardsSettingController::updateSearch()
{
    const QString text = join(m_keptWords, compose(m_picks, m_hashtagList));
    NotificationCenter *center = NotificationCenter::defaultCenter();
    if (hasReviewFilter()) {
        const QString trimmed = text.trimmed();
        // A blank text clears the filter, because the prefix alone would count as one. It is
        // stored before the notifications go out, so a receiver that asks for it gets the new
        // value.
        m_context->setTopicFocusNoteId(trimmed.isEmpty() ? QString() : kSearchPrefix + text);
        center->postNotificationName(QStringLiteral("UpdateFromFocusChanged"), this);
        center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this,
                                     {{QStringLiteral("topicid"), m_currTopic}});
        // Text and topic are copied for the delayed shortcut, which must describe this change even
        // if m_currTopic moves on within the 5 seconds.
        m_cardSearch = trimmed;
        m_cardSearchTopic = m_currTopic;
        StudyTimers::shared().perform(this, QStringLiteral("delayRefreshShortcut"), 5.0,
                                      [this] { delayRefreshShortcut(); });
        return;
    }
    center->postNotificationName(QStringLiteral("ChangeSearchText"), this,
                                 {{QStringLiteral("searchText"), text}});
}

void FlashcardsSettingController::delayRefreshShortcut()
{
    // The notebook may have been deleted while the timer ran.
    if (m_cardSearchTopic.isEmpty() || !m_context->topicExists(m_cardSearchTopic))
        return;
    // Only this copy is made readable; the shortcut's "filter" entry keeps the raw text with its
    // tokens.
    QString readable = m_cardSearch;
    const QList<std::pair<QString, QString>> words = {
        {QStringLiteral("#ScoreHard#"), tr("Hard")},
        {QStringLiteral("#ScoreGood#"), tr("Good")},
        {QStringLiteral("#ScoreEasy#"), tr("Easy")},
        {QStringLiteral("#OnlyDue#"), tr("Due Today")},
        {QStringLiteral("#OnlyFlag#"), tr("Flagged")},
    };
    // With English labels, "#OnlyDue# #ScoreHard#" becomes "<Due Today> <Hard>".
    for (const auto &[token, label] : words)
        readable.replace(token, QStringLiteral("<%1>").arg(label));
    const QStringList docs = m_context->documents(m_cardSearchTopic);
    // The number in a token is the document's position counted from 0, so "###BOOK0" takes the
    // title of the first. A document without a title leaves its token as it is.
    for (int i = 0; i < docs.size(); ++i) {
        const QString title = m_context->documentTitle(docs.at(i));
        if (title.isEmpty())
            continue;
        // Whole tokens only: the token of document 1 is no prefix of document 10's.
        const QRegularExpression token(QStringLiteral("###BOOK%1(?![0-9])").arg(i));
        readable.replace(token, QStringLiteral("<%1>").arg(title));
    }
    m_context->usageEvent(QStringLiteral("ReviewShortcut"));
    const QString topicTitle = m_context->topicTitle(m_cardSearchTopic);
    // Both values go into one arg() call, so a "%2" inside the filter text is not taken for a
    // placeholder. With no filter the title reads like "Review: ALL (Biology)".
    const QString title = tr("Review: %1 (%2)").arg(readable.isEmpty() ? tr("ALL") : readable, topicTitle);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SetShortcutUserActivity"), this,
        {{QStringLiteral("type"), QStringLiteral("Ambrel.Tamsel.ReviewSearch")},
         {QStringLiteral("title"), title},
         {QStringLiteral("suggestedInvocationPhrase"), readable.isEmpty() ? topicTitle : readable},
         {QStringLiteral("userInfo"),
          QVariantMap{{QStringLiteral("topicid"), m_cardSearchTopic},
                      {QStringLiteral("filter"), m_cardSearch}}},
         {QStringLiteral("requiredUserInfoKeys"),
          QStringList{QStringLiteral("topicid"), QStringLiteral("filter")}}});
}

// ----- View -----

QString FlashcardsSettingController::rowText(int section, int row) const
{
    switch (section) {
    case Due:
        return tr("Due Today");
    case Score:
        return row == 0 ? tr("Hard") : row == 1 ? tr("Good") : tr("Easy");
    case Favorites:
        return tr("Flagged");
    case Hidden:
        return tr("Not in MindMap");
    case Tags:
        // The placeholder row exists only while the list is empty, so at(row) must not be reached
        // then.
        return m_hashtagList.isEmpty() ? QStringLiteral("   %1").arg(tr("(Empty)"))
                                       : m_hashtagList.at(row);
    case Books: {
        const QString title = m_context->documentTitle(m_bookmd5List.at(row));
        // The first document shows its bare title, the others their position, as in "(2) Title"
        // for row 2. It is the number delayRefreshShortcut() looks for in a token.
        return row == 0 ? title : QStringLiteral("(%1) %2").arg(row).arg(title);
    }
    default:
        return {};
    }
}

void FlashcardsSettingController::loadView()
{
    auto *root = new QWidget;
    root->setAccessibleName(tr("Card filter"));
    const auto makeButton = [root](const QString &title, int size, bool bold) {
        auto *b = new QPushButton(title, root);
        QFont f = b->font();
        f.setPointSizeF(size);
        f.setBold(bold);
        b->setFont(f);
        b->setFlat(true);
        b->setAccessibleName(title);
        return b;
    };
    m_studyBtn = makeButton(tr("Q/A"), 16, true);
    m_reviewBtn = makeButton(tr("Review"), 15, false);
    m_streamBtn = makeButton(tr("CardsToSpeech"), 15, false);
    m_repetitionBtn = makeButton(tr("Spaced repetition"), 15, false);
    connect(m_studyBtn, &QPushButton::clicked, this, [this] { m_context->study(); });
    connect(m_reviewBtn, &QPushButton::clicked, this, [this] { m_context->review(); });
    connect(m_streamBtn, &QPushButton::clicked, this, [this] { m_context->speech(); });
    connect(m_repetitionBtn, &QPushButton::clicked, this, [this] { m_context->repetition(); });
    m_lineView = new QWidget(root);
    // A plain QWidget fills itself with its palette's Window colour only when this is on.
    m_lineView->setAutoFillBackground(true);
    QPalette lp = m_lineView->palette();
    lp.setColor(QPalette::Window, QColor(Qt::lightGray));
    m_lineView->setPalette(lp);

    m_table = new QListWidget(root);
    m_table->setObjectName(QStringLiteral("cardFilterChoices"));
    m_table->setAccessibleName(tr("Filter choices"));
    // In this mode a click flips one item and leaves the others alone, which is how toggleRow()
    // treats the picks.
    m_table->setSelectionMode(QAbstractItemView::MultiSelection);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setIconSize(QSize(100, 24));
    m_table->setUniformItemSizes(false);
    connect(m_table, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // A click on a header ends here. Selecting items from code does not emit itemClicked, so
        // syncSelection() cannot lead back into toggleRow().
        if (m_reloading || !item || !item->data(kSectionRole).isValid())
            return;
        const int section = item->data(kSectionRole).toInt();
        const int row = item->data(kRowRole).toInt();
        toggleRow(section, row);
    });
    // Has to precede applyLayout(), which measures view().
    setView(root);
    reloadTable();
    applyLayout();
}

void FlashcardsSettingController::viewWillAppear(bool)
{
    // Speech may have started or ended while the panel was away, so the label is taken afresh.
    if (m_streamBtn)
        m_streamBtn->setText(m_context->speaking() ? tr("StopSpeech") : tr("CardsToSpeech"));
    applyLayout();
}

void FlashcardsSettingController::viewWillLayoutSubviews()
{
    applyLayout();
}

void FlashcardsSettingController::applyLayout()
{
    QWidget *root = view();
    if (!root || !m_table)
        return;
    const int W = root->width();
    const int H = root->height();
    const bool repetition = m_context->dueCount() > 0;
    const bool buttons = !m_searchBookMarkMode;
    for (QPushButton *b : {m_studyBtn.data(), m_reviewBtn.data(), m_streamBtn.data()})
        if (b)
            b->setVisible(buttons);
    if (m_repetitionBtn) {
        m_repetitionBtn->setEnabled(repetition);
        m_repetitionBtn->setVisible(buttons && repetition);
    }
    if (m_lineView)
        m_lineView->setVisible(buttons);
    if (!buttons) {
        m_table->setGeometry(0, 0, W, H);
        return;
    }
    // Three buttons of 50 fill 150, and the repetition button makes it 200. With no due cards that
    // button is still placed at 150 but hidden, so the table can start there.
    const int top = repetition ? 200 : 150;
    int y = 0;
    for (QPushButton *b : {m_studyBtn.data(), m_reviewBtn.data(), m_streamBtn.data(), m_repetitionBtn.data()}) {
        if (b)
            b->setGeometry(0, y, W, 50);
        // Advances for a missing button too, so the others keep their places.
        y += 50;
    }
    m_table->setGeometry(0, top, W, H - top);
    if (m_lineView)
        m_lineView->setGeometry(0, top, W, 1);
}

void FlashcardsSettingController::syncSelection()
{
    if (!m_table)
        return;
    // setSelected() would otherwise make the list announce a selection change for what is only a
    // redraw of the picks.
    const QSignalBlocker block(m_table);
    for (int i = 0; i < m_table->count(); ++i) {
        QListWidgetItem *item = m_table->item(i);
        if (!item->data(kSectionRole).isValid() || !(item->flags() & Qt::ItemIsSelectable))
            continue;
        const Pick pick{item->data(kSectionRole).toInt(), item->data(kRowRole).toInt()};
        item->setSelected(m_picks.count(pick) > 0);
    }
}

void FlashcardsSettingController::reloadTable()
{
    if (!m_table)
        return;
    // Makes the click handler ignore the list while its items are being replaced.
    m_reloading = true;
    m_table->clear();
    const QColor text = themed(&QlWidgetHost::defaultTextColor, QColor(Qt::black));
    const QColor page = themed(&QlWidgetHost::defaultBookPageColor, QColor(Qt::white));
    const QColor header = themed(&QlWidgetHost::defaultBookHeaderColor, QColor(0xE0, 0xE0, 0xE0));
    QColor headerBack = header;
    headerBack.setAlphaF(0.8f);
    const QColor selected = QlTheme::blend(page, text, 0.9);
    QPalette pal = m_table->palette();
    pal.setColor(QPalette::Base, page);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Highlight, selected);
    pal.setColor(QPalette::HighlightedText, text);
    m_table->setPalette(pal);

    // Indexed by section number, so the order must follow the section enum. QT_TR_NOOP only marks
    // the words for translation; tr() looks them up when the item is made.
    static const char *const headers[kSectionCount] = {
        QT_TR_NOOP("Due"), QT_TR_NOOP("Score"), QT_TR_NOOP("Favorites"), nullptr,
        QT_TR_NOOP("Tag selection"), QT_TR_NOOP("Book filter:"), QT_TR_NOOP("Color selection")};
    QFont headerFont(QStringLiteral("Helvetica Neue"), 14);
    headerFont.setBold(true);
    QFont rowFont = m_table->font();
    rowFont.setPointSize(14);
    for (int s = 0; s < kSectionCount; ++s) {
        if (headerHeight(s) > 0 && headers[s]) {
            // Passing the table appends the item and makes the list its owner, so clear() deletes
            // it at the next reload.
            auto *item = new QListWidgetItem(QStringLiteral("  ") + tr(headers[s]), m_table);
            item->setFlags(Qt::ItemIsEnabled);
            item->setFont(headerFont);
            item->setBackground(headerBack);
            item->setSizeHint(QSize(0, int(kHeader)));
        }
        for (int r = 0; r < rowCount(s); ++r) {
            const double h = rowHeight(s, r);
            auto *item = new QListWidgetItem(m_table);
            item->setData(kSectionRole, s);
            item->setData(kRowRole, r);
            item->setSizeHint(QSize(0, int(h)));
            item->setHidden(h <= 0);
            if (s == Colors) {
                item->setIcon(colorChip(r));
                // The chip has no text, so screen readers get a name, counted from 1: row 0 is
                // "Colour 1".
                item->setData(Qt::AccessibleTextRole, tr("Colour %1").arg(r + 1));
            } else {
                item->setText(rowText(s, r));
                item->setFont(rowFont);
            }
            if (!canSelect(s, r))
                item->setFlags(Qt::ItemIsEnabled);
            else
                item->setSelected(m_picks.count(Pick{s, r}) > 0);
        }
    }
    m_reloading = false;
}
