// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the screenshot tools share: their one argument (the folder the pictures go to), the
// application they draw in, a launched shell with its store, and the notebook and notes the
// pictures show.

#include "ShellFixture.h"

#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <memory>

// Runs `body(folder)` in an application drawn offscreen (on the display when `onDisplay` and
// there is one), the folder named by the tool's one argument and made if missing. 2 without it.
template<class Body>
int runScreenshotTool(int argc, char **argv, const char *tool, Body body, bool onDisplay = false)
{
    if (!onDisplay || !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", tool);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    return body(folder);
}

// A launched shell (no window) and its store, with the notebooks and notes a picture shows.
struct ShotStore
{
    ShotStore()
        : launched(shell.launch(false))
        , tool(QlModelTool::globalInstance())
        , ctx(tool->managedObjectContext())
    {
        if (!launched)
            std::fprintf(stderr, "the shell did not launch\n");
    }

#ifdef CORVANELLE_CORPUS_DIR
    // The corpus PDF `name` put in the library, with a notebook on it (not saved yet); null when
    // the file could not be put there.
    QlTopic *corpusPdf(const QString &name, const QString &md5, const QString &topicid,
                       const QString &title)
    {
        const QString dir = QlModelTool::allPathNameForPathFile(QString());
        QDir().mkpath(dir);
        const QString target = dir + QLatin1Char('/') + name;
        QFile::remove(target);
        if (!QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/") + name, target))
            return nullptr;
        auto *book = dynamic_cast<QlBook *>(ctx->insertNewObject(QlBook::entityName()));
        book->setMd5(md5);
        book->setFile(name);
        book->setCurrenttopicid(topicid);
        QlTopic *t = topic(topicid, title);
        t->setLocalbookmd5(md5);
        return t;
    }
#endif

    QlTopic *topic(const QString &id, const QString &title)
    {
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(id);
        t->setTitle(title);
        return t;
    }

    // A note of notebook "T" with text comments.
    QlBookNote *note(const QString &id, const QString &title, const QString &excerpt,
                     const QStringList &comments = {})
    {
        auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        n->setNoteid(id);
        n->setTopicid(QStringLiteral("T"));
        n->setValueForKey(QStringLiteral("notetitle"), title);
        n->setValueForKey(QStringLiteral("highlight_text"), excerpt);
        n->setValueForKey(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc());
        QVariantList list;
        for (const QString &c : comments)
            list << QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                {QStringLiteral("text"), c}};
        n->setNotesAndUpdateMediaList(list);
        return n;
    }

    // A note of notebook "T" with the given values, made and excerpted now.
    QlBookNote *note(const QString &id, QVariantMap values)
    {
        auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        values.insert(QStringLiteral("noteid"), id);
        values.insert(QStringLiteral("topicid"), QStringLiteral("T"));
        values.insert(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc());
        values.insert(QStringLiteral("highlight_date"), QDateTime::currentDateTimeUtc());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            n->setValueForKey(it.key(), it.value());
        return n;
    }

    // A picture kept as note media (PNG); its hash.
    QString media(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QString hash = strokesDataMD5(bytes);
        tool->setMediaForHash(bytes, hash);
        return hash;
    }

    ShellFixture shell; // first: the store comes with launching
    bool launched = false;
    std::shared_ptr<QlModelTool> tool;
    store::Context *ctx = nullptr;
};
