// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A library home's host without a window around it: no study board, no tag, and every request
// (open, tags, add, scan, wait) ignored. For tests, screenshots and benchmarks of the home alone.

#include <library/QlShelfHost.h>

class IdleShelfHost final : public QlShelfHost
{
public:
    QlStudyBoard *shelfStudyBoard() const override { return nullptr; }
    QString shelfCurrentTag() const override { return {}; }
    void shelfSetCurrentTag(const QString &) override {}
    void shelfOpen(const QVariantMap &) override {}
    void shelfShowTags(QWidget *) override {}
    void shelfAddBook(QWidget *) override {}
    void shelfScan() override {}
    void shelfWait(const QString &) override {}
    void shelfStopWait() override {}
};
