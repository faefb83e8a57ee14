#include "SettingCipher.h"

#include "SevantoErrors.h"

#include <QFile>
#include <QFileInfo>

// The policy browser deciphers at every logon, mostly to end at once. OpenSSL 3's EVP layer fetches its algorithms
// from a provider at first use, which costs more than the rest of that start-up's own work; the direct AES and SHA-1
// routines (deprecated, not removed) need no such set-up and compute the same bytes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

namespace {

// The built-in pass phrase: 255 bytes of 8-bit text (code page 1252 printable characters, about half of them above
// 0x7F), used exactly as stored.
const unsigned char kDefaultPassPhrase[255] = {
    0xF8, 0xB6, 0x76, 0x71, 0x2B, 0x35, 0x62, 0xCC, 0xA3, 0x6B, 0xD9, 0x21, 0x40, 0xEA, 0xBA, 0x5D, 0xDC, 0x2D, 0xB3,
    0xC1, 0xB0, 0xC4, 0x67, 0x2D, 0xB6, 0x67, 0xC5, 0xD6, 0xD8, 0x41, 0x45, 0xC8, 0x49, 0xCF, 0xFC, 0x38, 0x75, 0xD8,
    0x25, 0x5F, 0x5A, 0x63, 0xD7, 0xEF, 0xA7, 0x34, 0x5B, 0x41, 0x24, 0x50, 0x61, 0x2C, 0xDF, 0x3B, 0x21, 0xFC, 0x24,
    0x3A, 0x22, 0xA3, 0x44, 0xB1, 0xEC, 0xFD, 0xEA, 0x60, 0x45, 0x22, 0x4A, 0x62, 0xA7, 0x2B, 0xEF, 0xFF, 0xE9, 0xA2,
    0x67, 0xA9, 0x54, 0x41, 0x5A, 0x26, 0x39, 0xB8, 0xEA, 0xA8, 0xCF, 0xB9, 0xB5, 0x31, 0xD2, 0x73, 0xAE, 0x2F, 0xCF,
    0xAD, 0x49, 0x74, 0xE8, 0x54, 0x25, 0x61, 0xC6, 0x23, 0xAA, 0x5A, 0xDE, 0x52, 0xCC, 0xE2, 0xD1, 0x47, 0xB8, 0xB7,
    0x47, 0x27, 0xA1, 0xEB, 0x2F, 0xE0, 0xE7, 0xF0, 0xBD, 0xC6, 0xA4, 0x43, 0xCD, 0x50, 0xDF, 0xEC, 0xD8, 0xAF, 0xD1,
    0x4E, 0xA7, 0x2C, 0x78, 0xDF, 0xED, 0x2C, 0x7A, 0xDF, 0xEF, 0x49, 0xAA, 0xC2, 0xC8, 0x23, 0xA6, 0xCB, 0x75, 0x26,
    0x29, 0xA2, 0xBB, 0xD8, 0x4C, 0x77, 0xA1, 0xA2, 0xB1, 0x57, 0x21, 0xDE, 0xE0, 0xE2, 0x7A, 0xD2, 0x5B, 0xFF, 0xF2,
    0x24, 0xB7, 0x60, 0xAA, 0x35, 0x59, 0x7E, 0xCA, 0xAD, 0xBF, 0x4D, 0x36, 0xC3, 0xC9, 0x68, 0xB3, 0xB0, 0x32, 0x5B,
    0xE4, 0xD6, 0x46, 0x4B, 0x7A, 0x3B, 0xC2, 0x76, 0x73, 0x4C, 0x32, 0xC5, 0x32, 0x66, 0x5F, 0xCA, 0xA3, 0xF2, 0xFF,
    0x71, 0x3B, 0xE8, 0xCB, 0x55, 0x5B, 0xFE, 0x5D, 0xFF, 0x39, 0x7B, 0xEE, 0xCD, 0xFA, 0xA8, 0xA8, 0x79, 0xF3, 0xFB,
    0x4F, 0xE6, 0x2B, 0xB8, 0x3C, 0x6D, 0x5D, 0xDF, 0xAE, 0x6D, 0xF1, 0xC4, 0x2B, 0x3B, 0x5F, 0xE9, 0x74, 0xB9, 0xB4,
    0xF3, 0x3F, 0x48, 0xEC, 0x54, 0x63, 0xB5, 0x59,
};

QByteArray& processPassPhrase()
{
    static QByteArray phrase = DefaultCipherPassPhrase();
    return phrase;
}

AES_KEY* context(void* ctx)
{
    return static_cast<AES_KEY*>(ctx);
}

} // namespace

QByteArray DefaultCipherPassPhrase()
{
    return QByteArray(reinterpret_cast<const char*>(kDefaultPassPhrase), sizeof kDefaultPassPhrase);
}

QByteArray LoadCipherPassPhrase(const QString& programFolder)
{
    QString path = programFolder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += QStringLiteral("Sevanto.key");
    const QFileInfo info(path);
    if (!info.exists())
        return DefaultCipherPassPhrase();
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        throw ESevantoError(QStringLiteral("The key file %1 could not be read.").arg(path));
    // One byte more than needed is enough to tell a longer file; its size then comes from the file system.
    const QByteArray bytes = file.read(256);
    if (bytes.size() != 255 || !file.atEnd()) {
        const qint64 size = bytes.size() == 256 ? qMax<qint64>(info.size(), 256) : bytes.size();
        throw ESevantoError(
            QStringLiteral("The key file %1 must hold exactly 255 bytes; it holds %2.").arg(path).arg(size));
    }
    return bytes;
}

