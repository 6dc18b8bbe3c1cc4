// SPDX-License-Identifier: AGPL-3.0-or-later
// Where new excerpts go (the insert button, its menu and its fading) and the search bar: the
// filter typed into it, applied after a pause, and the hashtags suggested while typing.
#include "NoteSearchViewController.h"
#include "NotebookPaneServices.h"
#include "PaneImages.h"
#include "PaneHelpers.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/PopoverWindow.h>
#include <platform/ui/ViewAnimation.h>
#include <widgets/QlUIPopoverController.h>

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

namespace {

const QString kInsertAfterFocus = QStringLiteral("quillon_insertafterfocus");
const QString kDisableAutoToc = QStringLiteral("quillon_disableautotoc");

} // namespace

// ----- Insert position -----

int NoteSearchViewController::insertPositionIndex()
{
    if (nbpane::settings()->boolForKey(kInsertAfterFocus))
        return 2;
    return nbpane::settings()->boolForKey(kDisableAutoToc) ? 1 : 0;
}

void NoteSearchViewController::changeInsertPosition(QWidget *sender)
{
    const int current = insertPositionIndex();
    DelayedCall::perform(this, QStringLiteral("hideInsert"), kInsertFadeMs, [this] { hideInsert(); });
    dismissPanePopover(false);
    const QString titles[] = {tr("Document TOC"), tr("Document Node"), tr("Selected Node")};
    QVariantList rows;
    for (int i = 0; i < 3; ++i)
        rows << QVariantMap{{QStringLiteral("title"), titles[i]},
                            {QStringLiteral("object"), QlMenuCommands::object(this)},
                            {QStringLiteral("selector"), QStringLiteral("changeInsertPositionMode:")},
                            {QStringLiteral("param"), i},
                            {QStringLiteral("checked"), i == current ? 1 : 0}};
    PaneMenu how;
    how.name = how.title = tr("Insert new excerpt at");
    how.size = QSize(300, int(44 * rows.size()) + 44);
    how.sizeMenu = true;
    how.flat = true;
    presentPaneMenu(rows, nbpane::rectIn(sender, view()), view(), how);
}

void NoteSearchViewController::changeInsertPositionMode(const QVariant &param)
{
    dismissPanePopover(true);
    bool isNumber = false;
    const int p = param.toInt(&isNumber);
    if (!isNumber || param.typeId() == QMetaType::QString)
        return;
    switch (p) {
    case 0:
        nbpane::settings()->setBoolForKey(false, kInsertAfterFocus);
        nbpane::settings()->setBoolForKey(false, kDisableAutoToc);
        break;
    case 1:
        nbpane::settings()->setBoolForKey(false, kInsertAfterFocus);
        nbpane::settings()->setBoolForKey(true, kDisableAutoToc);
        break;
    case 2:
        nbpane::settings()->setBoolForKey(true, kInsertAfterFocus);
        break;
    default:
        break;
    }
    nbpane::settings()->synchronize();
    post(QStringLiteral("UpdateInsertButton"));
}

void NoteSearchViewController::updateInsertButton()
{
    if (view()->window() && view()->isVisible() && ViewAnimation::alpha(m_insertBtn) <= 0)
        ViewAnimation::animateAlpha(m_insertBtn, 1, 300);
    DelayedCall::perform(this, QStringLiteral("hideInsert"), kInsertFadeMs, [this] { hideInsert(); });
    const QString titles[] = {tr("Document TOC 2"), tr("Document Node 2"), tr("Selected Node 2")};
    m_insertBtn->setTitle(titles[insertPositionIndex()]);
    // The button is named for what it sets; a screen reader reads the place it shows too.
    m_insertBtn->setAccessibleDescription(titles[insertPositionIndex()]);
}

void NoteSearchViewController::hideInsert()
{
    // A menu open over the button keeps it; the fade is tried again shortly. A menu closed
    // but not yet released keeps nothing.
    if (m_popover && m_popover->isPopoverVisible()) {
        DelayedCall::perform(this, QStringLiteral("hideInsert"), kInsertFadeRetryMs, [this] { hideInsert(); });
        return;
    }
    ViewAnimation::stopAll(m_insertBtn);
    ViewAnimation::setAlpha(m_insertBtn, 0);
}

void NoteSearchViewController::autoTOC()
{
    nbpane::settings()->setBoolForKey(!nbpane::settings()->boolForKey(kDisableAutoToc), kDisableAutoToc);
}

void NoteSearchViewController::insertAfterFocus()
{
    const bool was = nbpane::settings()->boolForKey(kInsertAfterFocus);
    nbpane::settings()->setBoolForKey(!was, kInsertAfterFocus);
    showHud(tr("InsertModeChange"),
            {{QStringLiteral("detail"), was ? tr("InsertAfterFocusOff") : tr("InsertAfterFocusOn")},
             {QStringLiteral("duration"), 2.5}});
}

