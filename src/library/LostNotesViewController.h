// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// "Rebind Notes with Missing Documents": for every live notebook, each missing document that
// some of its paged notes point to, with the number of those notes, most recently visited
// notebooks first; each row's button asks the window's document pane to rebind the notes to
// another document. Listing never creates reading-state records. Main thread.

#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QScrollArea;
class QWidget;
class QlModelTool;

class LostNotesViewController final : public ViewController
{
    Q_OBJECT
public:
    explicit LostNotesViewController(QObject *parent = nullptr);
    ~LostNotesViewController() override;

    // The dialog over `window`, holding a new screen; deleted when closed.
    static LostNotesViewController *present(QWidget *window);

    // The groups {"topicid", "bookmd5", "count"}, by the notebooks' last visit, newest first.
    static QList<QVariantMap> lostGroups(QlModelTool &tool);
    // What a row's second line names: the reading state's title, else the identity.
    static QString bookTitle(QlModelTool &tool, const QString &bookmd5);

    // Builds the list (what showing the screen does).
    void reload();
    const QList<QVariantMap> &lostDocNotebooks() const { return m_groups; }
    // The rows, one per group in the groups' order, each named by its notebook and document
    // and holding its count and rebind button.
    QList<QWidget *> rows();
    // The rebind button of a row; false when rebinding is not available.
    bool rebind(int row, QWidget *anchor);
    // Replaces the document pane's rebinding (tests).
    using Rebinder = std::function<bool(QWidget *anchor, const QString &topicid, const QString &bookmd5)>;
    static void setRebinder(Rebinder rebinder);

    void dismissModalViewController();

protected:
    void loadView() override;

private:
    QList<QVariantMap> m_groups;
    // The rows stand in a plain column, not in a list's cells, so that each row's rebind
    // button is reachable by a screen reader as by the mouse.
    QPointer<QScrollArea> m_table;
    QPointer<QWidget> m_rows;
};
