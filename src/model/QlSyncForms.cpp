// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlSyncForms.h"

#include "QlDocIdentity.h"

#include <platform/foundation/Archive.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>

#include <QRectF>

#include <zlib.h>

#include <atomic>

namespace QlSyncForms {

QString valueText(const QVariant &value)
{
    return describeValue(value);
}

quint32 valueChecksum(const QVariant &value)
{
    // Nil and the empty string both describe as no text, so both give 0 and a checksum cannot tell
    // them apart.
    const QByteArray bytes = valueText(value).toUtf8();
    if (bytes.isEmpty())
        return 0;
    return quint32(
        crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

QString digestText(const QString &text)
{
    // The 16 bytes are described as a data value, so the result carries that form's angle
    // brackets; a bare hexadecimal digest of the same text would not compare equal.
    return describeValue(QlDocIdentity::md5Data(text));
}

QVariantMap checksumDictionary(store::Record &record, const QSet<QString> &leftOut)
{
    QVariantMap checksums;
    for (const QString &name : record.entity().attributeNames()) {
        if (leftOut.contains(name))
            continue;
        // An attribute without a value still gets an entry, with checksum 0. The number is stored
        // as qlonglong because a checksum above 2147483647 would turn negative in an int.
        checksums.insert(name, qlonglong(valueChecksum(record.valueForKey(name))));
    }
    return checksums;
}

QByteArray recordArchive(store::Record &record, const QSet<QString> &leftOut)
{
    QVariantMap values;
    for (const QString &name : record.entity().attributeNames()) {
        if (leftOut.contains(name))
            continue;
        const QVariant value = record.valueForKey(name);
        // Attributes without a value are dropped, so whoever reads the archive must take a missing
        // key as "no value", as QlTopic::setJsonData() does.
        if (value.isValid() && !value.isNull())
            values.insert(name, value);
    }
    return Archive::encode(values);
}

QString rectangleText(const QVariant &rect, int page)
{
    // The step through float drops digits that single precision cannot hold: 16777217 is written
    // as 16777216.000000. A variant that holds no rectangle gives four zeros before the page.
    const QRectF r = rect.toRectF();
    return QString::asprintf("%f,%f,%f,%f,%d", double(float(r.x())), double(float(r.y())),
                             double(float(r.width())), double(float(r.height())), page);
}

} // namespace QlSyncForms

namespace {

std::uint16_t crcTable[256];
std::atomic<bool> crcTableReady{false};

} // namespace

void init_crc16_tab()
{
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = 0;
        std::uint16_t c = std::uint16_t(i);
        for (int j = 0; j < 8; ++j) {
            // Bits are taken lowest first, hence the right shifts and the reflected polynomial
            // 0xA001. Entry 1 comes out as 0xC0C1.
            if ((crc ^ c) & 0x0001)
                crc = std::uint16_t((crc >> 1) ^ 0xA001);
            else
                crc = std::uint16_t(crc >> 1);
            c = std::uint16_t(c >> 1);
        }
        crcTable[i] = crc;
    }
    // Set only after the last entry is written; the release store pairs with the acquire load in
    // update_crc_16(), so a thread that sees true also sees the full table.
    crcTableReady.store(true, std::memory_order_release);
}

std::uint16_t update_crc_16(std::uint16_t crc, unsigned char byte)
{
    if (!crcTableReady.load(std::memory_order_acquire))
        init_crc16_tab();
    // From 0xFFFF, byte 0x01 picks entry 0xFE (0x8081), and 0x00FF ^ 0x8081 gives 0x807E.
    return std::uint16_t((crc >> 8) ^ crcTable[(crc ^ byte) & 0x00FF]);
}

static std::uint16_t crcRun(std::uint16_t start, const unsigned char *bytes, std::size_t length)
{
    if (!bytes || length == 0)
        return start;
    std::uint16_t crc = start;
    for (std::size_t i = 0; i < length; ++i)
        crc = update_crc_16(crc, bytes[i]);
    return crc;
}

std::uint16_t crc_16(const unsigned char *bytes, std::size_t length)
{
    return crcRun(0x0000, bytes, length);
}

std::uint16_t crc_modbus(const unsigned char *bytes, std::size_t length)
{
    return crcRun(0xFFFF, bytes, length);
}
