// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "QlPanes.h"

#include <QPointer>

class QLabel;
class QToolButton;

// The titled container in which a window shows its notebook-select pane while notes are
// cloned, imported or bound. One per window; the presenter sets `holderController` (not owned)
// and the title, then shows the view as a modal sheet over the holder's window. "DismissClone",
// from any window, closes every container that is showing. Main thread only.
class QlUICloneController final : public QlUIViewController
{
    Q_OBJECT
public:
    explicit QlUICloneController(QObject *parent = nullptr);
    ~QlUICloneController() override;

    QlUIViewController *holderController() const { return m_holder; }
    void setHolderController(QlUIViewController *holder) { m_holder = holder; }
    // The content; the container keeps it alive.
    QlUIViewController *selectController() const { return m_select; }
    void setSelectController(QlUIViewController *select);

    QLabel *titleLabel() const { return m_title; }
    QWidget *containerView() const { return m_container; }
    QToolButton *dismissButton() const { return m_dismiss; }

    // Shows the container as a window-modal sheet over the holder's window.
    void present();
    // Asks the holder to take the container away; nothing without a holder.
    void dismiss();
    bool isPresented() const;

private:
    void loadView();

    QPointer<QlUIViewController> m_holder;
    QPointer<QlUIViewController> m_select;
    QLabel *m_title = nullptr;
    QWidget *m_container = nullptr;
    QToolButton *m_dismiss = nullptr;
};
