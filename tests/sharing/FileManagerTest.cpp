// SPDX-License-Identifier: AGPL-3.0-or-later
// The file manager of the documents folder over real HTTP on loopback: its JSON routes, the
// pairing code, foreign origins, and every way out of the folder (climbing, encoded climbing,
// symbolic links, the notebook database folder, the folder itself).
#include "SharingFixture.h"
#include "SharingTestSupport.h"

#include <sharing/FolderWebUploader.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

using namespace sharingtest;

namespace {

// Drives the file manager with hand-built HTTP requests on loopback, so encoded and climbing paths
// reach the server exactly as written. SetUp fills the documents folder with allowed, disallowed
// and hidden files, a database folder, and links into a second directory outside it. The helpers
// compose list, download, form and multipart requests and add the session's code unless told
// otherwise. One test checks the listing, one sends a table of refused requests and compares the
// folder tree before and after, and the last follows files through upload, move, create and
// delete. The steps of that last test build on each other, so their order matters.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // An ASSERT inside a helper leaves only the helper: the failure is recorded, but the calling
    // test runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class FileManager : public SharingFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since the session and the documents folder used below come from it.
        SharingFixture::SetUp();
        ASSERT_NE(m_session->fileManager(), nullptr);
        m_port = m_session->fileManagerPort();
        writeFile(doc("Sub/x.epub"), "epub");
        writeFile(doc("notes.txt"), "text");
        writeFile(doc(".hidden.pdf"), "hidden");
        writeFile(doc("CV3NotebookDatabase/Corvanelles.sqlite"), "live database");
        ASSERT_TRUE(m_outside.isValid());
        writeFile(m_outside.filePath("secret.pdf"), "secret");
        // One link to a folder and one to a file. "linked.pdf" has an allowed extension, so a
        // refusal of it must come from its being a link and not from its name.
        ASSERT_TRUE(QFile::link(m_outside.path(), doc("out")));
        ASSERT_TRUE(QFile::link(m_outside.filePath("secret.pdf"), doc("linked.pdf")));
    }

    QString doc(const QString &relative) const { return QDir(m_documents).filePath(relative); }
    QByteArray code() const { return token(); }
    // Slashes are encoded too: "out/secret.pdf" goes out as "out%2Fsecret.pdf", and the server has
    // to decode a path before judging it.
    QByteArray q(const QString &path) const { return QUrl::toPercentEncoding(path); }

    // A null `auth` stands for the session's own code; a test passes other bytes to send a wrong
    // one.
    RawResponse getRoute(const QByteArray &route, const QString &path, const QByteArray &auth = {})
    {
        return get(m_port, route + "?path=" + q(path) + "&t=" + (auth.isNull() ? code() : auth));
    }
    // `form` must arrive already encoded. Each header line in `extra` has to end in "\r\n",
    // because the blank line that closes the headers follows it directly.
    RawResponse postForm(const QByteArray &route, const QByteArray &form, const QByteArray &extra = {},
                         const QByteArray &auth = {})
    {
        return rawRequest(m_port, "POST " + route + "?t=" + (auth.isNull() ? code() : auth) +
                                      " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                                      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                      QByteArray::number(form.size()) + "\r\n" + extra + "\r\n" + form);
    }
    // Builds a body of two parts, the target folder in "path" and then the file. `field` renames
    // the file part, which lets a test send an upload without "files[]".
    RawResponse upload(const QString &folder, const QByteArray &fileName, const QByteArray &content,
                       const QByteArray &extra = {}, const QByteArray &field = "files[]")
    {
        // Built in full before the request, since Content-Length has to be the exact size of the
        // body, boundaries included.
        const QByteArray body = "--B\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\n" + folder.toUtf8() +
                                "\r\n--B\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
                                fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content +
                                "\r\n--B--\r\n";
        return rawRequest(m_port, "POST /upload?t=" + code() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      QByteArray::number(m_port) +
                                      "\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                                      QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body);
    }
    // Lists names, not contents. Hidden and system entries are included so that a stray file
    // cannot go unnoticed, links are listed but not entered, and sorting makes two calls
    // comparable because the iterator promises no order.
    QStringList tree() const
    {
        QStringList all;
        QDirIterator it(m_documents, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << QDir(m_documents).relativeFilePath(it.next());
        all.sort();
        return all;
    }

    // A directory of its own outside the documents folder, so that following a link would really
    // leave the folder.
    QTemporaryDir m_outside;
    quint16 m_port = 0;
};

TEST_F(FileManager, ListsOnlyWhatItMayShow)
{
    const RawResponse r = getRoute("/list", QStringLiteral("/"));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    QStringList shown;
    for (const QJsonValue &v : QJsonDocument::fromJson(r.body).array()) {
        const QJsonObject o = v.toObject();
        // Adds the size only when the answer has one: the six bytes of "hidden" give "/.hidden.pdf
        // 6", while a folder gives its bare path.
        shown << o.value("path").toString() + (o.contains("size") ? QStringLiteral(" %1").arg(o.value("size").toInt()) : QString());
    }
    // Hidden names are shown (the page allows them); folders end in "/" and have no size; the
    // text file, the links and the database folder are left out.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("/.hidden.pdf 6"), QStringLiteral("/babel.pdf %1").arg(QFileInfo(doc(m_pdfName)).size()),
                                  QStringLiteral("/Sub/")}));
    // Asked for as "Sub", without slashes, yet the answer's paths still start at the documents
    // folder: "/Sub/x.epub".
    const RawResponse sub = getRoute("/list", QStringLiteral("Sub"));
    EXPECT_EQ(QJsonDocument::fromJson(sub.body).array().at(0).toObject().value("path").toString(), QStringLiteral("/Sub/x.epub"));
    EXPECT_TRUE(get(m_port, "/?t=" + code()).body.contains("Files and folders"));
}

