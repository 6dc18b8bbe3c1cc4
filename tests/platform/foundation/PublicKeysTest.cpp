// SPDX-License-Identifier: AGPL-3.0-or-later
// Keys, signatures and certificates through the module over libcrypto, as the add-ons' check and
// the sharing certificate use them.
#include <platform/foundation/PublicKeys.h>

#include <QSslCertificate>
#include <QSslKey>

#include <gtest/gtest.h>

namespace {

// RFC 8032, section 7.1, test 2: a one-byte message.
const QByteArray kRawKey =
    QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
// The single byte 0x72, the letter r. The "another message" case further down passes the letter s,
// 0x73, which differs in one bit only.
const QByteArray kMessage = QByteArray::fromHex("72");
// 64 bytes, as Ed25519 fixes it: the first row of digits is the 32-byte R, the second the 32-byte
// S.
const QByteArray kSignature = QByteArray::fromHex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

TEST(PublicKeys, AnEd25519KeyIsReadFromPemOrRawBase64AndNothingElse)
{
    struct Case
    {
        const char *what;
        QString text;
        // The 32 raw bytes expected, or empty where the text must be refused.
        QByteArray key;
    };
    // Both accepted forms must give the same bytes. The refused ones include a well-formed PEM key
    // of another algorithm and a key one byte short, so neither valid PEM nor valid base64 is
    // enough by itself.
    const QList<Case> cases = {
        {"PEM", QStringLiteral("-----BEGIN PUBLIC KEY-----\n"
                               "MCowBQYDK2VwAyEAPUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=\n"
                               "-----END PUBLIC KEY-----\n"),
         kRawKey},
        {"raw base64 with spaces around", QStringLiteral("  ") + QString::fromLatin1(kRawKey.toBase64()) +
                                              QStringLiteral("\n"),
         kRawKey},
        {"a P-256 key in PEM", QStringLiteral("-----BEGIN PUBLIC KEY-----\n"
                                              "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEYm5/AtEQwF1waW2+vbauOgFMSo68\n"
                                              "TWxOGaFTEee1Fmva8UVgRzktUtzwOunhr9sH2neJtZTiVEV4GUbcUOcblg==\n"
                                              "-----END PUBLIC KEY-----\n"),
         {}},
        {"31 raw bytes", QString::fromLatin1(kRawKey.left(31).toBase64()), {}},
        {"a broken PEM", QStringLiteral("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"), {}},
        {"words", QStringLiteral("garbage"), {}},
        {"nothing", QString(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PublicKeys::ed25519Key(c.text).toHex(), c.key.toHex()) << c.what;
}

TEST(PublicKeys, OnlyTheKeysOwnSignatureOfTheSameMessageVerifies)
{
    // QByteArray shares its data until written to, so changing a byte of the copy leaves the
    // constant as it was.
    QByteArray otherKey = kRawKey;
    // 0x3d becomes 0x3c. The length stays 32, so a length check alone cannot refuse this key.
    otherKey[0] = char(otherKey[0] ^ 1);
    QByteArray otherSignature = kSignature;
    // Byte 10 lies in R: 0x82 becomes 0xc2.
    otherSignature[10] = char(otherSignature[10] ^ 0x40);
    struct Case
    {
        const char *what;
        QByteArray key, message, signature;
        bool verifies;
    };
    // The first row must verify, or a function that refuses everything would pass. The last two
    // have wrong lengths, which must give false like any mismatch.
    const QList<Case> cases = {
        {"as signed", kRawKey, kMessage, kSignature, true},
        {"another message", kRawKey, QByteArrayLiteral("s"), kSignature, false},
        {"an empty message", kRawKey, QByteArray(), kSignature, false},
        {"another key", otherKey, kMessage, kSignature, false},
        {"a changed signature", kRawKey, kMessage, otherSignature, false},
        {"a cut signature", kRawKey, kMessage, kSignature.left(63), false},
        {"no key", QByteArray(), kMessage, kSignature, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PublicKeys::ed25519Verifies(c.key, c.message, c.signature), c.verifies) << c.what;
}

TEST(PublicKeys, ASelfSignedIdentityIsAnEcKeyAndItsCertificate)
{
    // Filled beforehand so that a call reporting success without writing them leaves text that
    // parses as neither key nor certificate.
    QByteArray keyPem = "left over", certPem = "left over";
    ASSERT_TRUE(PublicKeys::makeSelfSignedIdentity("Corvanelle sharing", &keyPem, &certPem));
    const QSslKey key(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    const QSslCertificate certificate(certPem, QSsl::Pem);
    ASSERT_FALSE(key.isNull());
    ASSERT_FALSE(certificate.isNull());
    // The whole list is compared, so a second common name would fail too.
    EXPECT_EQ(certificate.subjectInfo(QSslCertificate::CommonName),
              QStringList{QStringLiteral("Corvanelle sharing")});
    EXPECT_EQ(certificate.issuerInfo(QSslCertificate::CommonName),
              QStringList{QStringLiteral("Corvanelle sharing")});
    EXPECT_EQ(certificate.publicKey().algorithm(), QSsl::Ec);
    // Valid from the moment it is made.
    EXPECT_TRUE(certificate.effectiveDate() <= QDateTime::currentDateTimeUtc());
    // A lower bound only: the exact lifetime may change as long as it stays above 19 years.
    EXPECT_TRUE(certificate.expiryDate() > QDateTime::currentDateTimeUtc().addYears(19));
    // Each identity is new: two never share a key.
    QByteArray secondKey, secondCert;
    ASSERT_TRUE(PublicKeys::makeSelfSignedIdentity("Corvanelle sharing", &secondKey, &secondCert));
    EXPECT_NE(secondKey, keyPem);
    // X.509 tells certificates of one issuer apart by serial number, and both carry the same
    // issuer name here.
    EXPECT_NE(QSslCertificate(secondCert, QSsl::Pem).serialNumber(), certificate.serialNumber());
}

} // namespace
