/*
 * Checks how profile bodies are encrypted, stored and read back, first on bytes in memory through
 * ProfileCrypto, then on files through EncryptedProfileIo, and last for the order and failure of
 * writes queued per path. Version 2 bodies come from the code under test, version 1 bodies from
 * the openssl tool, and plain bodies must pass through unchanged. The file tests plant and inspect
 * raw bytes with writeFile and readFile, which bypass the decryption. Version 1 files have to be
 * sealed with the key from ProfileKey::get(), since the reader takes its key from there, while the
 * in-memory cases use a fixed one.
 */
#include "common/security/encrypted_profile_io.h"
#include "common/security/profile_body_stream.h"
#include "common/security/profile_crypto.h"
#include "common/security/url_obfuscation.h"
#include "common/storage/atomic_file.h"
#include "support/async_test.h"
#include "support/secure_store_fixture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>
#include <vector>

using namespace kestivo;
using kestivo::test::await;

namespace {

// Sixteen bytes, the one key length that encrypt and tryDecrypt accept for an encrypted body.
const QByteArray kKey = QByteArray::fromHex("00112233445566778899aabbccddeeff");

/// A version-1 body as older versions wrote it, made with the openssl tool.
QByteArray version1(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    QProcess openssl;
    // With the key and IV given directly, openssl derives nothing and writes no salt header, so
    // its output is the bare ciphertext, padded up to a multiple of 16 bytes.
    openssl.start(QStringLiteral("openssl"), { "enc", "-aes-128-cbc", "-K", key.toHex(), "-iv", iv.toHex() });
    openssl.write(plain);
    // End of input is what makes openssl write the last padded block and exit. With the channel
    // left open, the wait below would run into its timeout.
    openssl.closeWriteChannel();
    openssl.waitForFinished();
    // The layout is four magic bytes, the version byte and the 16-byte IV, so the ciphertext
    // starts at offset 21.
    return QByteArrayLiteral("ZUVI\x01") + iv + openssl.readAllStandardOutput();
}

class ProfileEncryption : public test::AccountFixture { };

} // namespace

TEST_F(ProfileEncryption, FormatCases)
{
    const QByteArray body = QByteArrayLiteral("proxies: []\n");
    const QByteArray v2 = ProfileCrypto::encrypt(body, kKey);
    EXPECT_TRUE(v2.startsWith(QByteArrayLiteral("ZUVI\x02")));
    // The 33 extra bytes are the five of magic and version plus 28 for nonce and tag. The text is
    // not padded: this 12-byte body gives 45 bytes.
    EXPECT_EQ(v2.size(), 33 + body.size());
    EXPECT_EQ(ProfileCrypto::tryDecrypt(v2, kKey), body);
    EXPECT_NE(ProfileCrypto::encrypt(body, kKey), v2) << "every write draws a new nonce";

    const QByteArray empty = ProfileCrypto::encrypt({}, kKey);
    ASSERT_EQ(empty.size(), 33);
    // The result holds an empty body and is not nullopt, so a profile with no text is not mistaken
    // for a failed decryption.
    EXPECT_EQ(ProfileCrypto::tryDecrypt(empty, kKey), QByteArray());

    const QByteArray iv = QByteArray(16, 'i');
    const QByteArray v1 = version1(QByteArrayLiteral("old body"), kKey, iv);
    // 21 bytes of header and IV, plus 8 bytes of text padded to 16, make 37. The assertion also
    // stops the test here if openssl gave no output.
    ASSERT_EQ(v1.size(), 37);
    EXPECT_EQ(ProfileCrypto::tryDecrypt(v1, kKey), QByteArrayLiteral("old body"));

    QByteArray v3 = v2;
    // Index 4 is the version byte, right after the four magic bytes.
    v3[4] = 3;
    QByteArray v0 = v2;
    v0[4] = 0;
    // Each entry breaks one rule: 32 bytes is one short of the smallest version 2 body, 17 and 15
    // cipher bytes are not whole 16-byte blocks, and versions 0 and 3 are unknown. Damaged data
    // gives nullopt; exceptions are for keys of the wrong length.
    const struct {
        const char* name;
        QByteArray data;
    } failing[] = {
        { "magic only", QByteArrayLiteral("ZUVI") },
        { "magic and version", QByteArrayLiteral("ZUVI\x02") },
        { "v2 of 32 bytes", empty.left(32) },
        { "v1 with 17 cipher bytes", v1 + 'x' },
        { "v1 too short", v1.left(36) },
        { "version 0", v0 },
        { "version 3", v3 },
        { "other key", ProfileCrypto::encrypt(body, QByteArray(16, 'k')) },
    };
    for (const auto& c : failing)
        EXPECT_EQ(ProfileCrypto::tryDecrypt(c.data, kKey), std::nullopt) << c.name;

    QByteArray inPlace = v2;
    ASSERT_TRUE(ProfileCrypto::decryptInPlace(inPlace, kKey));
    EXPECT_EQ(inPlace, body);
    // The loop starts after magic and version, which choose the format, and so covers nonce,
    // ciphertext and tag: bytes 5 to 44 for this body.
    for (qsizetype byte = 5; byte < v2.size(); ++byte) {
        QByteArray flipped = v2;
        flipped[byte] = char(flipped[byte] ^ 0x01);
        ASSERT_EQ(ProfileCrypto::tryDecrypt(flipped, kKey), std::nullopt) << "flipped byte " << byte;
        // Decrypted in its own buffer, a body whose tag fails leaves none of its text behind.
        ASSERT_FALSE(ProfileCrypto::decryptInPlace(flipped, kKey)) << "flipped byte " << byte;
        ASSERT_FALSE(flipped.contains("proxies")) << "flipped byte " << byte;
    }

    // Data without the magic is turned away before the key length matters, so even a 3-byte key
    // does not throw here.
    EXPECT_EQ(ProfileCrypto::tryDecrypt(QByteArrayLiteral("plain"), QByteArray(3, 'k')), std::nullopt);
    try {
        ProfileCrypto::encrypt(body, QByteArray(15, 'k'));
        FAIL() << "a 15-byte key must be refused";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("profile key 必须 16 字节，实际 15"));
    }
    // 32 bytes would be a valid AES-256 key, yet it is refused like any other length than 16.
    EXPECT_THROW(ProfileCrypto::tryDecrypt(v2, QByteArray(32, 'k')), std::invalid_argument);
}