const QByteArray& CipherPassPhrase()
{
    return processPassPhrase();
}

void SetCipherPassPhrase(const QByteArray& passPhrase)
{
    processPassPhrase() = passPhrase;
}

TSettingCipher::TSettingCipher() : TSettingCipher(CipherPassPhrase()) {}

TSettingCipher::TSettingCipher(const QByteArray& passPhrase) : m_passPhrase(passPhrase)
{
    m_ctx = new AES_KEY{};
}

TSettingCipher::~TSettingCipher()
{
    if (m_keyed)
        EndPass();
    delete context(m_ctx);
    OPENSSL_cleanse(m_passPhrase.data(), static_cast<size_t>(m_passPhrase.size()));
}

void TSettingCipher::StartPass()
{
    unsigned char key[24] = {};
    SHA_CTX sha;
    const bool hashed = SHA1_Init(&sha) == 1 &&
                        SHA1_Update(&sha, m_passPhrase.constData(), static_cast<size_t>(m_passPhrase.size())) == 1 &&
                        SHA1_Final(key, &sha) == 1; // the last four bytes stay zero
    OPENSSL_cleanse(&sha, sizeof sha);
    // The AES block function alone; the 8-bit feedback around it is done by hand below.
    const bool keyed = hashed && AES_set_encrypt_key(key, 192, context(m_ctx)) == 0;
    OPENSSL_cleanse(key, sizeof key);
    if (!keyed)
        throw ESevantoError(QStringLiteral("The cipher could not be keyed."));
    m_keyed = true;
    const std::array<unsigned char, 16> zero{};
    AES_encrypt(zero.data(), m_iv.data(), context(m_ctx));
    m_register = m_iv;
}

unsigned char TSettingCipher::nextKeyStreamByte()
{
    if (!m_keyed)
        throw ESevantoError(QStringLiteral("A cipher pass was used before it was started."));
    std::array<unsigned char, 16> out{};
    AES_encrypt(m_register.data(), out.data(), context(m_ctx));
    return out[0];
}

QString TSettingCipher::EncipherText(const QString& plain)
{
    const QByteArray plainBytes = plain.toUtf8();
    QByteArray cipherBytes(plainBytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plainBytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(plainBytes.at(i)) ^ nextKeyStreamByte());
        std::memmove(m_register.data(), m_register.data() + 1, 15);
        m_register[15] = c;
        cipherBytes[i] = static_cast<char>(c);
    }
    return QString::fromLatin1(cipherBytes.toBase64());
}

QString TSettingCipher::DecipherText(const QString& stored)
{
    const QByteArray cipherBytes = DecodeBase64(stored);
    QByteArray plainBytes(cipherBytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < cipherBytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(cipherBytes.at(i));
        const auto p = static_cast<unsigned char>(c ^ nextKeyStreamByte());
        std::memmove(m_register.data(), m_register.data() + 1, 15);
        m_register[15] = c;
        plainBytes[i] = static_cast<char>(p);
    }
    return QString::fromUtf8(plainBytes);
}

void TSettingCipher::EndPass()
{
    // The expanded key is wiped and the registers are overwritten, so that nothing of the pass stays.
    OPENSSL_cleanse(context(m_ctx), sizeof(AES_KEY));
    m_iv.fill(0xFF);
    m_register.fill(0xFF);
    m_keyed = false;
}

QByteArray TSettingCipher::DecodeBase64(const QString& stored)
{
    const auto sextet = [](QChar ch) -> unsigned {
        const char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            return c - u'A';
        if (c >= u'a' && c <= u'z')
            return c - u'a' + 26;
        if (c >= u'0' && c <= u'9')
            return c - u'0' + 52;
        if (c == u'+')
            return 62;
        if (c == u'/')
            return 63;
        return 0; // outside the alphabet (and "=" where it is not padding): zero bits
    };
    QByteArray bytes;
    const qsizetype groups = stored.size() / 4;
    bytes.reserve(groups * 3);
    for (qsizetype g = 0; g < groups; ++g) {
        const QChar* group = stored.constData() + g * 4;
        const unsigned bits =
            (sextet(group[0]) << 18) | (sextet(group[1]) << 12) | (sextet(group[2]) << 6) | sextet(group[3]);
        const bool thirdPad = group[2] == QLatin1Char('=');
        const bool fourthPad = group[3] == QLatin1Char('=');
        bytes.append(static_cast<char>((bits >> 16) & 0xFF));
        if (thirdPad)
            continue;
        bytes.append(static_cast<char>((bits >> 8) & 0xFF));
        if (fourthPad)
            continue;
        bytes.append(static_cast<char>(bits & 0xFF));
    }
    return bytes;
}

QString DecipherBuiltInText(const char* stored)
{
    TSettingCipher cipher(DefaultCipherPassPhrase());
    cipher.StartPass();
    QString plain = cipher.DecipherText(QString::fromLatin1(stored));
    cipher.EndPass();
    return plain;
}
