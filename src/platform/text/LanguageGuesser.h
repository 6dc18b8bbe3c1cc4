// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one language guesser of the program: n-gram fingerprints of libexttextcat over the
// language models installed with it. Research and speech ask it which language a sample of
// document text is in.
//
// Thread-safe: the classifier is made once and classification is serialised.

#include <QString>

namespace LanguageGuesser {

// The two-letter code of the most likely language of a sample, or empty when the sample is
// too short, no model fits or the models are not installed.
QString guess(const QString &sample);

// guess() with Chinese told apart by script: "zh-Hant" or "zh-Hans" (by the characters only
// one of the two scripts writes); a sample mostly of Han characters counts as Chinese even
// when no model fits.
QString guessFull(const QString &sample);

// guess(), else the first two letters of the user's first preferred interface language.
QString guessOrPreferred(const QString &sample);

// The first two letters of the user's first preferred interface language ("en" when none).
QString preferredLanguage();

// Whether the language models could be loaded.
bool available();

} // namespace LanguageGuesser
