// A stored profile read as a stream gives what reading its whole text gives.

#include "common/security/encrypted_profile_io.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/quiet_network.h"
#include "pipeline/yaml_document.h"

#include "support/async_test.h"
#include "support/secure_store_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace kestivo;
using namespace kestivo::test;

namespace {

/// A text handed out at most `step` bytes at a time.
class PieceSource : public TextSource {
public:
    PieceSource(std::string text, size_t step)
        : m_text(std::move(text))
        , m_step(step)
    { }
    size_t read(char* out, size_t size) override
    {
        const size_t n = std::min({ size, m_step, m_text.size() - m_at });
        std::memcpy(out, m_text.data() + m_at, n);
        m_at += n;
        return n;
    }
    void restart() override { m_at = 0; }

private:
    std::string m_text;
    size_t m_step;
    size_t m_at = 0;
};

const std::string kMark = "\xEF\xBB\xBF";

/// The document as the stored body's whole text reads, or the error.
std::string readWhole(const std::string& text)
{
    try {
        return yamlToPlain(text.starts_with(kMark) ? text.substr(3) : text).dump();
    } catch (const YamlDocumentError& e) {
        return std::string("error: ") + e.what();
    }
}

/// The same read as a stream; "whole" where the stream leaves it to the
/// whole read.
std::string readStreamed(const std::string& text, size_t step)
{
    PieceSource source(text, step);
    try {
        const auto document = yamlToPlainStreamed(source);
        return document ? document->dump() : "whole";
    } catch (const YamlDocumentError& e) {
        return std::string("error: ") + e.what();
    }
}

std::string repeated(const std::string& part, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

} // namespace

TEST(StreamedProfile, ReadsTheSameDocumentWhereverThePiecesEnd)
{
    const std::string texts[] = {
        kMark
            + "mode: rule\nproxies:\n  - {name: \xE9\xA6\x99\xE6\xB8\xAF 01 \xF0\x9F\x87\xAD\xF0\x9F\x87\xB0, type: "
              "ss}\n",
        // Characters libyaml refuses, one byte and several, are kept as text.
        "k: a\x01z\nn: \xC2\x85x\xE2\x80\xA8y\xEF\xBF\xBE\nd: \x7F\n",
        // The stand-ins' first block is taken by the text, after the first
        // refused character: the reading must know the whole text first.
        "k: \x02\nj: \xF3\xB0\x80\x80\n",
        "a: &x [1, 2]\nb: *x\nc: {<<: {d: 1}, e: 2}\nyes: yes\n",
        "# only a comment\n",
        "k: [1, 2\n",
        "a: 1\n---\nb: 2\n",
    };
    for (const auto& text : texts)
        for (size_t step = 1; step <= text.size() + 1; ++step)
            ASSERT_EQ(readStreamed(text, step), readWhole(text)) << "piece " << step << " of " << text;

    // Longer than the reader's own pieces, a two-byte character across the
    // seam and a refused one after it.
    const std::string longText = "k: " + repeated("\xC3\xA9", 40000) + "\x01" + repeated("\xE9\xA6\x99", 3000) + "\n";
    for (const size_t step : { size_t(4093), size_t(1) << 16, longText.size() })
        EXPECT_EQ(readStreamed(longText, step), readWhole(longText)) << step;
}

TEST(StreamedProfile, LeavesWhatOnlyTheWholeTextTellsToTheWholeRead)
{
    const std::string texts[] = {
        "k: a\xFFz\n", // an invalid byte
        "k: \xC3", // ends inside a character
        "\xEF\xBB", // a byte-order mark cut short
        std::string("k\0:\0 \0v\0", 8), // UTF-16 without a mark
        "{\"a\": 1}\n", // JSON, which the reader tries first
        kMark + "  [1]\n",
        " \n\t\v\f", // blank
    };
    for (const auto& text : texts)
        for (size_t step = 1; step <= text.size() + 1; ++step)
            ASSERT_EQ(readStreamed(text, step), "whole") << "piece " << step << " of " << text;
}

namespace {

/// A body rewritten between the reader's two passes, whose own check then
/// fails at its end (as a stored body's tag does).
class RewrittenSource : public TextSource {
public:
    size_t read(char* out, size_t size) override
    {
        const std::string& text = m_pass == 1 ? m_first : m_second;
        const size_t n = std::min(size, text.size() - m_at);
        std::memcpy(out, text.data() + m_at, n);
        m_at += n;
        if (n == 0 && m_pass == 2)
            throw std::runtime_error("the body does not check out");
        return n;
    }
    void restart() override
    {
        ++m_pass;
        m_at = 0;
    }

private:
    // The change does not read, well before the end: the reader stops there.
    std::string m_first = "mode: rule\n" + repeated("k: v\n", 20000);
    std::string m_second = "mode: a: b\n" + repeated("k: v\n", 20000);
    int m_pass = 1;
    size_t m_at = 0;
};

} // namespace

TEST(StreamedProfile, ABodyChangedBetweenItsPassesFailsItsOwnCheckNotTheYamlRead)
{
    RewrittenSource source;
    try {
        yamlToPlainStreamed(source);
        FAIL() << "read a body that does not check out";
    } catch (const YamlDocumentError& e) {
        FAIL() << "the YAML error hid the body's own: " << e.what();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the body does not check out");
    }
}

namespace {

class StoredProfile : public AccountFixture {
protected:
    Json read(const QByteArray& body)
    {
        const QString file = QDir(home.path()).filePath(QStringLiteral("profiles/p.yaml"));
        QDir(home.path()).mkpath(QStringLiteral("profiles"));
        await(EncryptedProfileIo::writeAsBytes(file, body));
        return readFile();
    }
    Json readFile()
    {
        PipelineServices services { .network = quietNetwork() };
        services.homeDir = home.path();
        services.log = [this](const QString& line) { log << line; };
        services.reportIssue = [](const QString&, const QString&) {};
        ClashSetupPipeline pipeline(services);
        return await(pipeline.getProfileConfig(QStringLiteral("p")));
    }
    QStringList log;
};

} // namespace

TEST_F(StoredProfile, ReadsAndRefusesAsTheWholeTextDid)
{
    const QByteArray body = QByteArrayLiteral("\xEF\xBB\xBFmode: rule\nname: \xE8\x8A\x82\x01\n");
    EXPECT_EQ(read(body), yamlToPlain(body.mid(3).toStdString()));

    // A tag that does not check out: no document, the message of a body
    // that does not decrypt.
    const QString file = QDir(home.path()).filePath(QStringLiteral("profiles/p.yaml"));
    QByteArray damaged = AccountFixture::readFile(file);
    damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 1);
    writeFile(file, damaged);
    try {
        readFile();
        FAIL() << "a damaged body was read";
    } catch (const ProfileFormatError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), EncryptedProfileIo::decryptFailedMessage);
    }

    EXPECT_THROW(read(QByteArrayLiteral("k: \xFF\n")), ProfileFormatError);
    EXPECT_THROW(read(QByteArrayLiteral("k: [1\n")), YamlDocumentError);
    EXPECT_EQ(read(QByteArrayLiteral(" \n\t")), Json::object());
    EXPECT_TRUE(log.contains(QStringLiteral("[getProfileConfig] profile yaml is empty: ") + file));
    EXPECT_EQ(read(QByteArrayLiteral("<html><body>Login</body></html>")), Json::object());
    EXPECT_TRUE(log.last().contains(QStringLiteral("content=html")));
    EXPECT_EQ(read(QByteArrayLiteral("{\"mode\": \"global\"}")), Json::parse(R"({"mode":"global"})"));
}
