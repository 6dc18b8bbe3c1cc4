// SPDX-License-Identifier: AGPL-3.0-or-later
// The table face of the outline: section headers (group, focus and search headers), the table
// footer ("New Line", "SearchInTitle", "Load More"), note levels, the validated selection and
// the search-in-titles request.
#include "DigestTableView.h"

#include "RowComments_p.h"

#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/NoteFilter.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/PopupActionMenuItem.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

// Its presence in a topic's options is what groupTitleOf() tests to tell a card deck from a
// notebook; the value stored under it is not looked at there.
const QString kDeckOptionKey = QlTopic::deckOptionKey();

// The look of the header's and footer's text buttons: flat, bold, 16 points, the title in the
// tint (the disable colour when disabled), as the list's buttons all are.
void setFlatLook(QPushButton *button, const QString &name)
{
    button->setFlat(true);
    button->setAccessibleName(name);
    QPalette titles = button->palette();
    // Active and Inactive are set alike, so the title keeps its tint when the window loses focus.
    titles.setColor(QPalette::Active, QPalette::ButtonText, rowtheme::color(QlTheme::Role::Tint));
    titles.setColor(QPalette::Inactive, QPalette::ButtonText, rowtheme::color(QlTheme::Role::Tint));
    titles.setColor(QPalette::Disabled, QPalette::ButtonText, rowtheme::color(QlTheme::Role::Disable));
    button->setPalette(titles);
    QFont font = button->font();
    font.setBold(true);
    font.setPointSizeF(16);
    button->setFont(font);
}

