// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "HttpServer.h"
#include "Multipart.h"

#include <QHash>
#include <QStringList>
#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <vector>

// An upload form taken as it arrives: each file part whose name is accepted goes straight into
// a temporary file inside the target folder, plain fields are kept (64 KiB in all); whoever
// handles the request gives the finished files their names. Files not taken over are removed
// with the reader.
class UploadReader final : public HttpBodyReader
{
public:
    // A finished part's file: closed, removed with this unless taken over.
    class PartFile
    {
    public:
        explicit PartFile(QString path) : m_path(std::move(path)) {}
        PartFile(const PartFile &) = delete;
        PartFile &operator=(const PartFile &) = delete;
        ~PartFile();
        QString fileName() const { return m_path; }
        // Whoever moved the file elsewhere keeps it.
        void setAutoRemove(bool remove) { m_remove = remove; }
        QString errorString() const { return QStringLiteral("the file could not be moved"); }

    private:
        QString m_path;
        bool m_remove = true;
    };
    struct Received
    {
        QString field;
        QString given;
        QString name;
        std::unique_ptr<PartFile> file;
    };
    // The name a file part is stored under, or empty to refuse it.
    using NameFor = std::function<QString(const QString &given)>;

    UploadReader(const QString &folder, const QByteArray &boundary, NameFor nameFor,
                 std::function<void(const QString &given)> onName = {});

    // A form of more parts than this is refused as a whole (413): each part costs a file in
    // the target folder, and a form past this is a flood rather than a choice of files.
    static constexpr int kMaxParts = 4096;

    ~UploadReader() override;
    // Called as the reader goes (its request answered, refused or cut off).
    void setOnGone(std::function<void()> gone) { m_onGone = std::move(gone); }

    bool take(const char *data, qint64 size) override;
    int refusalStatus() const override { return m_tooManyParts ? 413 : 400; }
    QString refusalText() const override;
    bool tooManyParts() const { return m_tooManyParts; }
    // Removes the temporary files an upload cut short by the end of the program left in
    // `folder` (only while no upload is under way); answers how many went.
    static int removeLeftovers(const QString &folder);
    bool wellFormed() const { return m_parser.isDone(); }

    std::vector<Received> received;
    QStringList refused;
    QHash<QString, QString> fields;

private:
    bool begin(const QHash<QByteArray, QByteArray> &headers);
    bool write(const char *data, qsizetype size);
    void end();

    QString m_folder;
    NameFor m_nameFor;
    std::function<void(const QString &)> m_onName;
    std::unique_ptr<Received> m_current;
    std::unique_ptr<QTemporaryFile> m_writing; // the current part's file while it is written
    QString m_field;
    QByteArray m_fieldValue;
    bool m_inField = false;
    qsizetype m_fieldBytes = 0;
    std::function<void()> m_onGone;
    int m_parts = 0;
    bool m_tooManyParts = false;
    Multipart::StreamParser m_parser;
};