TEST_F(ProfileEncryption, WritesEncryptedAndReadsPlainAndEncrypted)
{
    const QString file = path("profile.yaml");
    await(EncryptedProfileIo::writeAsString(file, QStringLiteral("name: 节点\n")));
    const QByteArray raw = readFile(file);
    EXPECT_TRUE(ProfileCrypto::isEncrypted(raw));
    EXPECT_FALSE(raw.contains("name"));
    EXPECT_EQ(QFileInfo(file).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(await(EncryptedProfileIo::readAsString(file)), QStringLiteral("name: 节点\n"));

    // One body is shorter than the magic and the other differs from it in the fourth byte. Both
    // count as plain and come back unchanged.
    for (const QByteArray& plain : { QByteArrayLiteral("ZU"), QByteArrayLiteral("ZUVx plain body") }) {
        writeFile(file, plain);
        EXPECT_EQ(await(EncryptedProfileIo::readAsBytes(file)), plain);
    }

    const QByteArray key = await(ProfileKey::get());
    writeFile(file, version1(QByteArrayLiteral("legacy"), key, QByteArray(16, 'v')));
    EXPECT_EQ(await(EncryptedProfileIo::readAsBytes(file)), QByteArrayLiteral("legacy"));

    // The UTF-8 read gives the text read's bytes: no byte-order mark, and
    // the same refusal of what is not UTF-8.
    await(EncryptedProfileIo::writeAsBytes(file, QByteArrayLiteral("\xEF\xBB\xBFname: \xE8\x8A\x82\n")));
    EXPECT_EQ(await(EncryptedProfileIo::readAsUtf8(file)), await(EncryptedProfileIo::readAsString(file)).toUtf8());
    // A fixed expected value as well, since the comparison above would also hold if both reads
    // were wrong in the same way.
    EXPECT_EQ(await(EncryptedProfileIo::readAsUtf8(file)), QByteArrayLiteral("name: \xE8\x8A\x82\n"));
    // These bytes carry no magic, so they pass as a plain body and it is the UTF-8 decoding that
    // refuses them.
    writeFile(file, QByteArrayLiteral("\xff\xfe"));
    EXPECT_THROW(await(EncryptedProfileIo::readAsString(file)), ProfileFormatError);
    EXPECT_THROW(await(EncryptedProfileIo::readAsUtf8(file)), ProfileFormatError);
    EXPECT_THROW(await(EncryptedProfileIo::readAsBytes(path("missing"))), ProfileReadError);
}

TEST_F(ProfileEncryption, StreamReadsWhatTheWholeReadReadsAndChecksTheTag)
{
    // Reads until the stream returns 0, which marks the end; step is the size of the piece asked
    // for.
    const auto readAll = [](ProfileBodyStream& stream, size_t step) {
        QByteArray out;
        std::vector<char> piece(step);
        while (const size_t n = stream.read(piece.data(), step))
            out.append(piece.data(), qsizetype(n));
        return out;
    };
    const QString file = path("profile.yaml");
    QByteArray body;
    for (int i = 0; i < 5000; ++i)
        body += "- \xE8\x8A\x82 " + QByteArray::number(i) + "\n";
    await(EncryptedProfileIo::writeAsBytes(file, body));
    auto stream = await(EncryptedProfileIo::openStream(file));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->form(), ProfileBodyStream::Form::encrypted);
    EXPECT_EQ(readAll(*stream, 4096), body);
    stream->restart();
    // Pieces of 7 bytes cut through the three-byte characters, and a full second pass shows that
    // restart also resets the decryption.
    EXPECT_EQ(readAll(*stream, 7), body);

    const QByteArray good = readFile(file);
    for (const qsizetype byte : { qsizetype(17), good.size() / 2, good.size() - 1 }) {
        QByteArray flipped = good;
        flipped[byte] = char(flipped[byte] ^ 0x01);
        writeFile(file, flipped);
        // Opening is outside the try block because it must succeed: damage shows only while the
        // body is read, so an open stream does not vouch for its content.
        stream = await(EncryptedProfileIo::openStream(file));
        try {
            readAll(*stream, 4096);
            FAIL() << "flipped byte " << byte;
        } catch (const ProfileFormatError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), EncryptedProfileIo::decryptFailedMessage) << byte;
        }
    }

    writeFile(file, QByteArrayLiteral("ZUVx plain body"));
    stream = await(EncryptedProfileIo::openStream(file));
    EXPECT_EQ(stream->form(), ProfileBodyStream::Form::plain);
    EXPECT_EQ(readAll(*stream, 3), QByteArrayLiteral("ZUVx plain body"));
    // What only the whole read reads, or refuses as it always did.
    const QByteArray key = await(ProfileKey::get());
    QByteArray version3 = good;
    version3[4] = 3;
    // For these an empty pointer, not an exception, tells the caller to use the whole read
    // instead. A missing file still throws.
    for (const QByteArray& whole : { version1(QByteArrayLiteral("legacy"), key, QByteArray(16, 'v')),
                                     QByteArrayLiteral("ZUVI"), good.left(32), version3 }) {
        writeFile(file, whole);
        EXPECT_FALSE(await(EncryptedProfileIo::openStream(file))) << whole.toHex().toStdString();
    }
    EXPECT_THROW(await(EncryptedProfileIo::openStream(path("missing"))), ProfileReadError);
}

