// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SharingFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QFile>

void SharingFixture::SetUp()
{
    NotebookFixture::SetUp();
    ASSERT_TRUE(m_folders.isValid());
    // Must stay the folder that libraryOf() derives from the root "A", or the session would serve
    // a different one.
    m_documents = m_folders.filePath(QStringLiteral("A/Documents"));
    ASSERT_TRUE(QDir().mkpath(m_documents));
    const QString pdf = QDir(m_documents).filePath(m_pdfName);
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/babel.pdf"), pdf));
    // The identity is computed from the copied file, then ties the book record and notebook A's
    // list to it.
    m_pdfIdentity = QlDocIdentity::BookMd5FromPath(pdf);
    store::Context *ctx = mainContext();
    auto *book = dynamic_cast<QlBook *>(ctx->insertNewObject(QStringLiteral("Book")));
    book->setIdentity(m_pdfIdentity);
    book->setFile(m_pdfName);
    book->setPath(QString());
    tool()->getTopicFromId(dbtest::topicA)->setBooklist(m_pdfIdentity);
    ASSERT_TRUE(ctx->save().ok());

    m_session = std::make_unique<SharingSession>();
    m_session->setLibrary(libraryOf(tool().get(), m_folders.filePath(QStringLiteral("A"))));
    // With no fixed ports, tests ask port() for the one in use.
    m_session->setPorts(0, 0);
    m_session->setGraceMs(0);
    ASSERT_TRUE(m_session->turnOn(QHostAddress(QHostAddress::LocalHost))) << m_session->lastError().toStdString();
}

void SharingFixture::TearDown()
{
    // The session goes first, as its library holds a plain pointer to the base fixture's tool.
    m_session.reset();
    NotebookFixture::TearDown();
}

// The lambda does not own `tool`, which must outlive any session using the library. The user name
// carries markup so that page tests can check its escaping. Uploads are capped at 4 MiB, or
// 4194304 bytes.
SharingLibrary SharingFixture::libraryOf(QlModelTool *tool, const QString &root)
{
    SharingLibrary lib;
    lib.tool = [tool] { return tool; };
    lib.documentsFolder = root + QStringLiteral("/Documents");
    lib.exportFolder = root + QStringLiteral("/exports");
    lib.coverFolder = root + QStringLiteral("/covers");
    lib.userName = [] { return QStringLiteral("<b>Ann</b>"); };
    lib.maxUpload = 4 * 1024 * 1024;
    return lib;
}
