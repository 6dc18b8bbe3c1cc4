// SPDX-License-Identifier: AGPL-3.0-or-later
// Makes the sample content installed with the program's shared data: the sample document (a
// small PDF written byte for byte, so its identity never changes between builds) and the
// sample notebooks as notebook files, from the description in samples.json.
//
//   corvanelle_make_samples <samples.json> <output folder>
//
// Exits non-zero, saying why, when the description is unreadable, a notebook cannot be
// written, or the document's identity is not the one the program looks for.

#include <app/SampleContent.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Lays out the description's lines once and uses that layout twice: to draw the PDF and to work
// out where the notes' excerpts lie on it, so the two agree as long as both read the same pages.
// The order in main matters: the PDF is written first, its identity is read back from the file and
// checked, and only then are the notebooks built, because they carry that identity. Notebooks pass
// through a store in a temporary folder and are exported from there. Lengths are PDF points, with
// y counted upward from the bottom of the page.
constexpr double kPageWidth = 612, kPageHeight = 792, kMargin = 72, kBodySize = 12;

struct Line
{
    QString text;
    double size = kBodySize;
    bool bold = false;
    double baseline = 0; // in page units from the bottom
};

// Returns the exit code, so main can report and leave in one statement.
int fail(const QString &why)
{
    std::fprintf(stderr, "corvanelle_make_samples: %s\n", qPrintable(why));
    return 1;
}

// Widths of Helvetica's glyphs in thousandths of an em, close enough to place a highlight
// over a line of text.
double glyphWidth(QChar c, bool bold)
{
    if (c == QLatin1Char(' '))
        return 278;
    if (c == QLatin1Char('i') || c == QLatin1Char('l') || c == QLatin1Char('j') || c == QLatin1Char('.')
        || c == QLatin1Char(',') || c == QLatin1Char('\'') || c == QLatin1Char(':'))
        return bold ? 278 : 222;
    if (c == QLatin1Char('f') || c == QLatin1Char('t') || c == QLatin1Char('r'))
        return bold ? 389 : 333;
    if (c == QLatin1Char('m') || c == QLatin1Char('w'))
        return bold ? 889 : 833;
    // Has to come before the test for capitals, which would give these two the narrower common
    // width.
    if (c == QLatin1Char('M') || c == QLatin1Char('W'))
        return 944;
    if (c.isUpper())
        return bold ? 722 : 667;
    // Also serves digits and the punctuation not listed above.
    return bold ? 611 : 556;
}

// "Will" in the regular face at size 12 is 944 + 3 * 222 = 1610 thousandths, so 1610 * 12 / 1000 =
// 19.32 points.
double textWidth(const Line &line)
{
    double w = 0;
    for (QChar c : line.text)
        w += glyphWidth(c, line.bold);
    return w * line.size / 1000.0;
}

// Each line moves down by one and a half times its own size before its baseline is set: from 792 -
// 72 = 720, two lines of size 12 stand at 702 and 684. A line with empty text still takes its
// height and its place in the list, so it works as a spacer and counts in the excerpts' line
// numbers. Nothing wraps or flows to a next page; the description has to break its own lines and
// pages.
QList<QList<Line>> layoutPages(const QJsonArray &pages)
{
    QList<QList<Line>> out;
    for (const QJsonValue &page : pages) {
        QList<Line> lines;
        double y = kPageHeight - kMargin;
        for (const QJsonValue &v : page.toArray()) {
            const QJsonObject o = v.toObject();
            Line line;
            line.text = o.value(QStringLiteral("text")).toString();
            // The default applies when the size is missing or is not a number.
            line.size = o.value(QStringLiteral("size")).toDouble(kBodySize);
            line.bold = o.value(QStringLiteral("bold")).toBool();
            y -= line.size * 1.5;
            line.baseline = y;
            lines << line;
        }
        out << lines;
    }
    return out;
}

QByteArray pdfString(const QString &text)
{
    QByteArray s = text.toLatin1();
    // The backslash goes first; done later, it would double the backslashes just put before the
    // parentheses. "a(b)" comes out as "(a\(b\))". Text has to stay within Latin-1, whose
    // printable characters have the same codes in the WinAnsiEncoding the fonts declare.
    s.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    return '(' + s + ')';
}