TEST_F(ProfileEncryption, UndecryptableFileFailsWithMessageAndStaysUntouched)
{
    const QString file = path("profile.yaml");
    await(EncryptedProfileIo::writeAsString(file, QStringLiteral("proxies: [a, b]\n")));
    const QByteArray good = readFile(file);

    // The last case has the full magic followed by a space, which is no known version, so it is
    // treated as an encrypted body that cannot be opened and not as plain text.
    const QByteArray cases[] = {
        ProfileCrypto::encrypt(QByteArrayLiteral("proxies: []"), QByteArray(16, 'x')), // another installation's key
        good.left(good.size() - 1), // truncated
        QByteArrayLiteral("ZUVI plain text that happens to start with the magic"),
    };
    for (const QByteArray& bytes : cases) {
        writeFile(file, bytes);
        try {
            await(EncryptedProfileIo::readAsBytes(file));
            // ADD_FAILURE does not leave the test, so the file is still compared below and the
            // remaining cases run.
            ADD_FAILURE() << "read must fail";
        } catch (const ProfileFormatError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("订阅文件解密失败：客户端将自动重新拉取订阅。"));
        }
        EXPECT_EQ(readFile(file), bytes);
    }
}

TEST_F(ProfileEncryption, WritesToOnePathRunInCallOrder)
{
    const QString file = path("profile.yaml");
    QList<int> finished;
    // The coroutine uses the lambda's captures after it suspends, so write and finished must
    // outlive the tasks. The body is taken by value and lives in the coroutine itself.
    auto write = [&](int n, QByteArray body) -> QCoro::Task<> {
        co_await EncryptedProfileIo::writeRawBytes(file, body);
        finished << n;
    };
    // The first write is by far the largest at 4 MiB, so the small ones would overtake it if
    // writes to one path ran side by side.
    QByteArray big(4 << 20, 'a');
    auto a = write(1, big);
    auto b = write(2, QByteArrayLiteral("second"));
    auto c = write(3, QByteArrayLiteral("third"));
    // Three writes to one path count as one pending path. They are already queued before anything
    // is awaited.
    EXPECT_EQ(AtomicWriteQueue::instance().pendingPaths(), 1);
    await(std::move(a));
    await(std::move(b));
    await(std::move(c));
    EXPECT_EQ(finished, QList<int>({ 1, 2, 3 }));
    EXPECT_EQ(readFile(file), QByteArrayLiteral("third"));
    EXPECT_EQ(AtomicWriteQueue::instance().pendingPaths(), 0);
}