QPushButton *flatButton(const QString &text, QWidget *parent)
{
    // The text shows as it stands: a notebook's title may hold "&", which a button would take
    // for a shortcut mark (drawn as an underline) and hide.
    auto *button = new QPushButton(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")), parent);
    // The name for assistive tools is the text before the doubling: "R&D" goes to the button as
    // "R&&D", is drawn as "R&D", and is announced as "R&D".
    setFlatLook(button, text);
    return button;
}

// The deck header's titles are plain 15 points: lighter than the list's bold footers, as the
// header is read at every card.
void setDeckHeaderFont(QPushButton *button)
{
    // Call this after setFlatLook(), which sets bold 16 points and would otherwise undo it.
    QFont f = button->font();
    f.setBold(false);
    f.setPointSizeF(15);
    button->setFont(f);
}

// The New Line button: the plus picture in the tint before its title, which takes the
// selected tint while the pointer is over it, so the footer reads as a place to add a line.
class NewLineButton final : public QPushButton
{
public:
    NewLineButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
    {
        // updateFooter() passes the title with a leading space; the accessible name drops it.
        setFlatLook(this, text.trimmed());
        const QColor tint = rowtheme::color(QlTheme::Role::Tint);
        QIcon plus;
        // The tint is painted into the picture here, at the screen scale of this moment, so the
        // hover handlers below recolour the title and leave the plus as it is.
        plus.addPixmap(QPixmap::fromImage(PopupActionMenuItem::symbolImage(
            QStringLiteral("plus"), tint, std::max<qreal>(1, devicePixelRatioF()))));
        setIcon(plus);
        setIconSize(QSize(30, 30));
        // Read after setFlatLook(), so it holds the tint; read earlier it would be the style's own
        // text colour, and leaving the button would bring that back.
        m_normal = palette().color(QPalette::ButtonText);
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        setTitleColour(rowtheme::color(QlTheme::Role::TintForSelected));
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        setTitleColour(m_normal);
        QPushButton::leaveEvent(event);
    }

private:
    void setTitleColour(const QColor &c)
    {
        // Without a colour group, setColor() writes the role into the Active, Inactive and
        // Disabled groups together.
        QPalette p = palette();
        p.setColor(QPalette::ButtonText, c);
        setPalette(p);
    }
    QColor m_normal;
};

// A flat button whose title, when the header is narrower than it, ends in "…": the start of a
// title says most, and a centred title cut on both sides says neither end.
class ElidingButton final : public QPushButton
{
public:
    ElidingButton(const QString &text, QWidget *parent)
        : QPushButton(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")), parent), m_full(text)
    {
        setFlatLook(this, text.trimmed());
        // With the Ignored policy the layout does not hold the button to its title's width, so a
        // long title gives way to the buttons beside it and is then elided.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // The usual minimum would be as wide as the whole title and stop the layout from shrinking the
    // button. One font height is enough here; the height stays the style's own.
    QSize minimumSizeHint() const override { return {fontMetrics().height(), QPushButton::minimumSizeHint().height()}; }
    // The title as drawn at the button's width.
    QString shownText() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style says how much room is left inside its frame; 4 more are taken off so the text
        // does not touch the edge, and max() keeps a very narrow button from asking for a negative
        // width.
        const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        return fontMetrics().elidedText(m_full.trimmed(), Qt::ElideRight, std::max(0, room.width() - 4));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        // A cut title is there whole under the pointer.
        const QString shown = shownText();
        // Worked out again at each resize, so the tooltip goes away once the button is wide enough
        // for the whole title.
        setToolTip(shown == m_full.trimmed() ? QString() : m_full.trimmed());
    }
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The ampersands are doubled after eliding. Doubled before, each would be measured twice,
        // and the cut could fall between the two and leave a lone shortcut mark.
        option.text = shownText().replace(QLatin1Char('&'), QLatin1String("&&"));
        painter.drawControl(QStyle::CE_PushButton, option);
    }

private:
    QString m_full;
};

// The deck header's Select button: plain 15-point title in the tint, and while it is on or
// pressed a rounded plate of the selected tint behind it (inset by a tenth of its height,
// corners a tenth of the plate's height), with the list's hover plate under the pointer. The
// style's own checked and sunken looks are never drawn.
class DeckSelectButton final : public QPushButton
{
public:
    DeckSelectButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
    {
        setFlatLook(this, text);
        // Has to follow setFlatLook(), whose bold 16-point font it replaces.
        setDeckHeaderFont(this);
        setCheckable(true);
        setAttribute(Qt::WA_Hover);
    }
    // The plate drawn behind the title at the button's size, or an empty rectangle.
    QRectF plateRect() const
    {
        // The empty rectangle is also paintEvent()'s signal to consider the hover plate instead.
        if (!isChecked() && !isDown())
            return {};
        // At a height of 50 the inset is 5 on every side, which leaves a plate 40 high, drawn with
        // corners of radius 4.
        const double inset = height() / 10.0;
        return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF plate = plateRect();
        // The selected plate is tested first, so a checked button under the pointer shows that
        // plate alone and the two tints never lie over each other.
        if (!plate.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(rowtheme::color(QlTheme::Role::TintForSelected));
            p.drawRoundedRect(plate, plate.height() / 10, plate.height() / 10);
        } else if (underMouse() && isEnabled()) {
            // The hover plate spans the full width and the middle two thirds of the height: a
            // button 48 high gets a plate from 8 to 40, with corners of 32 / 5 = 6.4.
            const QRectF r(0, height() / 6.0, width(), height() * 2 / 3.0);
            QColor hover = rowtheme::color(QlTheme::Role::Tint);
            hover.setAlphaF(0.1);
            p.setPen(Qt::NoPen);
            p.setBrush(hover);
            p.drawRoundedRect(r, r.height() / 5, r.height() / 5);
        }
        // The colour group is picked by hand because the text is painted directly, without the
        // style that would choose the disabled colour.
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent *event) override
    {
        // paintEvent() reads underMouse(), so entering and leaving must each ask for a repaint or
        // the hover plate would lag behind the pointer.
        update();
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QPushButton::leaveEvent(event);
    }
};

} // namespace

bool DigestTableView::focusHeader() const
{
    // This bar and searchHeader() cannot both hold: here focusSearchText must be empty, there it
    // must not be. Both also give way to deck mode and to focusBookMode().
    if (flashCardsOutline || showHidden || popoverMode)
        return false;
    if (currTopic.isEmpty() || focusBookMode() || deckMode())
        return false;
    // An inner focus is either a note or an inner search text; one of them is enough for the bar.
    if (!m_innerFocusNote && m_innerFocusSearchText.isEmpty())
        return false;
    return focusSearchText.isEmpty();
}

