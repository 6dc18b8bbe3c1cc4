// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../db/NotebookFixture.h"

#include <sharing/SharingSession.h>

#include <QTemporaryDir>

// The notebook fixture's store with a documents folder holding one real PDF (recorded as a
// document and listed by notebook A), and a sharing session over them turned on for loopback.
class SharingFixture : public dbtest::NotebookFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    SharingLibrary libraryOf(QlModelTool *tool, const QString &root);
    QByteArray token() const { return m_session->token().toLatin1(); }
    quint16 port() const { return m_session->httpPort(); }

    QTemporaryDir m_folders;
    QString m_documents;
    QString m_pdfIdentity;
    QString m_pdfName = QStringLiteral("babel.pdf");
    std::unique_ptr<SharingSession> m_session;
};