TEST_F(FileManager, RefusalsChangeNothing)
{
    // Taken before any request is sent; the table below only stores requests and does not run
    // them.
    const QStringList before = tree();
    struct Case
    {
        const char *name;
        // Held as a function so that the request goes out when the loop reaches its row.
        std::function<RawResponse()> request;
        int status;
    };
    // Paths that climb out, pass through a link or touch the database folder answer 404, as if
    // nothing were there; a bad code, a foreign origin or a disallowed extension answers 403.
    // "Sub%2F..%2F..%2F" goes down one level and up two, ending above the folder, while
    // "Sub%2F..%2F" ends on the folder itself, which may not be deleted. The lower-case
    // "cv3notebookdatabase" must be refused like the real spelling. The oversize upload declares
    // 99999999 bytes and sends none, so its 413 has to come from the header alone.
    const QList<Case> cases = {
        {"no code", [&] { return get(m_port, "/list?path=/"); }, 403},
        {"a wrong code", [&] { return getRoute("/list", QStringLiteral("/"), QByteArray(32, 'e')); }, 403},
        {"a wrong code deleting", [&] { return postForm("/delete", "path=babel.pdf", {}, QByteArray(32, 'e')); }, 403},
        {"a wrong code uploading", [&] { return rawRequest(m_port, "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 4\r\n\r\n--B-"); }, 403},
        {"listing a file", [&] { return getRoute("/list", m_pdfName); }, 400},
        {"listing above the folder", [&] { return getRoute("/list", QStringLiteral("../")); }, 404},
        {"encoded climbing", [&] { return get(m_port, "/list?path=Sub%2F..%2F..%2F&t=" + code()); }, 404},
        {"listing through a link", [&] { return getRoute("/list", QStringLiteral("out")); }, 404},
        {"listing the database folder", [&] { return getRoute("/list", QStringLiteral("CV3NotebookDatabase")); }, 404},
        {"downloading a folder", [&] { return getRoute("/download", QStringLiteral("Sub")); }, 400},
        {"downloading a text file", [&] { return getRoute("/download", QStringLiteral("notes.txt")); }, 403},
        {"downloading through a link", [&] { return getRoute("/download", QStringLiteral("out/secret.pdf")); }, 404},
        {"downloading a linked file", [&] { return getRoute("/download", QStringLiteral("linked.pdf")); }, 404},
        {"downloading the database", [&] { return getRoute("/download", QStringLiteral("CV3NotebookDatabase/Corvanelles.sqlite")); }, 404},
        {"uploading a text file", [&] { return upload(QStringLiteral("/"), "a.txt", "x"); }, 403},
        {"uploading without files[]", [&] { return upload(QStringLiteral("/"), "a.pdf", "x", {}, "other"); }, 403},
        {"uploading above the folder", [&] { return upload(QStringLiteral("../"), "a.pdf", "x"); }, 404},
        {"uploading into the database folder", [&] { return upload(QStringLiteral("CV3NotebookDatabase"), "a.pdf", "x"); }, 404},
        {"uploading through a link", [&] { return upload(QStringLiteral("out"), "a.pdf", "x"); }, 404},
        {"uploading from a foreign page", [&] { return upload(QStringLiteral("/"), "a.pdf", "x", "Origin: http://evil.example\r\n"); }, 403},
        {"a chunked upload", [&] { return rawRequest(m_port, "POST /upload?t=" + code() + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"); }, 501},
        {"an oversize upload", [&] { return rawRequest(m_port, "POST /upload?t=" + code() + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 99999999\r\n\r\n"); }, 413},
        {"moving to a text name", [&] { return postForm("/move", "oldPath=babel.pdf&newPath=babel.txt"); }, 403},
        {"moving out of the folder", [&] { return postForm("/move", "oldPath=babel.pdf&newPath=..%2Fbabel.pdf"); }, 404},
        {"moving into a link", [&] { return postForm("/move", "oldPath=babel.pdf&newPath=out%2Fbabel.pdf"); }, 404},
        {"moving the folder itself", [&] { return postForm("/move", "oldPath=%2F&newPath=Other"); }, 404},
        {"moving the database folder", [&] { return postForm("/move", "oldPath=CV3NotebookDatabase&newPath=Db"); }, 404},
        {"moving a folder into itself", [&] { return postForm("/move", "oldPath=Sub&newPath=Sub%2FInner"); }, 403},
        {"moving from a foreign page", [&] { return postForm("/move", "oldPath=babel.pdf&newPath=b.pdf", "Origin: http://evil.example\r\n"); }, 403},
        {"deleting the folder itself", [&] { return postForm("/delete", "path=%2F"); }, 404},
        {"deleting by climbing", [&] { return postForm("/delete", "path=Sub%2F..%2F"); }, 404},
        {"deleting the database folder", [&] { return postForm("/delete", "path=cv3notebookdatabase"); }, 404},
        {"deleting a text file", [&] { return postForm("/delete", "path=notes.txt"); }, 403},
        {"deleting a link", [&] { return postForm("/delete", "path=out"); }, 404},
        {"creating below a missing folder", [&] { return postForm("/create", "path=missing%2Fchild"); }, 500},
        {"creating above the folder", [&] { return postForm("/create", "path=..%2Fnew"); }, 404},
        {"a get on a post route", [&] { return get(m_port, "/delete?path=babel.pdf&t=" + code()); }, 405},
        {"an unknown route", [&] { return get(m_port, "/etc/passwd?t=" + code()); }, 404},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which request
    // failed.
    for (const Case &c : cases)
        EXPECT_EQ(c.request().status, c.status) << c.name;
    // A status alone does not prove a refusal: this catches a request that was answered with an
    // error but still created, moved or removed something.
    EXPECT_EQ(tree(), before);
    // Checked separately because tree() does not look through the links.
    EXPECT_TRUE(QFileInfo::exists(m_outside.filePath("secret.pdf")));
}

TEST_F(FileManager, UploadsMovesDeletesAndCreatesInsideTheFolder)
{
    // Uploads under a taken name get " (1)", " (2)"; the answer's type follows Accept.
    RawResponse r = upload(QStringLiteral("Sub"), "x.epub", "one", "Accept: application/json\r\n");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    EXPECT_EQ(r.body, "{}");
    // Sent without an Accept header, so the answer is plain text this time; "Sub/" with its slash
    // means the same folder as "Sub".
    r = upload(QStringLiteral("Sub/"), "x.epub", "two");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), "text/plain; charset=utf-8");
    // Third file of that name: the original keeps "x.epub", the upload "one" became "x (1).epub",
    // and "two" must be here.
    QFile second(doc("Sub/x (2).epub"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), "two");
    EXPECT_TRUE(QFileInfo::exists(doc("Sub/x (1).epub")));
    // A name with a folder part keeps its last part only.
    ASSERT_EQ(upload(QStringLiteral("/"), "../../evil.pdf", "e").status, 200);
    // "../../evil.pdf" was cut down to "evil.pdf" and stored in the folder the request named. A
    // later step moves this file, so it has to exist by then.
    EXPECT_TRUE(QFileInfo::exists(doc("evil.pdf")));

    // Download answers the file as an attachment.
    r = getRoute("/download", m_pdfName);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.headers.value("content-disposition").startsWith("attachment"));
    QFile pdf(doc(m_pdfName));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Compared byte for byte with the file on disk, so a shortened or converted answer would show.
    EXPECT_EQ(r.body, pdf.readAll());

    // A folder may take any name; a file another allowed extension.
    EXPECT_EQ(postForm("/move", "oldPath=Sub&newPath=Renamed+folder").status, 200);
    // The "+" in the form stands for a space, so "Renamed+folder" becomes "Renamed folder".
    EXPECT_TRUE(QFileInfo(doc("Renamed folder")).isDir());
    // Changes folder and extension in one move, into the folder renamed just before; pdf to epub
    // passes because both are allowed.
    EXPECT_EQ(postForm("/move", "oldPath=evil.pdf&newPath=Renamed+folder%2Fkept.epub").status, 200);
    EXPECT_TRUE(QFileInfo::exists(doc("Renamed folder/kept.epub")));

    // Creating a taken name makes the " (1)" folder; deleting a folder takes its contents.
    EXPECT_EQ(postForm("/create", "path=Renamed%20folder").status, 200);
    // "Renamed folder" is still there from the move, so the new folder gets the number instead of
    // replacing it or failing.
    EXPECT_TRUE(QFileInfo(doc("Renamed folder (1)")).isDir());
    EXPECT_EQ(postForm("/delete", "path=Renamed%20folder").status, 200);
    // The x.epub files and kept.epub were still inside, so the deletion has to work on a folder
    // that is not empty.
    EXPECT_FALSE(QFileInfo::exists(doc("Renamed folder")));
    // None of the changes above may have reached the database folder or, on the next line, the
    // file outside.
    EXPECT_TRUE(QFileInfo::exists(doc("CV3NotebookDatabase/Corvanelles.sqlite")));
    EXPECT_TRUE(QFileInfo::exists(m_outside.filePath("secret.pdf")));

    // The number goes before the extension. notes.txt exists since SetUp, which is why a new name
    // is needed at all.
    EXPECT_EQ(FolderWebUploader::uniquePathForPath(doc("notes.txt")), doc("notes (1).txt"));
    // Created first so that the name is taken when the next line asks for a free one.
    writeFile(doc("README"), "r");
    // With no extension to keep at the end, the number is simply appended.
    EXPECT_EQ(FolderWebUploader::uniquePathForPath(doc("README")), doc("README (1)"));
}