bool DigestTableView::searchHeader() const
{
    if (flashCardsOutline || showHidden || popoverMode)
        return false;
    if (currTopic.isEmpty() || focusBookMode() || deckMode() || focusSearchText.isEmpty())
        return false;
    // The choice between the focus and all notes is offered only when the host reports child mind
    // maps.
    return m_host->hasChildMindMaps();
}

bool DigestTableView::deckHeader() const
{
    return m_host->studyMode() == 3 && !currTopic.isEmpty() && !m_host->sideNotesReviewMode() &&
           !popoverMode;
}

qreal DigestTableView::sectionHeaderHeight(VirtualTableView *, int)
{
    // The tests run in the same order as in sectionHeaderWidget(), and the two must change
    // together: a height without a widget leaves an empty band, and a widget without a height has
    // no room. Grouped lists (sortType above 0) come before every other header.
    if (sortType > 0)
        return 30;
    if (focusHeader())
        return 60;
    if (searchHeader())
        return 30;
    if (deckHeader())
        return 50;
    return 0;
}

QWidget *DigestTableView::sectionHeaderWidget(VirtualTableView *, int section)
{
    // The caller owns what is returned: renderToPDFFile() deletes each header once it is drawn. A
    // widget that the list keeps for itself must therefore not be handed out here. Null is
    // allowed, and the PDF then leaves the header's band blank.
    if (sortType > 0) {
        if (m_infoLst.isEmpty() || section >= m_sectionLst.size())
            return nullptr;
        return groupHeader(m_sectionLst.at(section), nullptr);
    }
    if (focusHeader())
        return makeFocusBar();
    if (searchHeader()) {
        auto *header = new QWidget;
        // The application's flat segmented control, drawn in the theme's tint.
        auto *control = new FlatSegmentedControl(QVariantList{tr("Focus Only"), tr("All notes")}, false, header);
        control->setAccessibleName(tr("Search in"));
        control->setCornerRadius(5);
        // Segment 0 is "Focus Only" and 1 is "All notes". It is set before the signal is
        // connected, so building the header cannot itself start a reload through
        // searchAcrossFocusChanged().
        control->setSelectedSegmentIndex(searchAcrossFocus ? 1 : 0);
        auto *layout = new QHBoxLayout(header);
        layout->setContentsMargins(60, 2, 60, 3);
        layout->addWidget(control);
        connect(control, &FlatSegmentedControl::valueChanged, this,
                [this](int index) { searchAcrossFocusChanged(index == 1); });
        return header;
    }
    if (deckHeader())
        return deckHeaderView();
    return nullptr;
}

QWidget *DigestTableView::sectionHeaderWidgetReusing(VirtualTableView *table, int section, QWidget *reused)
{
    // Group headers are the one kind that can be refilled. For the others the old widget is left
    // untouched and a new one is made.
    if (sortType > 0) {
        if (m_infoLst.isEmpty() || section >= m_sectionLst.size())
            return nullptr;
        return groupHeader(m_sectionLst.at(section), reused);
    }
    return sectionHeaderWidget(table, section);
}

