// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class QWidget;

// An EPUB search over an unpacked EPUB folder; it starts on the main thread.
class EpubSearchRun
{
public:
    virtual ~EpubSearchRun() = default;
    virtual void start(QWidget *window) = 0;
    virtual void stopRefresh() = 0;
};
