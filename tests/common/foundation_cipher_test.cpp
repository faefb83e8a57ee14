// The enciphered setting text, checked against the openssl command line as an independent implementation of SHA-1,
// AES-192 and CFB-8, plus the rules of a pass and the Base64 decoding of short or damaged text.
#include "BuiltInTexts.h"
#include "SettingCipher.h"
#include "SevantoErrors.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray runOpenssl(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted())
        return QByteArray("<openssl did not start>");
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

// The bytes a whole pass must produce, by the openssl command line: key = SHA-1(phrase) + 4 zero bytes,
// IV = AES-192(key, zero block), then CFB-8 over the values one after the other.
QByteArray opensslPassBytes(const QByteArray& phrase, const QByteArray& plain)
{
    const QByteArray digest =
        runOpenssl({QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-binary")}, phrase);
    const QString key = QString::fromLatin1((digest + QByteArray(4, '\0')).toHex());
    const QByteArray iv = runOpenssl(
        {QStringLiteral("enc"), QStringLiteral("-aes-192-ecb"), QStringLiteral("-K"), key, QStringLiteral("-nopad")},
        QByteArray(16, '\0'));
    return runOpenssl({QStringLiteral("enc"), QStringLiteral("-aes-192-cfb8"), QStringLiteral("-K"), key,
                       QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())},
                      plain);
}

class FoundationCipherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "the openssl command line is not installed";
    }
};

QByteArray otherPhrase()
{
    QByteArray phrase(255, '\0');
    for (int i = 0; i < 255; ++i)
        phrase[i] = static_cast<char>(255 - i); // all byte values but zero, many above 0x7F
    return phrase;
}

TEST_F(FoundationCipherTest, APassMatchesOpensslByteForByte)
{
    const QStringList values = {QStringLiteral("Sevanto_Depositor"), QString(),
                                QStringLiteral("p\u00E4ss w\u20ACrd;'\""), QStringLiteral("Sevanto_Admin"),
                                QStringLiteral("x")};
    for (const QByteArray& phrase : {DefaultCipherPassPhrase(), otherPhrase()}) {
        TSettingCipher cipher(phrase);
        cipher.StartPass();
        QStringList stored;
        QByteArray allCipherBytes;
        QByteArray allPlainBytes;
        for (const QString& v : values) {
            stored << cipher.EncipherText(v);
            allCipherBytes += QByteArray::fromBase64(stored.last().toLatin1());
            allPlainBytes += v.toUtf8();
        }
        cipher.EndPass();
        ASSERT_EQ(allCipherBytes.size(), allPlainBytes.size());
        EXPECT_EQ(allCipherBytes.toHex(), opensslPassBytes(phrase, allPlainBytes).toHex());
        // The first value's text is exactly openssl's bytes in standard padded Base64.
        EXPECT_EQ(stored.first(), QString::fromLatin1(opensslPassBytes(phrase, values.first().toUtf8()).toBase64()));

        TSettingCipher reader(phrase);
        reader.StartPass();
        for (int i = 0; i < values.size(); ++i)
            EXPECT_EQ(reader.DecipherText(stored.at(i)), values.at(i));
        reader.EndPass();
    }
}

QStringList encipherPass(const QStringList& values)
{
    TSettingCipher cipher(DefaultCipherPassPhrase());
    cipher.StartPass();
    QStringList stored;
    for (const QString& v : values)
        stored << cipher.EncipherText(v);
    cipher.EndPass();
    return stored;
}

TEST(FoundationCipherPassTest, FeedbackRunsOnWithinAPassOnly)
{
    const QString v = QStringLiteral("Sevanto_Depositor");
    // An empty value enciphers to "" and moves nothing.
    EXPECT_EQ(encipherPass({QString(), v}), (QStringList{QString(), encipherPass({v}).first()}));
    // The same value at the same place of two passes: the same text; at two places of one pass: two texts.
    EXPECT_EQ(encipherPass({v, v}), encipherPass({v, v}));
    const QStringList twice = encipherPass({v, v});
    EXPECT_NE(twice.at(0), twice.at(1));

    // The second value deciphered in a fresh pass without the first gives other bytes, and no error.
    const QStringList stored = encipherPass({QStringLiteral("user"), QStringLiteral("secret")});
    TSettingCipher fresh(DefaultCipherPassPhrase());
    fresh.StartPass();
    const QString wrong = fresh.DecipherText(stored.at(1));
    EXPECT_NE(wrong, QStringLiteral("secret"));
    fresh.EndPass();
}

TEST(FoundationCipherPassTest, ShortOrEmptyStoredTextDeciphersToNothingAndMovesNothing)
{
    const QStringList stored = encipherPass({QStringLiteral("name"), QStringLiteral("password")});
    for (const QString& shortText : {QString(), QStringLiteral("Q"), QStringLiteral("QQ"), QStringLiteral("QQ=")}) {
        TSettingCipher cipher(DefaultCipherPassPhrase());
        cipher.StartPass();
        EXPECT_EQ(cipher.DecipherText(stored.at(0)), QStringLiteral("name"));
        EXPECT_EQ(cipher.DecipherText(shortText), QString());
        EXPECT_EQ(cipher.DecipherText(stored.at(1)), QStringLiteral("password")) << shortText.toStdString();
        cipher.EndPass();
    }
}