QWidget *DigestTableView::deckHeaderView()
{
    // The header is a snapshot of the editing state and the selection at this moment; nothing here
    // updates it later. Code that changes either in a way the buttons show has to call
    // reloadData(), as the handler below, toggleSelAll() and the row selection methods do.
    auto *header = new QWidget;
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(isEditing() ? 40 : 0, 0, 0, 0);
    QPushButton *left = nullptr;
    if (isEditing()) {
        // The empty list is excluded because 0 selected of 0 rows would otherwise count as all and
        // offer "NONE".
        const bool all = selectedRows().size() >= m_infoLst.size() && !m_infoLst.isEmpty();
        left = flatButton(all ? tr("NONE") : tr("ALL"), header);
        connect(left, &QPushButton::clicked, this, [this] { toggleSelAll(); });
    } else {
        left = flatButton(tr("Sort"), header);
        connect(left, &QPushButton::clicked, this, [this, left] { sortDeck(left); });
    }
    QlTopic *topic = topicRecord();
    // The three trailing spaces are trimmed again by ElidingButton for its drawing, tooltip and
    // accessible name.
    auto *filter = new ElidingButton((topic ? topic->title() : QString()) + QStringLiteral("   "), header);
    filter->setAccessibleName(tr("Card filter"));
    filter->setAccessibleDescription(topic ? topic->title() : QString());
    connect(filter, &QPushButton::clicked, this, [this, filter] {
        // When the host cannot open the settings, the button stays disabled for as long as this
        // header lives; the next header starts with an enabled one.
        if (!m_host->openFlashcardSettings(filter)) {
            filter->setEnabled(false);
            filter->setToolTip(tr("Not available"));
        }
    });
    setDeckHeaderFont(left);
    setDeckHeaderFont(filter);
    auto *multi = new DeckSelectButton(tr("Select"), header);
    multi->setChecked(isEditing());
    multi->setAccessibleName(tr("MultiEdit"));
    // The side buttons keep their words whole; the title takes what room is left.
    for (QPushButton *side : {left, static_cast<QPushButton *>(multi)})
        side->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // clicked carries the new checked state and is not sent by the setChecked() above, so making
    // the header while editing does not run this.
    connect(multi, &QPushButton::clicked, this, [this](bool on) {
        setEditing(on);
        setAllowsMultipleSelection(on);
        // Editing starts with no remembered notes; on leaving, the set is kept as it is.
        if (on)
            m_selNotes.clear();
        // The reload makes the header anew, which swaps "Sort" for "ALL" or "NONE" and changes the
        // left margin.
        reloadData();
    });
    layout->addWidget(left);
    layout->addWidget(filter, 1);
    layout->addWidget(multi);
    return header;
}

namespace {

// A group's header: one button naming the group; a press narrows the search to it. Kept by the
// table for the next group that comes into view, which refills it.
class GroupHeaderView : public QWidget
{
public:
    QPushButton *button = nullptr;
    // The search keyword of the group shown now. It is rewritten at each refill and read at the
    // press, so one connection made with the header serves every group it later stands for.
    QString token;
};

} // namespace

DigestTableView::GroupTitle DigestTableView::groupTitleOf(const QString &identity)
{
    GroupTitle made;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool || identity.isEmpty())
        return made;
    // The titles follow saved data while nothing waits unsaved: kept per save, and looked up
    // afresh (nothing kept) while the context holds changes, such as a renamed notebook.
    store::Context *context = tool->managedObjectContext();
    store::Store *store = context ? context->store() : nullptr;
    // Unsaved changes do not move the save stamps, so an entry kept now could go on showing a
    // title that has since changed.
    const bool keep = store && !context->hasChanges();
    if (keep) {
        // searchContextIndex belongs to the stamp because the kind worked out below depends on it:
        // the same topic has a kind outside 0 to 2 and none inside.
        const std::tuple<quint64, quint64, quint64, int> stamp{store->instance(), store->saveGeneration(),
                                                               store->saveStamp(), searchContextIndex};
        // Any difference in the stamp drops all the titles at once; entries are not checked one by
        // one.
        if (stamp != m_groupTitlesStamp) {
            m_groupTitles.clear();
            m_groupTitlesStamp = stamp;
        }
        if (const auto it = m_groupTitles.constFind(identity); it != m_groupTitles.constEnd())
            return *it;
    }
    QlTopic *topic = tool->getTopicFromId(identity);
    made.topic = topic != nullptr;
    // An identity that names no topic is taken as a document's hash, and its title is looked up as
    // a book.
    made.title = topic ? topic->title() : tool->getBookMd5Title(identity);
    // For contexts 0 to 2 groupHeader() puts in a fixed prefix of its own, so the note queries
    // needed for the kind are spared.
    if (topic && (searchContextIndex < 0 || searchContextIndex > 2)) {
        const bool visible = tool->hasNotesNotHidden(identity);
        // The first match wins: visible notes with the deck option make a card deck, visible notes
        // without it a notebook. With no visible notes, hasNotesExcludeTOC() decides between a doc
        // note and an empty kind, which leaves the title without a prefix.
        made.kind = topic->optionsJson().contains(kDeckOptionKey) && visible ? tr("Card deck")
                    : visible                                              ? tr("Notebook")
                    : tool->hasNotesExcludeTOC(identity, true)             ? tr("Doc note")
                                                                           : QString();
    }
    if (keep)
        m_groupTitles.insert(identity, made);
    return made;
}