TEST_F(ProfileEncryption, WritesStartedBeforeTheKeyLoadsKeepCallOrder)
{
    // The key is not loaded yet and the store answers later, on the event
    // loop: both writes wait for the same load.
    secure->answerDelay = std::chrono::milliseconds(50);
    const QString file = path("profile.yaml");
    auto first = EncryptedProfileIo::writeAsString(file, QStringLiteral("first"));
    auto second = EncryptedProfileIo::writeAsString(file, QStringLiteral("second"));
    await(std::move(first));
    await(std::move(second));
    // The second call must win even though neither write could be encrypted when it was made.
    EXPECT_EQ(await(EncryptedProfileIo::readAsString(file)), QStringLiteral("second"));
    EXPECT_EQ(AtomicWriteQueue::instance().pendingPaths(), 0);
}

TEST_F(ProfileEncryption, ReadingDropsStaleTemporariesOfInterruptedWrites)
{
    const QString file = path("profile.yaml");
    await(EncryptedProfileIo::writeAsString(file, QStringLiteral("body")));
    const QString stale = file + QStringLiteral(".1734480000000000.3.tmp");
    writeFile(stale, QByteArrayLiteral("half a body"));
    QFile staleFile(stale);
    ASSERT_TRUE(staleFile.open(QIODevice::ReadWrite));
    // Set an hour back so that the temporary is plainly left over and not one that a running write
    // may still own.
    ASSERT_TRUE(staleFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    staleFile.close();
    EXPECT_EQ(await(EncryptedProfileIo::readAsString(file)), QStringLiteral("body"));
    EXPECT_FALSE(QFileInfo::exists(stale));
}

TEST_F(ProfileEncryption, FailedWriteDoesNotStopTheNextOne)
{
    const QString file = path("profile.yaml");
    writeFile(file, QByteArrayLiteral("old"));
    // A file size limit makes the large write fail part-way (EFBIG) while
    // the small one behind it fits.
    rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error that can be
    // reported.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered, to 1 MiB, so the process may raise it again without
    // privileges. The first write needs 2 MiB.
    limited.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &limited);

    auto first = EncryptedProfileIo::writeRawBytes(file, QByteArray(2 << 20, 'a'));
    auto second = EncryptedProfileIo::writeRawBytes(file, QByteArrayLiteral("second"));
    // EXPECT rather than ASSERT, because leaving the test here would keep the limit and the
    // ignored signal for the whole process.
    EXPECT_THROW(await(std::move(first)), FileWriteError);
    await(std::move(second));

    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(readFile(file), QByteArrayLiteral("second"));
    // The failed write must also have removed its partly written temporary.
    EXPECT_EQ(QDir(home.path()).entryList({ "*.tmp" }, QDir::Files), QStringList());
}