void NoteSearchViewController::insertIntoRepetition()
{
    const bool hadPopover = m_popover;
    dismissPopover();
    dismissPanePopover(false);
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    if (!topic)
        return;
    QVariantMap options = topic->options();
    options.insert(QStringLiteral("AutoRepetition"), !options.value(QStringLiteral("AutoRepetition")).toBool());
    topic->setOptions(options);
    tool->setTopicDirty(m_currTopic);
    tool->savedb();
    if (hadPopover)
        sortMenu(m_edit.sortBtn);
}

void NoteSearchViewController::showHud(const QString &message, const QVariantMap &extra)
{
    QVariantMap info = extra;
    info.insert(QStringLiteral("message"), message);
    if (!info.contains(QStringLiteral("frame")) && view()->window())
        info.insert(QStringLiteral("frame"),
                    QRectF(QRect(view()->mapTo(view()->window(), QPoint()), view()->size())));
    post(QStringLiteral("ShowHUD"), info);
}

// ----- Search bar -----

void NoteSearchViewController::setSearchBar(QLineEdit *bar)
{
    if (m_searchBar) {
        disconnect(m_searchBar, nullptr, this, nullptr);
        m_searchBar->removeEventFilter(this);
        delete m_searchBar->findChild<QAction *>(QStringLiteral("searchBookmark"));
    }
    m_searchBar = bar;
    if (!bar)
        return;
    connect(bar, &QLineEdit::textEdited, this, &NoteSearchViewController::searchBarTextDidChange);
    connect(bar, &QLineEdit::returnPressed, this, &NoteSearchViewController::searchBarSearchButtonClicked);
    // Focus in and out begin and end editing, Escape cancels (see eventFilter).
    bar->installEventFilter(this);
    // The bookmark button at the bar's right end opens the card filter.
    auto *bookmark = new QAction(QIcon(QPixmap::fromImage(PaneImages::named(QStringLiteral("searchfilter")))),
                                  tr("Card filter"), bar);
    bookmark->setObjectName(QStringLiteral("searchBookmark"));
    connect(bookmark, &QAction::triggered, this, &NoteSearchViewController::searchBarBookmarkButtonClicked);
    bar->addAction(bookmark, QLineEdit::TrailingPosition);
}

bool NoteSearchViewController::searchBarEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        searchBarTextDidBeginEditing();
        break;
    case QEvent::FocusOut: {
        // A popup of the bar's own (its context menu) keeps the editing going, and so does a
        // press on the suggestions: ended here, the list would close under the press and the
        // hashtag pressed would never be chosen.
        QWidget *next = QApplication::focusWidget();
        PopoverWindow *list = m_popover ? m_popover->popover() : nullptr;
        QWidget *panel = list ? list->panel() : nullptr;
        const bool intoList = next && panel && (next == panel || panel->isAncestorOf(next));
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason && !intoList)
            searchBarTextDidEndEditing();
        break;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            searchBarCancelButtonClicked();
            return true;
        }
        if (!(key->modifiers() & ~Qt::KeypadModifier) && suggestionKey(key->key()))
            return true;
        break;
    }
    default:
        break;
    }
    return false;
}

void NoteSearchViewController::searchBarTextDidChange(const QString &text)
{
    checkSuggestion();
    // Only the pending filter is replaced: openings, scroll restores and fades the pane has
    // scheduled must still happen while the user types.
    DelayedCall::perform(this, QStringLiteral("loadNotes"), kFilterDelayMs, [this, text] { loadNotes(text); });
}

void NoteSearchViewController::checkSuggestion()
{
    QStringList candidates;
    if (!m_currTopic.isEmpty()) {
        std::shared_ptr<QlModelTool> tool = modelTool();
        if (QlTopic *topic = tool ? tool->getTopicFromId(m_currTopic) : nullptr)
            candidates = topic->hashtags().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    } else {
        const QByteArray stored = nbpane::settings()->dataForKey(QStringLiteral("quillon_hashtags"));
        if (const Result<QVariant> decoded = Archive::decodeAs(stored, Archive::Type::List)) {
            for (const QVariant &v : decoded.value().toList())
                if (v.typeId() == QMetaType::QString)
                    candidates << v.toString();
        }
    }
    const QString text = m_searchBar ? m_searchBar->text() : QString();
    QStringList kept;
    for (const QString &c : candidates)
        if (text.isEmpty() || c.contains(text, Qt::CaseInsensitive))
            kept << c;
    // The user's order; the C locale has no collation of its own, so English stands in.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    std::sort(kept.begin(), kept.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    m_suggestions = kept;
    m_markedSuggestion = -1;
    if (kept.isEmpty()) {
        dismissPanePopover(false);
        return;
    }
    if (m_popover) {
        if (auto *menu = m_popover->findChild<QlUIMenuController *>(QStringLiteral("suggestions"))) {
            QVariantList rows;
            for (const QString &tag : kept)
                rows << QVariantMap{{QStringLiteral("title"), tag},
                                    {QStringLiteral("object"), QlMenuCommands::object(this)},
                                    {QStringLiteral("selector"), QStringLiteral("inputSuggestion:")},
                                    {QStringLiteral("param"), tag}};
            menu->setCommandTable(rows);
            menu->reloadData();
            // The open list takes the height of its new rows.
            m_popover->setPopoverPreferContentSize(QSize(200, int(44 * kept.size())));
        }
        return;
    }
    QVariantList rows;
    for (const QString &tag : kept)
        rows << QVariantMap{{QStringLiteral("title"), tag},
                            {QStringLiteral("object"), QlMenuCommands::object(this)},
                            {QStringLiteral("selector"), QStringLiteral("inputSuggestion:")},
                            {QStringLiteral("param"), tag}};
    PaneMenu how;
    how.name = tr("Suggestions");
    how.size = QSize(200, int(44 * kept.size()));
    how.arrows = PopoverArrow::Up;
    QWidget *root = view()->window();
    presentPaneMenu(rows, nbpane::rectIn(m_searchBar, root), root, how)->setObjectName(QStringLiteral("suggestions"));
}

