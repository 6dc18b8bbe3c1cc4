// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pictures a paste would insert, and the unit of work of the reader's text-recognition
// queue.

#include <QImage>
#include <QList>
#include <QRunnable>

#include <functional>

class QMimeData;

namespace ReaderPasteboard {

// The images of clipboard data, upright, in order. A file named on the clipboard is read
// only when it is a regular file of bounded size; a small text file counts as a found entry
// that is no picture, and keeps the clipboard's own picture from being used.
QList<QImage> imagesFromPasteboard(const QMimeData *data);
// The same for the application's clipboard.
QList<QImage> imagesFromClipboard();

} // namespace ReaderPasteboard

// One piece of recognition work: runs its block once, on the queue's worker; the block hands
// interface work to the main thread itself.
class OCROperation : public QRunnable
{
public:
    explicit OCROperation(std::function<void()> block = {}) : m_block(std::move(block)) {}
    ~OCROperation() override { m_block = nullptr; }
    const std::function<void()> &block() const { return m_block; }
    void setBlock(std::function<void()> block) { m_block = std::move(block); }
    void run() override
    {
        if (m_block)
            m_block();
    }

private:
    std::function<void()> m_block;
};
