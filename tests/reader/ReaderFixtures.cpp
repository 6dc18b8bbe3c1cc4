// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReaderFixtures.h"

#include "CraftedZip.h"
#include "FitzFixtures.h"

#include <QFile>

namespace readertest {

// Object numbers follow list position, counting from 1, so the pages are 3 to 5, box is 6, box3 is
// 7 and the outline runs from 8 to 12. Inserting an entry shifts every later reference.
QString writeThreePages(const QString &dir, const QString &name)
{
    // PDF y runs upwards: 792 - (656 + 100) leaves the box 36 points below the top edge. Page 2
    // shares this stream, but its /Rotate 90 shows the box 36 points from the top and right edges.
    const QByteArray box = fixtures::stream("<< >>", "0 g 36 656 200 100 re f");
    const QByteArray box3 = fixtures::stream("<< >>", "0 g 300 300 100 80 re f");
    return fixtures::writePdf(
        dir, name,
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 6 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>", box, box3,
         "<< /Type /Outlines /First 9 0 R /Last 11 0 R /Count 4 >>",
         "<< /Title (Intro) /Parent 8 0 R /Next 10 0 R /Dest [3 0 R /Fit] /First 12 0 R "
         "/Last 12 0 R /Count 1 >>",
         "<< /Title (Turned) /Parent 8 0 R /Prev 9 0 R /Next 11 0 R /Dest [4 0 R /Fit] >>",
         "<< /Title (End) /Parent 8 0 R /Prev 10 0 R /Dest [5 0 R /Fit] >>",
         "<< /Title (Intro detail) /Parent 9 0 R /Dest [3 0 R /Fit] >>"});
}

// Page numbers in wide are 1-based; those pages become landscape, and numbers beyond count have no
// effect.
QString writeLongPages(const QString &dir, int count, const QList<int> &wide, const QString &name)
{
    QList<QByteArray> objects;
    QByteArray kids;
    // Objects 1 to 3 are the catalog, page tree and shared content, so page p is object 3 + p;
    // page 1 is "4 0 R".
    for (int p = 1; p <= count; ++p)
        kids += QByteArray::number(3 + p) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>"
            << fixtures::stream("<< >>", "0 g 36 36 200 100 re f");
    for (int p = 1; p <= count; ++p)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox "
                       + QByteArray(wide.contains(p) ? "[0 0 792 612]" : "[0 0 612 792]")
                       + " /Contents 3 0 R >>";
    return fixtures::writePdf(dir, name, objects);
}

// Returns an empty string if the qpdf run fails. Any revision other than 4 takes the 256-bit
// branch.
QString writeEncrypted(const QString &plain, const QString &dir, int revision,
                       const QString &password)
{
    const QString out = dir + QStringLiteral("/locked-r%1.pdf").arg(revision);
    QStringList args{QStringLiteral("--encrypt"), password, QStringLiteral("owner-secret")};
    if (revision == 4)
        args << QStringLiteral("128") << QStringLiteral("--use-aes=y");
    else
        args << QStringLiteral("256");
    // The bare "--" ends the encryption options; the input and output paths must follow it.
    args << QStringLiteral("--") << plain << out;
    return fixtures::run(QStringLiteral("qpdf"), args) ? out : QString();
}

// The output name is fixed, so a second call in the same dir overwrites the first result.
QString writeTruncated(const QString &source, const QString &dir, int bytes)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QString out = dir + QStringLiteral("/truncated.pdf");
    QFile f(out);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(in.read(bytes));
    return out;
}

bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    std::vector<ZipEntry> crafted;
    for (const auto &[name, data] : entries)
        crafted.push_back({name.toUtf8(), data});
    return ::writeZip(path, crafted);
}

StoreScope::StoreScope()
{
    auto fake = std::make_unique<FakeStore>();
    // Take the raw pointer before the move, which leaves fake null.
    store = fake.get();
    ReaderStore::setShared(std::move(fake));
}

StoreScope::~StoreScope()
{
    // Passes null instead of reinstating an earlier store, so nested scopes do not restore the
    // outer one.
    ReaderStore::setShared(nullptr);
}

} // namespace readertest
