#pragma once
// Enciphered setting text: AES-192 in 8-bit cipher feedback, key = SHA-1(pass phrase) + 4 zero bytes, register
// starting from the encryption of the zero block, Base64 text. The feedback runs on across one pass, so the order of
// the values in a pass is part of the stored format. Plain text is UTF-8.
#include <QByteArray>
#include <QString>
#include <array>

// The 255-byte pass phrase. The built-in default is used unless the program folder holds "Sevanto.key" with exactly
// 255 bytes; a key file of any other length throws ESevantoError("The key file <path> must hold exactly 255 bytes;
// it holds N."), one that cannot be read ESevantoError("The key file <path> could not be read.").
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

    // Derives the key, sets the feedback register to the encryption of the zero block. Throws ESevantoError only
    // when the crypto library fails.
    void StartPass();
    // The Base64 text of the UTF-8 bytes of plain; advances the register by one step per byte ("" moves nothing).
    // Throws ESevantoError when called outside a pass (before StartPass or after EndPass).
    QString EncipherText(const QString& plain);
    // The plain text of a stored form; advances the register by one step per decoded byte. Never fails on the data:
    // short or damaged text decodes as DecodeBase64 says and comes back as other text (invalid UTF-8 as U+FFFD).
    // Throws ESevantoError when called outside a pass.
    QString DecipherText(const QString& stored);
    // Wipes the key and overwrites both registers with 0xFF; the object may start another pass.
    void EndPass();

    // Base64 decoding that never fails and never reads outside the text: characters are taken four at a time and
    // characters after the last whole group are ignored (a text of one to three characters gives no bytes). A group
    // gives three bytes; two when its fourth character is "=" and its third is not; one when its third is "=".
    // A character outside the alphabet "A-Za-z0-9+/" (and "=" in the first two places of a group) counts as zero
    // bits.
    static QByteArray DecodeBase64(const QString& stored);

private:
    unsigned char nextKeyStreamByte();
    QByteArray m_passPhrase;
    void* m_ctx = nullptr; // the expanded AES key (AES_KEY)
    std::array<unsigned char, 16> m_iv{};
    std::array<unsigned char, 16> m_register{};
    bool m_keyed = false;
};

// Texts the programs hold enciphered (under the built-in default phrase, so a key file does not affect them): the
// stored form deciphered as the only value of a pass of its own.
QString DecipherBuiltInText(const char* stored);
