// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BrowserRules.h"

#include <model/QlDocIdentity.h>
#include <platform/foundation/FileNames.h>
#include <platform/web/WebBrowsing.h>

#include <QFileInfo>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>

namespace browserrules {

// Holds the browser's stateless decisions: turning typed text into an address, judging
// navigations, placing the floating panel, mapping research modes to segments and naming files.
// The functions keep nothing between calls, so the caller applies each result, such as storing the
// preference a verdict carries. The file names for downloads and printed pages join a cleaned stem
// with addressDigest, so equal titles from different addresses stay apart.
QUrl addressFromText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // A path from the root names a page on this computer.
    if (t.startsWith(QLatin1Char('/')) && !t.startsWith(QLatin1String("//")))
        return QUrl::fromLocalFile(t);
    const QUrl url(t);
    if (url.scheme().isEmpty())
        return QUrl(QStringLiteral("http://") + t);
    return url;
}

bool isDocumentName(const QString &nameOrPath)
{
    // Only the part after the last slash counts: "books/a.PDF" is a document, "a.pdf/view" is not.
    const QString last = nameOrPath.section(QLatin1Char('/'), -1);
    if (!last.contains(QLatin1Char('.')))
        return false;
    const QString ext = last.section(QLatin1Char('.'), -1).toLower();
    return ext == QLatin1String("pdf") || ext == QLatin1String("epub");
}

NavigationVerdict decideNavigation(const QUrl &url, NavigationKind kind, const TranslatorHosts &hosts,
                                   const QString &storedPref, bool clickedOnLocalPage)
{
    NavigationVerdict v;
    if (WebBrowsing::isLocalPageAddress(url)) {
        const bool asked = kind == NavigationKind::Typed || kind == NavigationKind::BackForward
                           || kind == NavigationKind::Reload
                           || (kind == NavigationKind::LinkClicked && clickedOnLocalPage);
        // Other, Redirect and FormSubmitted never open a local page, and a clicked link does so
        // only from a page that is local itself.
        v.allow = asked;
        v.showInLocationField = asked && kind == NavigationKind::LinkClicked && !isDocumentName(url.path());
        return v;
    }
    const QString host = url.host();
    // Set before the scheme check, so the flag is reported even when the navigation is then
    // refused.
    v.googleInChina = !hosts.mainChina.isEmpty() && host.compare(hosts.mainChina, Qt::CaseInsensitive) == 0;
    const QString scheme = url.scheme().toLower();
    if (url.toString() == QLatin1String("about:blank") || host.isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return v;
    v.allow = true;
    const auto is = [&](const QString &h) { return !h.isEmpty() && host.compare(h, Qt::CaseInsensitive) == 0; };
    if (kind == NavigationKind::Other) {
        if (is(hosts.second) || is(hosts.third)) {
            const QStringList parts = url.toString().split(QLatin1Char('/'));
            if (parts.size() > 4 && !parts.at(4).isEmpty()) {
                v.prefKey = QStringLiteral("quillon_translatepref_cn");
                v.prefValue = parts.at(4);
            }
        } else if (is(hosts.main) || is(hosts.mainChina)) {
            // Here the language sits in the fragment: "sl=en&tl=de" yields "de". The first "tl"
            // pair ends the search, whether or not it differs from the stored value.
            const QStringList pieces = url.fragment().split(QLatin1Char('&'));
            for (const QString &piece : pieces) {
                const QStringList kv = piece.split(QLatin1Char('='));
                if (kv.size() == 2 && kv.at(0) == QLatin1String("tl")) {
                    if (kv.at(1) != storedPref) {
                        v.prefKey = QStringLiteral("quillon_translatepref");
                        v.prefValue = kv.at(1);
                    }
                    break;
                }
            }
        }
    }
    if (kind == NavigationKind::LinkClicked && !url.isEmpty() && !isDocumentName(url.path()))
        v.showInLocationField = true;
    return v;
}

QRectF floatingFrame(const QRectF &superBounds, std::optional<double> storedLeft)
{
    const double width = 320;
    double left = storedLeft ? *storedLeft : superBounds.width() - width;
    // In a superview 1000 wide, a stored left of 900 becomes 680. The lower bound is applied last,
    // so in one narrower than 320 the left edge is 0 rather than negative.
    left = std::max(0.0, std::min(left, superBounds.width() - width));
    const double top = superBounds.top() + 70;
    return QRectF(left, top, width, std::max(0.0, superBounds.bottom() - top));
}

namespace {
// The index is the segment and the value its mode. No mode occurs twice, so the reverse search has
// one answer.
constexpr int kSegmentModes[] = {7, 1, 8, 4, 3, 2, 10};
}

int researchModeForSegment(int segment)
{
    if (segment < 0 || segment >= int(std::size(kSegmentModes)))
        return -1;
    return kSegmentModes[segment];
}

// Not a full inverse: mode 6 shares segment 3 with mode 4, and that segment maps back to 4. Modes
// 5 and 9 select nothing, while any other mode missing from the table falls back to segment 0.
int segmentForResearchMode(int mode)
{
    if (mode == 6)
        return 3; // the second question-and-answer site
    for (int i = 0; i < int(std::size(kSegmentModes)); ++i)
        if (kSegmentModes[i] == mode)
            return i;
    if (mode == 5 || mode == 9)
        return -1;
    return 0;
}

QString addressDigest(const QUrl &address)
{
    // The fully encoded form is hashed, so changing the encoding would change the names derived
    // from an address.
    return QlDocIdentity::dataMD5(address.toString(QUrl::FullyEncoded).toUtf8());
}

QString downloadFileName(const QString &suggestedName, const QUrl &address)
{
    // Decoding comes before the split, so an escaped separator counts as one: "dir%2Fa.pdf" is
    // reduced to "a.pdf".
    const QString decoded = QUrl::fromPercentEncoding(suggestedName.toUtf8());
    const QString last = decoded.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString ext = last.mid(dot + 1).toLower();
    if (ext != QLatin1String("pdf") && ext != QLatin1String("epub"))
        return {};
    // The digest goes after the cleaned stem so capping the stem never cuts it off.
    const QString stem = FileNames::safeStemWithExtension(last.left(dot), ext, QStringLiteral("Download"), 100);
    // Takes the extension and its dot off again, five characters for ".epub", to make room for the
    // digest before it.
    const QString cleanStem = stem.left(stem.size() - ext.size() - 1);
    return cleanStem + QLatin1Char('_') + addressDigest(address) + QLatin1Char('.') + ext;
}

QString printedFileName(const QString &title, const QUrl &address)
{
    QString t = title;
    t.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString stem = FileNames::safeStemWithExtension(t, QStringLiteral("pdf"), QStringLiteral("Page"), 100);
    // The 4 is the length of ".pdf", which is removed and put back after the digest.
    return stem.left(stem.size() - 4) + QLatin1Char('_') + addressDigest(address) + QStringLiteral(".pdf");
}

QString videoLinkFileName(const QString &title, const QUrl &address)
{
    // A title of nothing but spaces counts as empty and gives way to the host.
    const QString named = title.trimmed().isEmpty() ? address.host() : title;
    return FileNames::safeStemWithExtension(named, QStringLiteral("cvvlink"), QStringLiteral("Video"), 100);
}

} // namespace browserrules