bool NoteSearchViewController::suggestionKey(int key)
{
    auto *menu = m_popover ? m_popover->findChild<QlUIMenuController *>(QStringLiteral("suggestions"))
                           : nullptr;
    if (!menu || m_suggestions.isEmpty())
        return false;
    const int last = int(m_suggestions.size()) - 1;
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        // From the field Down comes to the first row, Up to the last; both stop at the ends.
        if (m_markedSuggestion < 0)
            m_markedSuggestion = key == Qt::Key_Down ? 0 : last;
        else
            m_markedSuggestion = std::clamp(m_markedSuggestion + (key == Qt::Key_Down ? 1 : -1), 0, last);
        menu->markRow(0, m_markedSuggestion);
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_markedSuggestion >= 0
        && m_markedSuggestion <= last) {
        chooseSuggestion(m_suggestions.at(m_markedSuggestion));
        return true;
    }
    return false;
}

void NoteSearchViewController::inputSuggestion(const Notification &n)
{
    if (!own(n) || !m_popover)
        return;
    chooseSuggestion(n.userInfo.value(QStringLiteral("text")).toString());
}

void NoteSearchViewController::chooseSuggestion(const QString &text)
{
    {
        // The closing list gives the keys back to the bar: the choice is made, so that does
        // not open the list again.
        const QScopedValueRollback<bool> picking(m_pickingSuggestion, true);
        dismissPanePopover(false);
        if (m_searchBar)
            m_searchBar->setText(text);
    }
    DelayedCall::cancel(this, QStringLiteral("loadNotes"));
    loadNotes(m_searchBar ? m_searchBar->text() : text);
}

void NoteSearchViewController::searchBarTextDidBeginEditing()
{
    m_searchBarEditing = true;
    if (!m_pickingSuggestion)
        checkSuggestion();
}

void NoteSearchViewController::searchBarTextDidEndEditing()
{
    m_searchBarEditing = false;
    dismissPanePopover(false);
    if (m_searchBar && boardWidth() < kNarrowWidth)
        m_searchBar->hide();
}

void NoteSearchViewController::searchBarSearchButtonClicked()
{
    if (!m_searchBar)
        return;
    // The field gives the keys up to the notes it filtered, the outline or the map that
    // shows: cleared, the keys went to no control at all and Tab did nothing. Once the Return
    // has gone by: the field hands it on to the panes behind, where it would make a note once
    // the field no longer has the keys.
    QPointer<QWidget> notes = noteTableView();
    if (!notes || !notes->isVisible()) {
        mindmap::MindMapScrollView *map = noteMindMap();
        notes = map ? map->mindmapView() : nullptr;
    }
    QPointer<QLineEdit> field = m_searchBar;
    QTimer::singleShot(0, m_searchBar.data(), [notes, field] {
        if (notes && notes->isVisible())
            notes->setFocus(Qt::OtherFocusReason);
        else if (field)
            field->clearFocus();
    });
}

void NoteSearchViewController::searchBarCancelButtonClicked()
{
    if (QWidget *focus = view()->focusWidget())
        focus->clearFocus();
    if (m_searchBar)
        m_searchBar->clearFocus();
}

void NoteSearchViewController::searchBarBookmarkButtonClicked()
{
    dismissPanePopover(false);
    QWidget *root = view()->window();
    QRect anchor = nbpane::rectIn(m_searchBar, root);
    anchor.setLeft(anchor.right() - 43);
    if (!NotebookPaneServices::shared()->showCardFilterPanel(root, anchor, m_currTopic, QString()))
        showHud(tr("Card filter not available"), {{QStringLiteral("duration"), 1.5}});
}
