// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QList>

#include <functional>
#include <memory>

class QTabWidget;
class QlPreferenceHost;
class QlPreferencePane;

// The preferences window: the General, Research and Cloud panes in that order, switched by
// the tabs at the top, each refreshed from the stored settings whenever it comes into view.
// It owns its host and panes. Main thread only.
class QlPreferencesWindow final : public QDialog
{
    Q_OBJECT
public:
    // host nullptr: the application delegate's host.
    explicit QlPreferencesWindow(QWidget *parent = nullptr);
    explicit QlPreferencesWindow(std::unique_ptr<QlPreferenceHost> host,
                                 QWidget *parent = nullptr);
    ~QlPreferencesWindow() override;

    QTabWidget *tabs() const { return m_tabs; }
    QList<QlPreferencePane *> panes() const { return m_panes; }
    // Shows the pane at the index (0 General, 1 Research, 2 Cloud, then the added panes).
    void selectPane(int index);

    // Panes of libraries above the shell, added after the shell's own in the order registered
    // (at start-up, main thread).
    using PaneMaker = std::function<QlPreferencePane *(QlPreferenceHost *host, QObject *parent)>;
    static void addPaneMaker(PaneMaker maker);

private:
    std::unique_ptr<QlPreferenceHost> m_host;
    QTabWidget *m_tabs;
    QList<QlPreferencePane *> m_panes;
};
