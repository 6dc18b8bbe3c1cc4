// SPDX-License-Identifier: AGPL-3.0-or-later
// App links: which action and argument a link names, and which ones need the user's consent
// when another program sends them.
#include <app/AppLink.h>

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using A = AppLink::Action;

// Parses link texts and checks the action, the argument and whether the link must ask before it is
// carried out. Two tables drive a parameterized test each, one for parsing and one for consent,
// and a row's first field becomes the name of its test. A plain case at the end goes through QUrl
// objects, which normalize part of the text before the parser gets it.
struct LinkCase
{
    const char *name;
    const char *url;
    A action;
    const char *argument;
};

class AppLinkParse : public testing::TestWithParam<LinkCase>
{
};

TEST_P(AppLinkParse, NamesActionAndArgument)
{
    const LinkCase &c = GetParam();
    const AppLink link = AppLink::parse(QString::fromUtf8(c.url));
    EXPECT_EQ(link.action, c.action);
    // An unrecognized link promises nothing about its argument, so rows expecting None leave that
    // field empty and it isn't compared.
    if (c.action != A::None) {
        EXPECT_EQ(link.argument, QString::fromUtf8(c.argument));
    }
}

// The argument is the one component after the action: "note/abc/summary/0" gives "abc". Prefix and
// action match in either case, while the argument is passed on as written, so "Zoom%20In" is not
// decoded. An action needs its slash even without an argument: "recoverlostnotebooks/" is
// recognized, "recoverlostnotebooks" is None. Row names become test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AppLinks, AppLinkParse,
    testing::Values(
        LinkCase{"note", "corvanelle3app://note/8B0F2C1E-AAAA-4BBB-8CCC-0123456789AB", A::Note,
                 "8B0F2C1E-AAAA-4BBB-8CCC-0123456789AB"},
        LinkCase{"upperCasePrefixAndAction", "CORVANELLE3APP://NOTE/abc", A::Note, "abc"},
        LinkCase{"suffixIgnored", "corvanelle3app://note/abc/summary/0", A::Note, "abc"},
        LinkCase{"notebookEmptyArgument", "corvanelle3app://notebook/", A::Notebook, ""},
        LinkCase{"commandKeepsPercentEscapes", "corvanelle3app://command/Zoom%20In", A::Command,
                 "Zoom%20In"},
        LinkCase{"recoverWithSlash", "corvanelle3app://recoverlostnotebooks/",
                 A::RecoverLostNotebooks, ""},
        LinkCase{"recoverWithoutSlash", "corvanelle3app://recoverlostnotebooks", A::None, ""},
        LinkCase{"fixNotebook", "corvanelle3app://fixnotebook_cv2/T1", A::FixNotebook, "T1"},
        LinkCase{"upgradeStroke", "corvanelle3app://upgradedb_stroke/2", A::UpgradeStroke, "2"},
        LinkCase{"upgradeMedia", "corvanelle3app://upgradedb_media/1", A::UpgradeMedia, "1"},
        LinkCase{"migrate", "corvanelle3app://migrate_database/x", A::MigrateDatabase, "x"},
        LinkCase{"unknownAction", "corvanelle3app://book/abc", A::None, ""},
        LinkCase{"prefixOnly", "corvanelle3app://", A::None, ""},
        LinkCase{"olderScheme", "corvanelleapp://note/abc", A::Note, "abc"},
        LinkCase{"olderSchemePrefixOnly", "corvanelleapp://", A::None, ""},
        LinkCase{"otherScheme", "corvanelle2app://note/abc", A::None, ""},
        LinkCase{"webAddress", "https://example.org/note/abc", A::None, ""}),
    [](const auto &info) { return std::string(info.param.name); });

struct ConsentCase
{
    const char *name;
    const char *url;
    // Supplied by the caller: the link carries a command's name but not whether that command
    // destroys anything.
    bool destructive;
    bool asks;
};

class AppLinkConsent : public testing::TestWithParam<ConsentCase>
{
};

TEST_P(AppLinkConsent, MaintenanceAndDestructiveCommandsAsk)
{
    const ConsentCase &c = GetParam();
    EXPECT_EQ(AppLink::parse(QString::fromUtf8(c.url)).needsConfirmationFromOutside(c.destructive),
              c.asks);
}

// The maintenance rows pass false and still ask, so their action alone decides. For a command the
// flag decides: DeleteNote with true asks, ZoomIn with false does not. Opening a note or a
// notebook does not ask.
INSTANTIATE_TEST_SUITE_P(
    AppLinks, AppLinkConsent,
    testing::Values(ConsentCase{"fixNotebook", "corvanelle3app://fixnotebook_cv2/T1", false, true},
                    ConsentCase{"recover", "corvanelle3app://recoverlostnotebooks/", false, true},
                    ConsentCase{"upgrade", "corvanelle3app://upgradedb_media/1", false, true},
                    ConsentCase{"migrate", "corvanelle3app://migrate_database/", false, true},
                    ConsentCase{"destructiveCommand", "corvanelle3app://command/DeleteNote", true,
                                true},
                    ConsentCase{"harmlessCommand", "corvanelle3app://command/ZoomIn", false, false},
                    ConsentCase{"openNote", "corvanelle3app://note/abc", false, false},
                    ConsentCase{"openNotebook", "corvanelle3app://notebook/abc", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AppLinkUrls, UrlObjectsKeepActionAndArgument)
{
    // Links arrive as QUrl from other programs; the host-like first component must survive.
    const AppLink fix =
        AppLink::parse(QUrl(QStringLiteral("corvanelle3app://fixnotebook_cv2/T-1")));
    // QUrl takes "fixnotebook_cv2" for the host, although an underscore is unusual in a host name.
    EXPECT_EQ(fix.action, A::FixNotebook);
    EXPECT_EQ(fix.argument, QStringLiteral("T-1"));
    const AppLink note =
        AppLink::parse(QUrl(QStringLiteral("CORVANELLE3APP://Note/8B0F2C1E-AAAA")));
    // QUrl lowercases scheme and host, so "Note" arrives as "note" and the action must match
    // regardless of case. The identifier sits in the path, which keeps its capitals.
    EXPECT_EQ(note.action, A::Note);
    EXPECT_EQ(note.argument, QStringLiteral("8B0F2C1E-AAAA"));
}

} // namespace
