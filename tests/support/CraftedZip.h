// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A zip entry as a Unix host writes it: name, bytes and file mode (a link: 0120777).
struct ZipEntry
{
    QByteArray name;
    QByteArray bytes;
    unsigned long unixMode = 0100644; // regular file
};

// Writes a zip of crafted entries (names and modes as given, however hostile);
// false when it cannot be written.
bool writeZip(const QString &path, const std::vector<ZipEntry> &entries);
