// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The window's one input-suggestion list: rows of strings a host shows under a text field in a
// popover of its own. Picking a row posts "InputSuggestion" {"text", "userInfo"} with the list
// as object; the list neither closes nor changes itself. Hosts reach it through the document
// pane and fill it through the properties "suggestionList" and "userInfo". Main thread.

#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QStringList>
#include <QVariant>

class QListWidget;

class QlInputSuggestionController final : public ViewController
{
    Q_OBJECT
    Q_PROPERTY(QStringList suggestionList READ suggestionList WRITE setSuggestionList)
    Q_PROPERTY(QVariant userInfo READ userInfo WRITE setUserInfo)
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kWidth = 200;

    explicit QlInputSuggestionController(QObject *parent = nullptr);

    QStringList suggestionList() const { return m_list; }
    // Replaces the rows; the preferred size becomes 200 × 44 per row.
    void setSuggestionList(const QStringList &list);
    QVariant userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariant &info) { m_userInfo = info; }

    QListWidget *tableView();
    // What a click on the row does.
    void pickRow(int row);

protected:
    void loadView() override;

private:
    void reload();

    QStringList m_list;
    QVariant m_userInfo;
    QPointer<QListWidget> m_table;
};
