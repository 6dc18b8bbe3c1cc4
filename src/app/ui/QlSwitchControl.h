// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a round knob, filled in the theme tint when on.
// Clicking toggles it and emits toggled(); setChecked() from code emits it too, as for any
// checkable button, so callers connect to clicked() for the user's changes.
class QlSwitchControl final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit QlSwitchControl(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {50, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