// A PDF with the pages' lines in the two standard Helvetica faces; nothing in it depends
// on the time or the machine.
QByteArray writePdf(const QList<QList<Line>> &pages, const QString &title)
{
    // The entry at index i becomes object i + 1, and the references below are written as fixed
    // numbers, so adding or reordering an object means renumbering them.
    QList<QByteArray> objects;
    const int pageCount = int(pages.size());
    // 1 catalog, 2 pages, 3 regular font, 4 bold font, 5 info, then page and contents pairs.
    QByteArray kids;
    // Pages take the even numbers from 6 and their contents the odd ones from 7: two pages give "6
    // 0 R 8 0 R".
    for (int p = 0; p < pageCount; ++p)
        kids += QByteArray::number(6 + 2 * p) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pageCount) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";
    objects << "<< /Title " + pdfString(title) + " /Producer (Corvanelle) >>";
    for (int p = 0; p < pageCount; ++p) {
        QByteArray content;
        for (const Line &line : pages.at(p)) {
            // A spacer draws nothing; its height is already in the baselines of the lines after
            // it.
            if (line.text.isEmpty())
                continue;
            // Td moves relative to the start of the text object, so each line gets its own BT and
            // ET to make its coordinates count from the page's corner.
            content += "BT /" + QByteArray(line.bold ? "F2 " : "F1 ") + QByteArray::number(line.size) + " Tf "
                       + QByteArray::number(kMargin) + ' ' + QByteArray::number(line.baseline) + " Td "
                       + pdfString(line.text) + " Tj ET\n";
        }
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(kPageWidth) + ' '
                       + QByteArray::number(kPageHeight) + "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> "
                       "/Contents " + QByteArray::number(7 + 2 * p) + " 0 R >>";
        // Length covers the content alone, not the line break after "stream". Content is either
        // empty or ends in a line break, so "endstream" starts a line of its own.
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position at which "1 0 obj" and
        // its successors begin.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One more than the objects, for the free entry 0 that heads the table.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Every entry must be exactly 20 bytes, as readers find entries by multiplication: ten digits,
    // five digits, the letter, two spaces between them, and a space with the line break at the
    // end.
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\n";
    pdf += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A short write counts as a failure too. An existing file is emptied first, so no old bytes remain
// behind a shorter document.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// arg() formats numbers with a decimal point whatever the system's locale, so the stored text is
// the same on each machine: "73,706.2".
QString posString(QPointF p)
{
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

// One notebook of the description in the store; the document's notes point at `document`.
bool addNotebook(store::Context *context, const QJsonObject &book, const QList<QList<Line>> &pages,
                 const QString &document, QString *why)
{
    // A fixed moment in UTC instead of the current time, so that the dates do not differ from one
    // run to the next.
    const QDateTime made(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    const QJsonObject t = book.value(QStringLiteral("topic")).toObject();
    auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
    const QString topicid = t.value(QStringLiteral("topicid")).toString();
    topic->setTopicid(topicid);
    topic->setTitle(t.value(QStringLiteral("title")).toString());
    topic->setDate(made);
    // The document is the notebook's own; the notebook's further documents name none of it
    // (listed there too, the notebook came twice in the lists of the document's notebooks).
    if (t.value(QStringLiteral("document")).toBool())
        topic->setLocalbookmd5(document);
    QStringList roots;
    for (const QJsonValue &r : t.value(QStringLiteral("roots")).toArray())
        roots << r.toString();
    topic->setMindlinks(QlModelTool::arrayToMindlinks(roots));

    int order = 0;
    for (const QJsonValue &v : book.value(QStringLiteral("notes")).toArray()) {
        const QJsonObject n = v.toObject();
        auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
        note->setNoteid(n.value(QStringLiteral("noteid")).toString());
        note->setTopicid(topicid);
        // Notes are one second apart in the order of the description, the first at 09:00:01. The
        // increment happens here, so the highlight date on the next line gets the same second.
        note->setNote_date(made.addSecs(++order));
        note->setHighlight_date(made.addSecs(order));
        note->setHidden(false);
        // Optional fields are set only when the description has them; otherwise the note keeps
        // what a new object starts with.
        if (n.contains(QStringLiteral("notetitle")))
            note->setNotetitle(n.value(QStringLiteral("notetitle")).toString());
        if (n.contains(QStringLiteral("highlight_text")))
            note->setHighlight_text(n.value(QStringLiteral("highlight_text")).toString());
        QStringList children;
        for (const QJsonValue &c : n.value(QStringLiteral("children")).toArray())
            children << c.toString();
        if (!children.isEmpty())
            note->setMindlinks(QlModelTool::arrayToMindlinks(children));
        if (n.value(QStringLiteral("flashcard")).toBool())
            note->setFlashcard(true);
        const QJsonObject excerpt = n.value(QStringLiteral("excerpt")).toObject();
        if (!excerpt.isEmpty()) {
            // Pages count from 1 and lines from 0. A missing page reads as 0 and is refused below,
            // while a missing line means the first.
            const int page = excerpt.value(QStringLiteral("page")).toInt();
            const int index = excerpt.value(QStringLiteral("line")).toInt();
            // The page is tested first because the last test indexes the page list with it.
            if (page < 1 || page > pages.size() || index < 0 || index >= pages.at(page - 1).size()) {
                *why = QStringLiteral("note %1 names a line the document lacks").arg(note->noteid());
                return false;
            }
            const Line &line = pages.at(page - 1).at(index);
            // A text selection across the line, from just inside its first letter to just
            // inside its last, half way up the letters (page units, y upward); the reader
            // finds the selected text and its rectangles from these two points.
            const double y = line.baseline + line.size * 0.35;
            note->setBookmd5(document);
            note->setStartpage(page);
            note->setEndpage(page);
            note->setStartpos(posString(QPointF(kMargin + 1, y)));
            // For "Will" as the first line of a page at size 12, the points are 73,706.2 and
            // 90.32,706.2: 72 + 19.32 - 1 across, and 702 + 4.2 up.
            note->setEndpos(posString(QPointF(kMargin + textWidth(line) - 1, y)));
            // Replaces any highlight text taken from the description, so the note quotes exactly
            // what the PDF shows on that line.
            note->setHighlight_text(line.text);
            note->setHighlight_style(QStringLiteral("quills-annotation0"));
        }
        QStringList tags;
        for (const QJsonValue &h : n.value(QStringLiteral("hashtags")).toArray())
            tags << h.toString();
        if (!tags.isEmpty())
            note->setHashtags(tags);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as the first argument.
    if (args.size() != 3)
        return fail(QStringLiteral("usage: corvanelle_make_samples <samples.json> <output folder>"));
    QFile source(args.at(1));
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(args.at(1)));
    QJsonParseError error;
    // A failed parse gives an empty object, so it does no harm that the error is looked at only
    // afterwards.
    const QJsonObject root = QJsonDocument::fromJson(source.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError)
        return fail(QStringLiteral("%1: %2").arg(args.at(1), error.errorString()));

    const QDir out(args.at(2));
    const QString guide = out.filePath(QStringLiteral("CV3UserGuide"));
    // Makes missing parent folders as well, and succeeds when the folder is already there.
    if (!QDir().mkpath(guide))
        return fail(QStringLiteral("cannot make %1").arg(guide));

    const QJsonObject doc = root.value(QStringLiteral("document")).toObject();
    const QList<QList<Line>> pages = layoutPages(doc.value(QStringLiteral("pages")).toArray());
    const QByteArray pdf = writePdf(pages, doc.value(QStringLiteral("title")).toString());
    // Each file gets the same bytes, and the identity of the last one written is kept. With no
    // files listed it stays empty and the comparison below ends the run.
    QString identity;
    for (const QJsonValue &name : doc.value(QStringLiteral("files")).toArray()) {
        const QString path = QDir(guide).filePath(name.toString());
        if (!writeFile(path, pdf))
            return fail(QStringLiteral("cannot write %1").arg(path));
        identity = QlDocIdentity::BookMd5FromPath(path);
    }
    // Stops before any notebook is made, since topics and notes store this identity as their link
    // to the document.
    if (identity != QLatin1String(samplecontent::kSampleDocumentId))
        return fail(QStringLiteral("the sample document's identity is %1; samplecontent::kSampleDocumentId "
                                   "must say the same")
                        .arg(identity));

    // Deletes its folder when destroyed. It is declared before the store and the tool, so on
    // leaving main it goes after them.
    QTemporaryDir work;
    if (!work.isValid())
        return fail(QStringLiteral("no temporary folder"));
    QlModelTool::registerWithModel();
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(QDir(work.path()).filePath(QStringLiteral("samples.sqlite")), QlDataModel::managedObjectModel());
    if (!opened)
        return fail(opened.error().message);
    // The store is put in place before the tool and its context are fetched, so the notebooks go
    // into the temporary file.
    QlModelTool::setMainStore(opened.value());
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool->managedObjectContext();
    for (const QJsonValue &v : root.value(QStringLiteral("notebooks")).toArray()) {
        const QJsonObject book = v.toObject();
        QString why;
        if (!addNotebook(context, book, pages, identity, &why))
            return fail(why);
        // Saved before the export, which is given only the topic's id and a path, not the objects
        // just made. All notebooks share one store, and each is picked out by its id.
        if (Result<void> saved = context->save(); !saved)
            return fail(saved.error().message);
        const QString topicid = book.value(QStringLiteral("topic")).toObject().value(QStringLiteral("topicid")).toString();
        // One notebook can be written under several names; with none listed it is stored but not
        // exported.
        for (const QJsonValue &name : book.value(QStringLiteral("files")).toArray()) {
            const QString path = QDir(guide).filePath(name.toString());
            if (!tool->exportNotebookStorePath(topicid, path))
                return fail(QStringLiteral("cannot write %1").arg(path));
        }
    }
    // Drops the global reference while the temporary folder still exists.
    QlModelTool::setMainStore(nullptr);
    return 0;
}