QWidget *DigestTableView::groupHeader(const OutlineSection &section, QWidget *reused)
{
    QString identity = section.topicid;
    // The mark is 8 characters long, so "DELETED_AB12" is looked up as "AB12".
    if (identity.startsWith(QStringLiteral("DELETED_")))
        identity = identity.mid(8);
    const GroupTitle group = groupTitleOf(identity);
    const bool isBook = !group.topic;
    // A section that carries a modifiedDate shows it in place of the group's title.
    QString title = !section.modifiedDate.isEmpty() ? section.modifiedDate : group.title;
    // In a list narrower than 450 the prefix is left out, which gives the room to the title
    // itself.
    if (group.topic && width() >= 450) {
        switch (searchContextIndex) {
        case 0: title = tr("Document: %1").arg(title); break;
        case 1: title = tr("Notebook: %1").arg(title); break;
        case 2: title = tr("Card deck: %1").arg(title); break;
        default:
            if (!group.kind.isEmpty())
                title = QStringLiteral("%1 : %2").arg(group.kind, title);
        }
    }
    // The cast gives null both when nothing is reused and when the widget is of another kind, and
    // a new header is then made. It is a dynamic_cast because the class has no Q_OBJECT for
    // qobject_cast to go by.
    auto *header = dynamic_cast<GroupHeaderView *>(reused);
    if (!header) {
        header = new GroupHeaderView;
        // Without this the Window colour set further down would not be painted.
        header->setAutoFillBackground(true);
        header->button = flatButton(QString(), header);
        // A font built from the family and size alone also drops the bold that flatButton() set.
        header->button->setFont(QFont(header->button->font().family(), 12));
        auto *layout = new QHBoxLayout(header);
        layout->setContentsMargins(58, 0, 38, 0);
        layout->addWidget(header->button);
        // A press narrows the search to the group, or lifts that again.
        connect(header->button, &QPushButton::clicked, this, [this, header] {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("UpdateSearchText"), this,
                {{QStringLiteral("text"), notefilter::toggleHashKeyword(focusSearchText, header->token)}});
        });
    }
    // The prefix tells documents from topics and the last four characters stand for the group: a
    // document ending in 9f3c gets "###DOCHASH9f3c".
    header->token = (isBook ? QStringLiteral("###DOCHASH") : QStringLiteral("###MAPHASH")) + identity.right(4);
    // The warmer colour marks a group the search is already narrowed to. An empty identity is
    // excluded because its token is the bare prefix, which another group's keyword would also
    // contain.
    const QColor back = focusSearchText.contains(header->token) && !identity.isEmpty() ? QColor(0xe0, 0x80, 0x60, 80)
                                                                                       : QColor(0x40, 0x40, 0x50, 80);
    if (header->palette().color(QPalette::Window) != back) {
        QPalette palette = header->palette();
        palette.setColor(QPalette::Window, back);
        header->setPalette(palette);
    }
    header->button->setText(title);
    header->button->setAccessibleName(title);
    // A section without an identity has no group to narrow to, so its header is a plain label.
    header->button->setEnabled(!identity.isEmpty());
    return header;
}

void DigestTableView::searchAcrossFocusChanged(bool across)
{
    searchAcrossFocus = across;
    UserDefaults::standardUserDefaults()->setBoolForKey(across,
                                                         QStringLiteral("nsmwurk_hxzvqbwgcckerupwl"));
    // The flag is set before this call so that the reload can already go by the new choice.
    loadBookNotes(nullptr);
}

void DigestTableView::updateFooter()
{
    const bool searching = !focusSearchText.isEmpty() || !m_innerFocusSearchText.isEmpty();
    // The New Line footer takes precedence, and needs an editable notebook in study mode 2 with no
    // search running, neither the list's own nor the one within the focus.
    if (!currTopic.isEmpty() && m_host->studyMode() == 2 && !disableEdit && !maskMode &&
        !isEditing() && !searching) {
        // Made new at each call and not entered in m_searchFooters, so showFooter() treats it as
        // one to be replaced for good.
        auto *footer = new QWidget;
        footer->resize(viewport()->width(), 60);
        auto *button = new NewLineButton(QStringLiteral(" ") + tr("New Line"), footer);
        connect(button, &QPushButton::clicked, this, [this] { newLine(); });
        auto *layout = new QHBoxLayout(footer);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(button);
        showFooter(footer);
        return;
    }
    if (currTopic.isEmpty() || m_infoLstBack.isEmpty() || focusSearchText.isEmpty() ||
        focusSearchText.contains(QLatin1Char('#')) || showHidden) {
        // A search holding a "#" keyword gets no footer. That includes the text searchInTitle()
        // sends, so the button goes once the search is limited to titles.
        showFooter(nullptr);
        return;
    }
    showFooter(searchFooter(false));
}

