// SPDX-License-Identifier: AGPL-3.0-or-later
// Ed25519 signatures and the sharing certificate over libcrypto, and the entry of the module they
// are built into (PublicKeys.cpp loads it).
#include "PublicKeysModule.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// Wraps libcrypto behind three plain functions and hands them out as one constant table through
// the exported entry point. Keys travel as 32 raw bytes: parsing ends in rawOf() and verifying
// starts from keyOfRaw(), and these two hold the checks on kind and length. The functions share no
// state, and OpenSSL objects are made and freed within a call.
struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

QByteArray rawOf(EVP_PKEY *key)
{
    unsigned char raw[32];
    size_t length = sizeof raw;
    // A PEM text may hold an RSA or EC key; the kind is checked first, so such a key gives an
    // empty result.
    if (!key || EVP_PKEY_id(key) != EVP_PKEY_ED25519 ||
        EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw)
        return {};
    return QByteArray(reinterpret_cast<const char *>(raw), qsizetype(length));
}

Pkey keyOfRaw(const QByteArray &raw)
{
    if (raw.size() != 32)
        return {};
    return Pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw.constData()), 32));
}

QByteArray ed25519Key(const QByteArray &text)
{
    if (text.startsWith("-----BEGIN")) {
        // The BIO reads straight from the text's buffer without copying it, so it is freed while
        // the text still exists.
        BIO *bio = BIO_new_mem_buf(text.constData(), int(text.size()));
        if (!bio)
            return {};
        Pkey key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
        return rawOf(key.get());
    }
    // fromBase64() skips characters outside the alphabet, so the length check in keyOfRaw() does
    // the refusing: 44 characters ending in one "=" give 32 bytes and pass.
    Pkey key = keyOfRaw(QByteArray::fromBase64(text));
    return rawOf(key.get());
}

bool ed25519Verifies(const QByteArray &raw, const QByteArray &message, const QByteArray &signature)
{
    Pkey key = keyOfRaw(raw);
    if (!key)
        return false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx)
        return false;
    // Ed25519 does its own hashing, hence the null digest and the one-shot call. A mismatch gives
    // 0 and an error may be negative, so only 1 counts as valid.
    const bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                         size_t(signature.size()),
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         size_t(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

QByteArray bioBytes(BIO *bio)
{
    // The pointer leads into the BIO's own memory; the returned array is a copy, so it outlives
    // BIO_free().
    char *data = nullptr;
    const long size = bio ? BIO_get_mem_data(bio, &data) : 0;
    return size > 0 ? QByteArray(data, int(size)) : QByteArray();
}

bool makeSelfSignedIdentity(const QByteArray &commonName, QByteArray *keyPem, QByteArray *certPem)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        return false;
    X509 *cert = X509_new();
    bool ok = cert != nullptr;
    if (ok) {
        unsigned char serial[16];
        ok = RAND_bytes(serial, sizeof serial) == 1;
        // Clearing the top bit keeps the serial within 16 bytes, as DER would put a zero byte
        // before a first byte such as 0xF3; here that becomes 0x73.
        serial[0] &= 0x7f;
        BIGNUM *bn = ok ? BN_bin2bn(serial, sizeof serial, nullptr) : nullptr;
        ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
        // Version 2 stands for X.509 v3, as the field counts from zero. The end is 630,720,000
        // seconds from now, which still fits a 32-bit long.
        ok = ok && X509_set_version(cert, 2) && X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
             X509_gmtime_adj(X509_getm_notAfter(cert), 20L * 365 * 24 * 3600) && X509_set_pubkey(cert, key);
        // This name belongs to the certificate and is not freed separately.
        X509_NAME *name = X509_get_subject_name(cert);
        ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                              reinterpret_cast<const unsigned char *>(commonName.constData()),
                                              int(commonName.size()), -1, 0);
        // Issuer equals subject, which makes it self-signed. Signing comes last because the
        // signature covers the fields set above.
        ok = ok && X509_set_issuer_name(cert, name) && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        BIO *kb = BIO_new(BIO_s_mem());
        BIO *cb = BIO_new(BIO_s_mem());
        ok = kb && cb && PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr) &&
             PEM_write_bio_X509(cb, cert);
        *keyPem = bioBytes(kb);
        *certPem = bioBytes(cb);
        BIO_free(kb);
        BIO_free(cb);
    }
    // X509_set_pubkey() took its own reference to the key, so both objects are released here; a
    // null certificate is accepted.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok && !keyPem->isEmpty() && !certPem->isEmpty();
}

const PublicKeysTable table{PublicKeysTable::Version, &ed25519Key, &ed25519Verifies, &makeSelfSignedIdentity};

} // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up by its plain text.
extern "C" Q_DECL_EXPORT const void *corvanelle_crypto()
{
    return &table;
}
