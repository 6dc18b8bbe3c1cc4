// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportFixture.h"

#include "../support/MediaPictures.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>



namespace exporttest {

// Gives export tests a store of their own, helpers to fill it, a way to run an export and means to
// inspect the files written. SetUp opens the store in a temporary folder and makes it the global
// tool's main store, through which the helpers then reach it. Tests add notes and pictures, which
// are saved at once, and pass an operation to runExport. As the main store is global, TearDown has
// to unset it.
QString nid(int n)
{
    // Twelve decimal digits padded with zeros: 12 gives 000000000012, so ids sort in the order of
    // n.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

QString docA()
{
    return QString(32, QLatin1Char('a'));
}

QString docB()
{
    return QString(32, QLatin1Char('b'));
}

void ExportFixture::SetUp()
{
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(m_dir.isValid());
    QlModelTool::registerWithModel();
    Result<std::shared_ptr<store::Store>> opened = store::Store::open(
        m_dir.filePath(QStringLiteral("Corvanelles.sqlite")), QlDataModel::managedObjectModel(),
        {store::JournalMode::Wal});
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    m_store = opened.value();
    QlModelTool::setMainStore(m_store);
    // context() goes through the global tool, not m_store, so the main store is set first.
    store::Context *ctx = context();
    ASSERT_NE(ctx, nullptr);
    auto makeTopic = [&](const QString &id, const QString &title) {
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(id);
        t->setTitle(title);
        // A fixed date keeps exported output the same from run to run.
        t->setDate(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        t->setLocalbookmd5(docA());
        return t;
    };
    // XML and HTML need these characters escaped, so a title written raw would show.
    makeTopic(kTopic, QStringLiteral("Exported &<>"));
    makeTopic(kOtherTopic, QStringLiteral("Other"));
    auto book = [&](const QString &identity, const QString &title) {
        auto *b = dynamic_cast<QlBook *>(ctx->insertNewObject(QStringLiteral("Book")));
        b->setIdentity(identity);
        b->setFile(title + QStringLiteral(".pdf"));
        b->setPath(QString());
    };
    book(docA(), QStringLiteral("Alpha"));
    book(docB(), QStringLiteral("Beta"));
    save();
}

void ExportFixture::TearDown()
{
    QlModelTool::setMainStore(nullptr);
    m_store.reset();
}

store::Context *ExportFixture::context()
{
    return tool()->managedObjectContext();
}

std::shared_ptr<QlModelTool> ExportFixture::tool()
{
    return QlModelTool::globalInstance();
}

QlTopic *ExportFixture::topic()
{
    return tool()->getTopicFromId(kTopic);
}

// The caller's dates are kept, but noteid and topicid are overwritten. Missing dates are the base
// plus n seconds, so notes follow each other in the order of n.
QlBookNote *ExportFixture::addNote(int n, QVariantMap values, const QString &topicid)
{
    values.insert(QStringLiteral("noteid"), nid(n));
    values.insert(QStringLiteral("topicid"), topicid);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    if (!values.contains(QStringLiteral("note_date")))
        values.insert(QStringLiteral("note_date"), base.addSecs(n));
    if (!values.contains(QStringLiteral("highlight_date")))
        values.insert(QStringLiteral("highlight_date"), base.addSecs(n));
    auto *note = dynamic_cast<QlBookNote *>(context()->insertNewObject(QStringLiteral("BookNote")));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        note->setPrimitiveValue(it.key(), it.value());
    save();
    return note;
}

void ExportFixture::save()
{
    ASSERT_TRUE(context()->save().ok());
}

ExportOperation::Outcome ExportFixture::runExport(const std::shared_ptr<ExportOperation> &operation)
{
    bool done = false;
    operation->setPrompts(prompts);
    operation->setFinished([&done](const ExportOperation::Outcome &) { done = true; });
    operation->started();
    SerialQueue queue;
    queue.async([operation] { operation->run(); });
    QElapsedTimer timer;
    timer.start();
    // The operation runs on the queue while this thread keeps handling events; merely waiting
    // would hold up whatever is posted here.
    while (!done && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The callback holds a reference to the local done, so the queue is drained and pending events
    // are handled before returning.
    queue.waitForDone();
    QCoreApplication::processEvents();
    return operation->outcome();
}

QString ExportFixture::addPicture(int w, int h, QColor color)
{
    const QString hash = testpictures::storeMedia(*tool(), testpictures::filled({w, h}, color));
    save();
    return hash;
}

QStringList filesBelow(const QString &folder)
{
    QStringList out;
    // Hidden files are listed, folders are not. The iterator's order is unspecified, hence the
    // sort below.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext())
        out << root.relativeFilePath(it.next());
    out.sort();
    return out;
}

QString runPython(const QString &script, const QStringList &args, int *exitCode)
{
    // The distribution's interpreter, where the readers (python3-docx) are installed.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // After -c the arguments reach the script as sys.argv from index 1. Error output is merged, so
    // a traceback shows in the returned text.
    p.start(python, QStringList{QStringLiteral("-c"), script} + args);
    p.waitForFinished(120000);
    // -2 means a crash and -1 above no interpreter, so neither looks like the script's own exit
    // code.
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    return QString::fromUtf8(p.readAll());
}

} // namespace exporttest