QWidget *DigestTableView::searchFooter(bool loadMoreButton)
{
    const bool searchButton = !m_infoLstBack.isEmpty() && !focusSearchText.isEmpty() &&
                              !focusSearchText.contains(QLatin1Char('#')) && !showHidden;
    // Past this point at least one button is wanted, so the sum below is 1, 2 or 3 and the slot 0
    // for "Load More" alone, 1 for the title search alone and 2 for both.
    if (!loadMoreButton && !searchButton)
        return nullptr;
    // Made once for each set of buttons: searches show the same footers again and again.
    QPointer<QWidget> &kept = m_searchFooters[(loadMoreButton ? 1 : 0) + (searchButton ? 2 : 0) - 1];
    // The slot is a QPointer: if the footer was deleted elsewhere it reads as null and a new one
    // is made, so no dangling pointer is returned.
    if (kept)
        return kept;
    auto *footer = new QWidget(viewport());
    footer->hide();
    footer->resize(viewport()->width(), 70);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    if (loadMoreButton) {
        auto *more = flatButton(tr("Load More"), footer);
        connect(more, &QPushButton::clicked, this, [this] { loadMore(); });
        layout->addWidget(more);
    }
    if (searchButton) {
        auto *titles = flatButton(tr("Search in titles"), footer);
        connect(titles, &QPushButton::clicked, this, [this] { searchInTitle(); });
        layout->addWidget(titles);
    }
    kept = footer;
    return footer;
}

void DigestTableView::showFooter(QWidget *footer)
{
    // Which of the two calls is right depends on the footer on show now, not on the new one:
    // replacing a kept footer the ordinary way would delete it and empty its slot.
    QWidget *shown = tableFooterView();
    // A kept search footer that gives way stays for the next search instead of being deleted.
    if (shown && std::find(std::begin(m_searchFooters), std::end(m_searchFooters), shown) != std::end(m_searchFooters))
        replaceTableFooterViewKeepingOld(footer);
    else
        setTableFooterView(footer);
}

void DigestTableView::newLine()
{
    createGroupFor(int(m_infoLst.size()), false);
}

void DigestTableView::searchInTitle()
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UpdateSearchText"), this,
        {{QStringLiteral("text"), focusSearchText + QStringLiteral(" #OnlyTitle#")}});
}

void DigestTableView::delayRefreshAll()
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"),
                                                              nullptr,
                                                              {{QStringLiteral("topicid"), currTopic}});
}

int DigestTableView::getNoteLevel(const QString &noteid) const
{
    const OutlineRow *row = m_noteMap.value(noteid);
    // -1 means the note is not in the list, as distinct from 0 for a top row.
    if (!row)
        return -1;
    // Grouped and sorted lists are flat, whatever parents the rows have.
    if (sortType != 0)
        return 0;
    int level = 0;
    // Counts the steps up to the top: a row whose parent has one parent of its own is at level 2.
    // The bound ends the walk if the parent links ever form a ring; with 3 rows in m_infoLstBack
    // it stops at 4.
    for (const OutlineRow *p = row->parentNote; p && level <= m_infoLstBack.size(); p = p->parentNote)
        ++level;
    return level;
}

// ----- Card decks and selection -----

