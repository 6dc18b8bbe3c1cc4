// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CraftedZip.h"

#include <QFile>

#include <minizip/zip.h>

// Entries are written in the order given, and names are not checked or made unique, so a test can
// produce archives an ordinary packer would not.
bool writeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    for (const ZipEntry &e : entries) {
        zip_fileinfo info{};
        // The Unix mode sits in the upper 16 bits of the external attributes: 0100644 is 0x81A4
        // and becomes 0x81A40000.
        info.external_fa = e.unixMode << 16;
        // Version made by 3 (Unix), so readers take the mode from the high bits.
        if (zipOpenNewFileInZip4(zip, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                 Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0) != ZIP_OK) {
            zipClose(zip, nullptr);
            return false;
        }
        zipWriteInFileInZip(zip, e.bytes.constData(), unsigned(e.bytes.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}
