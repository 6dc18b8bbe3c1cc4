// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>

// Rebuilds the media lists of notes that carry paint or audio comments, then posts
// "UpdateHashtags" on the main thread with the operation as object. run() belongs on a worker
// thread (the shell queues it on the document pane's operation queue); it works in that
// thread's context of the process-wide tool and hands every save of it to the main thread,
// where it is merged into the main context. Keep the object alive until the post has been
// delivered: a post whose operation died on the way is dropped.
class CommentTagOperation final : public QObject
{
    Q_OBJECT
public:
    explicit CommentTagOperation(QObject *parent = nullptr);
    // The number of notes whose media list was rebuilt.
    int run();
};