QlUIPopoverController *DigestTableView::sortDeck(QWidget *anchor)
{
    // An open menu is closed first, since m_popover can hold just one.
    dismissPopover();
    const struct
    {
        const char *title;
        const char *selector;
        int mode;
    } entries[] = {{QT_TR_NOOP("Sort by Creation Date"), "sortByCreationDate:", 0},
                   {QT_TR_NOOP("Sort by Due Date"), "sortByDueDate:", 1},
                   {QT_TR_NOOP("Sort by Document"), "sortByDocument:", 2},
                   {QT_TR_NOOP("Sort by Text"), "sortByText:", 3},
                   {QT_TR_NOOP("Sort by Random"), "sortByRandom:", 256}};
    QVariantList rows;
    for (const auto &e : entries) {
        const int mode = e.mode;
        const QString selector = QString::fromLatin1(e.selector);
        // The commands are registered again at each opening under the same selectors, each with
        // its own mode captured by value.
        QlMenuCommands::registerCommand(this, selector, [this, mode](const QVariant &) {
            dismissPopover();
            mode == 256 ? sortByRandom() : setDeckSortMode(mode);
        });
        // Modes 0 to 3 must match exactly, while 256 here stands for random order, ticked for
        // every stored mode from 256 up.
        const bool checked = mode == 256 ? m_deckSortMode >= 256 : m_deckSortMode == mode;
        rows << QVariantMap{{QStringLiteral("title"), tr(e.title)},
                            {QStringLiteral("object"), QlMenuCommands::object(this)},
                            {QStringLiteral("selector"), selector},
                            {QStringLiteral("checked"), checked ? 1 : 0}};
    }
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(44);
    menu->setCommandTable(rows);
    menu->view()->setAccessibleName(tr("Deck order"));
    QlUIPopoverController *popover = QlUIPopoverController::initWithContentViewController(menu, this);
    // The popover becomes the menu's parent, so deleting the popover takes the menu with it.
    menu->setParent(popover);
    popover->setDelegate(this);
    popover->configureFlatPopoverWithBackgroundColor(QlWidgetHost::shared()->defaultBackgroundColor(), 9);
    // Five rows of 44 make the menu 220 high; the factor has to stay equal to the row height set
    // above.
    popover->setPopoverPreferContentSize(QSize(300, int(44 * rows.size())));
    m_popover = popover;
    QWidget *in = m_host->studyBoardView();
    popover->presentPopoverFromAnchor(anchor, in ? in : window(), PopoverArrow::Up | PopoverArrow::Down,
                                      true);
    return popover;
}

void DigestTableView::dismissPopover()
{
    if (QlUIPopoverController *popover = m_popover) {
        // Cleared before the release, so that if the popover reports its dismissal during it, the
        // delegate method below sees a popover that is no longer current and does not delete it a
        // second time.
        m_popover = nullptr;
        QlUIPopoverController::dismissAndRelease(popover, false);
    }
}

void DigestTableView::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    // A late report from an earlier popover must not clear the pointer to the one now open.
    if (popover != m_popover)
        return;
    m_popover = nullptr;
    popover->deleteLater();
}

void DigestTableView::sortByRandom()
{
    setDeckSortMode(int((QRandomGenerator::global()->generate() >> 1) + 256u));
}

void DigestTableView::setDeckSortMode(int mode)
{
    const std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = topicRecord();
    if (!tool || !topic)
        return;
    // This is a copy: the topic changes only when the map is given back through setOptions().
    QVariantMap options = topic->options();
    // Opened after the early return above, so every path that begins the group also ends it, and
    // the option change and its save fall inside it.
    tool->beginUndoGroup(QStringLiteral("changeFocusNote"), {{QStringLiteral("topicid"), currTopic}});
    options.insert(QStringLiteral("deckSortMode"), mode);
    topic->setOptions(options);
    tool->setTopicDirty(currTopic);
    tool->savedb();
    tool->endUndoGroup();
    // Reloaded after the save, so that the list is rebuilt from the stored mode.
    loadBookNotes(nullptr);
    delayRefreshDB(1500);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateFromFocusChanged"),
                                                              this);
}

void DigestTableView::toggleSelAll()
{
    // In an empty list 0 >= 0 holds, so the press just clears.
    const bool all = selectedRows().size() >= m_infoLst.size();
    if (all) {
        clearSelection();
        m_selNotes.clear();
    } else {
        // The selection is held twice: as table rows, and as note ids in m_selNotes. Both are
        // filled here, and rows without a note id enter the first alone.
        for (int s = 0; s < m_sectionLst.size(); ++s) {
            for (int r = 0; r < m_sectionLst.at(s).count; ++r)
                selectRow({s, r});
        }
        for (const OutlineRow *row : std::as_const(m_infoLst)) {
            if (!row->noteid.isEmpty())
                m_selNotes.insert(row->noteid);
        }
    }
    reloadData(); // the header's button follows
}

