// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QWidget>

// A plain overlay with no drawing of its own: its users size it, add it and make it
// translucent over the view behind it.
class QlUIGradientView final : public QWidget
{
    Q_OBJECT
public:
    explicit QlUIGradientView(QWidget *parent = nullptr)
        : QWidget(parent)
    {}
};
