#pragma once
// Enciphered setting text: AES-192 in 8-bit cipher feedback, key = SHA-1(pass phrase) + 4 zero bytes, register
// starting from the encryption of the zero block, Base64 text. The feedback runs on across one pass, so the order of
// the values in a pass is part of the stored format. Plain text is UTF-8.
#include <QByteArray>
#include <QString>
#include <array>

// The 255-byte pass phrase. The built-in default is used unless the program folder holds "Sevanto.key" with exactly
// 255 bytes; a key file of any other length throws ESevantoError with a clear message.
QByteArray DefaultCipherPassPhrase();
QByteArray LoadCipherPassPhrase(const QString& programFolder);
// The process-wide pass phrase used by every pass (set once at start-up; the default until then).
const QByteArray& CipherPassPhrase();
void SetCipherPassPhrase(const QByteArray& passPhrase);

class TSettingCipher
{
public:
    // Uses CipherPassPhrase() unless another phrase is given.
    TSettingCipher();
    explicit TSettingCipher(const QByteArray& passPhrase);
    ~TSettingCipher();
    TSettingCipher(const TSettingCipher&) = delete;
    TSettingCipher& operator=(const TSettingCipher&) = delete;

    void StartPass();
    QString EncipherText(const QString& plain);
    // Never fails: short or damaged text decodes as far as it goes (see README), never reading outside the text.
    QString DecipherText(const QString& stored);
    void EndPass();

    static QByteArray DecodeBase64(const QString& stored);

private:
    unsigned char nextKeyStreamByte();
    QByteArray m_passPhrase;
    void* m_ctx = nullptr; // EVP_CIPHER_CTX
    std::array<unsigned char, 16> m_iv{};
    std::array<unsigned char, 16> m_register{};
    bool m_keyed = false;
};

// Texts the programs hold enciphered (under the built-in default phrase, so a key file does not affect them).
QString DecipherBuiltInText(const char* stored);