void DigestTableView::rowSelected(TableIndex index)
{
    const OutlineRow *row = rowFromIndexPath(index);
    // m_selNotes follows the table's selection by note id; rowDeselected() takes the id out again.
    if (row && !row->noteid.isEmpty())
        m_selNotes.insert(row->noteid);
    // In the list of hidden notes a choice opens the note itself; otherwise the selection change
    // is announced. A hidden row without a loaded note posts neither.
    if (showHidden && row && row->note) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ActiveDigestNote"), this,
            {{QStringLiteral("noteid"), row->noteid},
             {QStringLiteral("topicid"), row->note->topicid()},
             {QStringLiteral("nodismiss"), true}});
    } else if (!showHidden) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("MindMapSelChanged"), this, {{QStringLiteral("syncIndex"), 0}});
    }
    // When the last missing row is ticked, the deck header has to change from "ALL" to "NONE", and
    // a reload is what remakes it.
    if (deckMode() && isEditing() && selectedRows().size() == m_infoLst.size())
        reloadData();
    if (isEditing()) {
        // The clicked row is the cursor; with Shift the ticks become the rows from where the
        // range started to it.
        const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
        // Shift is passed on so that the range is built from its start; syncMultiSelection() then
        // has to follow, and a second notice tells of the rows that the range added or dropped.
        setSelIndexPathReloadShift(index, true, shift);
        if (shift) {
            syncMultiSelection();
            if (!showHidden)
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("MindMapSelChanged"), this, {{QStringLiteral("syncIndex"), 0}});
        }
    } else {
        // A row chosen by the pointer is also where a Shift range starts.
        m_selIndexPath = m_shiftStartIndexPath = index;
        m_selectType = 2;
        updateSelStatus();
    }
}

void DigestTableView::rowDeselected(TableIndex index)
{
    const OutlineRow *row = rowFromIndexPath(index);
    if (row && !row->noteid.isEmpty())
        m_selNotes.remove(row->noteid);
    // The reverse of the test in rowSelected(): with 10 rows, the step from 10 selected to 9 turns
    // "NONE" back into "ALL". Further deselections leave the header as it is and need no reload.
    if (deckMode() && isEditing() && m_infoLst.size() == selectedRows().size() + 1)
        reloadData();
    if (!showHidden)
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("MindMapSelChanged"), this, {{QStringLiteral("syncIndex"), 0}});
}

int DigestTableView::indexOfNote(QlBookNote *note) const
{
    if (!note)
        return -1;
    const QString id = note->noteid();
    for (int i = 0; i < m_infoLst.size(); ++i) {
        // Compared by id, not by pointer, so another object for the same note is found too; if an
        // id stands in several rows, the first one counts.
        if (m_infoLst.at(i)->noteid == id)
            return i;
    }
    return -1;
}

QlBookNote *DigestTableView::prevNote(QlBookNote *note) const
{
    const int i = indexOfNote(note);
    // The first row and a note not in the list both give null. The order is that of the list as
    // shown, so the previous note need not be a sibling.
    return i > 0 ? m_infoLst.at(i - 1)->note : nullptr;
}

QlBookNote *DigestTableView::nextNote(QlBookNote *note) const
{
    const int i = indexOfNote(note);
    // The test for i >= 0 matters: a missing note gives -1, and -1 + 1 would otherwise return the
    // first row's note.
    return i >= 0 && i + 1 < m_infoLst.size() ? m_infoLst.at(i + 1)->note : nullptr;
}

void DigestTableView::updateSelStatus()
{
    const TableIndex sel = selIndexPath();
    for (const TableIndex &i : indexesForVisibleRows()) {
        // Rows on screen without a widget are passed over. The cursor row is drawn as selected
        // even when the table's selection does not hold it.
        if (QWidget *w = widgetForRow(i))
            setRowSelected(this, w, i, isSelected(i) || (i == sel));
    }
}
