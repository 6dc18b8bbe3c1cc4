// SPDX-License-Identifier: AGPL-3.0-or-later
// The language guesser over the installed n-gram models: common languages of document text
// are told apart from samples of a sentence or two, and samples too short to judge fall back
// to the user's language instead of a guess.
#include <platform/text/LanguageGuesser.h>

#include <gtest/gtest.h>

namespace {

struct LanguageCase
{
    const char *expected;
    const char *sample;
};

const LanguageCase kCases[] = {
    {"en", "The quick brown fox jumps over the lazy dog while the farmer watches from the "
           "window of his house and thinks about the harvest of the coming year."},
    {"de", "Der schnelle braune Fuchs springt über den faulen Hund, während der Bauer aus dem "
           "Fenster seines Hauses schaut und an die Ernte des kommenden Jahres denkt."},
    {"fr", "Le renard brun rapide saute par-dessus le chien paresseux pendant que le fermier "
           "regarde par la fenêtre de sa maison et pense à la récolte de l'année prochaine."},
    {"es", "El rápido zorro marrón salta sobre el perro perezoso mientras el granjero mira por "
           "la ventana de su casa y piensa en la cosecha del próximo año."},
};

TEST(LanguageGuesser, TellsCommonLanguagesApart)
{
    ASSERT_TRUE(LanguageGuesser::available()) << "language models not installed";
    for (const LanguageCase &c : kCases)
        EXPECT_EQ(LanguageGuesser::guess(QString::fromUtf8(c.sample)), QLatin1String(c.expected))
            << c.sample;
}

TEST(LanguageGuesser, ShortOrEmptySamplesFallBackToThePreferredLanguage)
{
    const QString preferred = LanguageGuesser::preferredLanguage();
    ASSERT_EQ(preferred.size(), 2);
    for (const char *sample : {"", "   ", "ab"}) {
        EXPECT_TRUE(LanguageGuesser::guess(QString::fromUtf8(sample)).isEmpty()) << sample;
        EXPECT_EQ(LanguageGuesser::guessOrPreferred(QString::fromUtf8(sample)), preferred);
    }
}

TEST(LanguageGuesser, LongSamplesAreCutOnACharacterBoundary)
{
    // Far beyond the sample limit, with multi-byte characters at every position of the cut.
    QString text;
    while (text.size() < 4000)
        text += QString::fromUtf8("Größere Bäume wachsen über dem Fluss und die Vögel singen. ");
    EXPECT_EQ(LanguageGuesser::guess(text), QStringLiteral("de"));
    EXPECT_EQ(LanguageGuesser::guess(text.mid(1)), QStringLiteral("de"));
}

} // namespace