TEST(FoundationCipherPassTest, StoredLengthAndPaddingFollowTheByteCount)
{
    const struct
    {
        const char* plain;
        int length;
        const char* ending;
    } cases[] = {{"a", 4, "=="}, {"ab", 4, "="}, {"abc", 4, ""}, {"abcd", 8, "=="}, {"\xC3\xA4", 4, "="}};
    for (const auto& c : cases) {
        const QString stored = encipherPass({QString::fromUtf8(c.plain)}).first();
        EXPECT_EQ(stored.size(), c.length) << c.plain;
        const QString ending = QString::fromLatin1(c.ending);
        EXPECT_TRUE(stored.endsWith(ending)) << c.plain << " -> " << stored.toStdString();
        if (ending.isEmpty()) {
            EXPECT_FALSE(stored.endsWith(QLatin1Char('='))) << c.plain;
        }
    }
}

TEST(FoundationCipherPassTest, Base64DecodingOfWellFormedShortAndDamagedText)
{
    const struct
    {
        const char* stored;
        const char* bytes; // hex
    } cases[] = {
        {"", ""},
        {"QUI", ""},                        // shorter than a group
        {"QUJD", "414243"},                 // a whole group
        {"QUI=", "4142"},                   // fourth "=": two bytes
        {"QQ==", "41"},                     // third "=": one byte
        {"QQ=x", "41"},                     // third "=" wins over the fourth
        {"QUJDRA", "414243"},               // characters after the last whole group are ignored
        {"QUJDQQ==QUJD", "41424341414243"}, // padding inside the text ends only its own group
        {"*UJD", "014243"},                 // outside the alphabet: zero bits
        {"=UJD", "014243"},                 // "=" where it cannot be padding: zero bits
        {"QU\xC3\xA4"
         "D",
         "414003"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSettingCipher::DecodeBase64(QString::fromUtf8(c.stored)).toHex(), QByteArray(c.bytes)) << c.stored;
}

TEST(FoundationCipherPassTest, UsingACipherOutsideAPassIsRefused)
{
    TSettingCipher cipher(DefaultCipherPassPhrase());
    EXPECT_THROW(cipher.EncipherText(QStringLiteral("x")), ESevantoError);
    cipher.StartPass();
    const QString stored = cipher.EncipherText(QStringLiteral("x"));
    cipher.EndPass();
    EXPECT_THROW(cipher.DecipherText(stored), ESevantoError);
    // A pass that starts again starts from the beginning.
    cipher.StartPass();
    EXPECT_EQ(cipher.DecipherText(stored), QStringLiteral("x"));
    cipher.EndPass();
}

TEST(FoundationPassPhraseTest, KeyFileHoldsExactly255Bytes)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    EXPECT_EQ(DefaultCipherPassPhrase().size(), 255);
    EXPECT_EQ(LoadCipherPassPhrase(folder), DefaultCipherPassPhrase());

    writeAll(folder + QStringLiteral("Sevanto.key"), otherPhrase());
    EXPECT_EQ(LoadCipherPassPhrase(folder), otherPhrase());
    EXPECT_EQ(LoadCipherPassPhrase(dir.path()), otherPhrase()); // the folder's trailing "/" may be missing

    for (int size : {0, 254, 256, 4096}) {
        writeAll(folder + QStringLiteral("Sevanto.key"), QByteArray(size, 'k'));
        try {
            LoadCipherPassPhrase(folder);
            ADD_FAILURE() << "no error for a key file of " << size << " bytes";
        } catch (const ESevantoError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("The key file %1Sevanto.key must hold exactly 255 bytes; it holds %2.")
                          .arg(folder)
                          .arg(size));
        }
    }
}

TEST(FoundationPassPhraseTest, ProcessPhraseChangesStoredTextButNotBuiltInTexts)
{
    const QByteArray before = CipherPassPhrase();
    EXPECT_EQ(before, DefaultCipherPassPhrase());
    const QString underDefault = [] {
        TSettingCipher c;
        c.StartPass();
        return c.EncipherText(QStringLiteral("secret"));
    }();

    SetCipherPassPhrase(otherPhrase());
    TSettingCipher c;
    c.StartPass();
    EXPECT_NE(c.EncipherText(QStringLiteral("secret")), underDefault);
    c.EndPass();
    EXPECT_EQ(MakerNoticeLine1(), QStringLiteral("Copyright (C) 2011-2026 Sevanto Developers"));
    EXPECT_EQ(MakerNoticeLine2(), QStringLiteral("All rights reserved"));
    EXPECT_EQ(MakerWebAddress(), QStringLiteral("www.sevanto.example.org"));
    SetCipherPassPhrase(before);
}

} // namespace
