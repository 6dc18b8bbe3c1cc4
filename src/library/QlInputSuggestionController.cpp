// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlInputSuggestionController.h"

#include <platform/foundation/NotificationCenter.h>

#include <QListWidget>

// Shows a list of strings and posts the picked one as a notification. setSuggestionList() may come
// before or after the view loads: the strings are stored, and reload() does nothing until there is
// a table, so loadView() calls it again. pickRow() reads the stored strings by row number, so the
// table's rows must keep the order of m_list.
QlInputSuggestionController::QlInputSuggestionController(QObject *parent)
    : ViewController(parent)
{
}

void QlInputSuggestionController::loadView()
{
    auto *table = new QListWidget;
    table->setObjectName(QStringLiteral("inputSuggestions"));
    table->setAccessibleName(tr("Suggestions"));
    table->resize(100, 100);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setUniformItemSizes(true);
    connect(table, &QListWidget::itemClicked, this,
            [this, table](QListWidgetItem *item) { pickRow(table->row(item)); });
    connect(table, &QListWidget::itemActivated, this,
            [this, table](QListWidgetItem *item) { pickRow(table->row(item)); });
    m_table = table;
    setView(table);
    reload();
}

QListWidget *QlInputSuggestionController::tableView()
{
    view();
    return m_table;
}

void QlInputSuggestionController::setSuggestionList(const QStringList &list)
{
    m_list = list;
    reload();
    // Three strings give 200 × 132; an empty list gives a height of 0.
    setPreferredContentSize(QSize(kWidth, kRowHeight * int(m_list.size())));
}

void QlInputSuggestionController::reload()
{
    if (!m_table)
        return;
    m_table->clear();
    for (const QString &text : std::as_const(m_list)) {
        // Plain text only: a suggestion is never markup.
        auto *item = new QListWidgetItem(text, m_table);
        item->setSizeHint(QSize(kWidth, kRowHeight));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setData(Qt::AccessibleTextRole, text);
    }
}

void QlInputSuggestionController::pickRow(int row)
{
    // Also drops the -1 that QListWidget::row() returns for an item it does not hold.
    if (row < 0 || row >= m_list.size())
        return;
    QVariantMap info{{QStringLiteral("text"), m_list.at(row)}};
    // The key is absent when no value was set, so observers can count only on "text".
    if (m_userInfo.isValid() && !m_userInfo.isNull())
        info.insert(QStringLiteral("userInfo"), m_userInfo);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("InputSuggestion"),
                                                              this, info);
}
