// SPDX-License-Identifier: AGPL-3.0-or-later
// The home's one search field: by name it filters the shown pane, by content it searches the
// notes of every notebook with the filter panel beside the notes list. The mode and the last
// text of each mode are remembered across launches.
#include "QlUIBookShelfViewController.h"
#include "QlUIHomeNotesController.h"

#include "LibraryPanes.h"

#include <app/AppDelegate.h>
#include <outline/DigestTableView.h>
#include <app/CheckNotify.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <studytools/FlashcardsSettingController.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <utility>

namespace {

const QString kMethodKey = QStringLiteral("quillon_homesearchmethod");
const QString kNameTextKey = QStringLiteral("quillon_homesearch_name");
const QString kNoteTextKey = QStringLiteral("quillon_homesearch_note");

UserDefaults *searchDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

QString placeholderText(const QString &key)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("SearchBookByName"), QObject::tr("Search documents by name")},
        {QStringLiteral("SearchBookByNote"), QObject::tr("Search the notes of all notebooks")},
        {QStringLiteral("SearchTopicByName"), QObject::tr("Search notebooks by name")},
        {QStringLiteral("SearchTopicByNote"), QObject::tr("Search the notes of all notebooks")},
        {QStringLiteral("SearchDeckByName"), QObject::tr("Search card decks by name")},
        {QStringLiteral("SearchDeckByNote"), QObject::tr("Search the cards of all decks")},
    };
    return texts.value(key, key);
}

} // namespace

QPushButton *QlUIBookShelfViewController::searchSwitchButton(int segment) const
{
    return segment == 0 || segment == 1 ? m_switch[segment] : nullptr;
}

void QlUIBookShelfViewController::search()
{
    if (!m_searchOpen) {
        m_searchOpen = true;
        m_searchBtn->setSelected(true);
        m_searchStrip->show();
        m_searchStrip->raise();
        DelayedCall::perform(this, QStringLiteral("searchFocus"), 200, [this] {
            if (m_searchOpen)
                m_searchBar->setFocus();
        });
        m_searchBar->show();
        applyPlaceholder();
        if (m_searchMethod == 1) {
            startNoteSearch();
            searchTextDidChange(m_searchBar->text());
        } else {
            handTextToPane(m_searchBar->text());
        }
        return;
    }
    // Closing keeps the field's text, so the next opening searches for it again.
    m_searchOpen = false;
    DelayedCall::cancel(this, QStringLiteral("searchFocus"));
    m_searchBtn->setSelected(false);
    m_searchStrip->hide();
    m_searchBar->clearFocus();
    m_searchBar->hide();
    if (LibraryPane *pane = shownPane())
        pane->paneSearch(QString());
    if (m_searchMethod == 1)
        endNoteSearch();
}

void QlUIBookShelfViewController::closeSearch()
{
    if (m_searchOpen)
        search();
}

void QlUIBookShelfViewController::setSearchMethod(int method)
{
    if (method != 0 && method != 1)
        return;
    m_switch[method]->setChecked(true);
    if (method == m_searchMethod)
        return;
    m_searchMethod = method;
    searchMethodSwitch();
}

void QlUIBookShelfViewController::searchMethodSwitch()
{
    const int m = m_searchMethod;
    m_switch[m]->setChecked(true);
    UserDefaults *d = searchDefaults();
    m_searchBar->setText(d ? d->stringForKey(m == 1 ? kNoteTextKey : kNameTextKey) : QString());
    if (d)
        d->setIntegerForKey(m, kMethodKey);
    if (m == 1) {
        // The panes no longer filter by name.
        if (LibraryPane *pane = shownPane(); pane && !pane->paneSearchText().isEmpty())
            pane->paneSearch(QString());
        // The note-search panels belong to an open search; opening it by content brings them.
        if (m_searchOpen)
            startNoteSearch();
    } else {
        endNoteSearch();
    }
    applyPlaceholder();
    searchTextDidChange(m_searchBar->text());
}

void QlUIBookShelfViewController::rememberSearchText()
{
    if (UserDefaults *d = searchDefaults())
        d->setStringForKey(m_searchBar->text(), m_searchMethod == 1 ? kNoteTextKey : kNameTextKey);
}

void QlUIBookShelfViewController::searchTextDidChange(const QString &text)
{
    rememberSearchText();
    if (m_searchMethod == 1) {
        if (m_filterPanel)
            m_filterPanel->updateFromText(text);
        if (m_notesList)
            m_notesList->searchTextDidChange(text);
        return;
    }
    handTextToPane(text);
}

void QlUIBookShelfViewController::handTextToPane(const QString &text)
{
    // Only the pane the home shows hears the text.
    if (LibraryPane *pane = shownPane())
        pane->paneSearch(text);
}

void QlUIBookShelfViewController::searchEditingEnded()
{
    // Editing that ends with an empty field closes the search; with text it stays open.
    // Closed a turn later: the field ends its editing inside the press that moves the keyboard
    // elsewhere, often onto the notes list the closing takes away.
    DelayedCall::perform(this, QStringLiteral("closeEmptySearch"), 0, [this] {
        if (m_searchOpen && m_searchBar->text().isEmpty() && !m_searchBar->hasFocus())
            closeSearch();
    });
}

void QlUIBookShelfViewController::applyPlaceholder()
{
    m_searchBar->setPlaceholderText(
        placeholderText(shelf::searchPlaceholderKey(m_currentHomeIndex, m_searchMethod)));
}

void QlUIBookShelfViewController::startNoteSearch()
{
    endNoteSearch();
    // The notes list is the home's; the filter panel sits beside it in the regular layout only.
    auto *list = new QlUIHomeNotesController(this);
    list->setContainerController(this);
    list->setHideSearchBar(true);
    if (!m_compact) {
        auto *panel = new FlashcardsSettingController(makeWindowFilterContext(view()), this);
        panel->setSearchBookMarkMode(true);
        panel->setCurrTopic(QString());
        panel->view()->setParent(view());
        panel->view()->show();
        m_filterPanel = panel;
    }
    list->view()->setParent(view());
    list->view()->show();
    m_notesList = list;
    if (m_filterPanel)
        m_filterPanel->view()->raise();
    viewWillLayoutSubviews();
    list->setSearchContextIndex(m_currentHomeIndex - 1);
}

void QlUIBookShelfViewController::endNoteSearch()
{
    // Gone from the screen now, deleted once the event being handled has returned: it may be
    // one of their own widgets' (a press, a key, a focus change).
    if (QlUIHomeNotesController *list = std::exchange(m_notesList, nullptr)) {
        list->view()->hide();
        list->deleteLater();
    }
    if (FlashcardsSettingController *panel = std::exchange(m_filterPanel, nullptr)) {
        panel->view()->hide();
        panel->view()->deleteLater();
        panel->deleteLater();
    }
}

void QlUIBookShelfViewController::onChangeSearchText(const Notification &n)
{
    if (!m_filterPanel || n.object != m_filterPanel.data()
        || !CheckNotify::checkNotifyObject(this, &n))
        return;
    const QString text = n.userInfo.value(QStringLiteral("searchText")).toString();
    m_searchBar->setText(text);
    rememberSearchText();
    if (m_notesList)
        m_notesList->searchTextDidChange(text);
}

void QlUIBookShelfViewController::onUpdateSearchText(const Notification &n)
{
    if (!m_notesList || n.object != m_notesList->tableView() || !CheckNotify::checkNotifyObject(this, &n))
        return;
    m_searchBar->setText(n.userInfo.value(QStringLiteral("text")).toString());
}
