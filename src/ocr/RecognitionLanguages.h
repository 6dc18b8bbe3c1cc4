// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariantMap>

class UserDefaults;

// The recognition settings of documents and of the user, as the study board answers them: the
// language codes, the default language, the per-document map ("quillon_ocrpromap": identity →
// {"lan", "mode", "force"}) and the cached recognised page texts. Main thread.
namespace RecognitionLanguages {

// The ten codes; "RUS" has no menu index (its index is taken as 0).
const QStringList &codes();
// The code at a menu index 0..8; empty otherwise.
QString codeForMenuIndex(int index);
int menuIndexForCode(const QString &code);

// The user's default language: "quillon_defaultocrlan" when it is one of the codes, else from
// "quillon_systemlan" (two characters at least) or the system's first preferred language.
QString defaultLan(const UserDefaults *defaults, const QString &systemLanguage);
// The system's first preferred language ("en" when none).
QString systemLanguage();

// The document's language ("lan" of its entry), else the default.
QString languageForBookMd5(const UserDefaults *defaults, const QString &md5,
                           const QString &systemLanguage);
bool isValidForceOCR(const QVariantMap &map, const QString &md5);

// Removes the document's cached page texts whose flag is `flag` ("OCRCacheFiles/<identity>.
// texts/<page>.<flag>" under the caches folder). Only a 32 or 64 hex identity and numbered
// pages are touched; nothing outside that folder is deleted.
int removeCachedPages(const QString &cacheFolder, const QString &identity, const QString &flag);

} // namespace RecognitionLanguages
