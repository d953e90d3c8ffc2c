/*
 * Checks how the text of a profile, YAML or JSON, becomes a Json document that keeps key order,
 * and how the setup pipeline copes when that text is odd, huge or broken. The earlier tests hand
 * strings straight to yamlToPlain and pin either the exact document or a YamlDocumentError. The
 * GetProfileConfig and HostileProfiles tests go through a ClashSetupPipeline instead, first
 * writing a profile under a temporary home and then waiting on getProfileConfig or getSetupParams.
 * The last tests hold the lighter node check, configHasRealNodes, to the answer that the fully
 * built document gives.
 */
#include "common/storage/app_path.h"
#include "common/storage/profile_paths.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/config_fingerprint.h"
#include "pipeline/config_sanity.h"

#include "clash_fixture.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace kestivo;
using namespace kestivo::test;

TEST(YamlToPlain, TypesScalarsByTheCoreSchemaAndMergesKeys)
{
    const Json doc = yaml(R"(
port: 7890
quoted: '7890'
yes: yes
on: true
nothing: ~
hex: 0x1F
real: 1.5
big: 123456789012345678901234567890
base: &base {a: 2, b: 3}
merged:
  a: 1
  <<: *base
multi:
  <<: [{c: 1, d: 1}, {c: 2, e: 2}]
  z: 0
)");
    EXPECT_EQ(doc["port"], 7890);
    EXPECT_EQ(doc["quoted"], "7890");
    // In the core schema yes is no boolean, so it stays text both as key and as value; true in the
    // next check is one.
    EXPECT_EQ(doc["yes"], "yes");
    EXPECT_EQ(doc["on"], true);
    EXPECT_TRUE(doc["nothing"].is_null());
    EXPECT_EQ(doc["hex"], 31);
    EXPECT_EQ(doc["real"], 1.5);
    // The number does not fit in 64 bits. It is kept as text, so that no digit is lost to
    // rounding.
    EXPECT_EQ(doc["big"], "123456789012345678901234567890");
    // The dump pins order as well as values: the mapping's own a: 1 beats the merged a: 2, and b,
    // which it lacks, is added behind.
    EXPECT_EQ(doc["merged"].dump(), R"({"a":1,"b":3})");
    // In a list of merged mappings the earlier one wins, so c is 1 and not 2. The merged keys
    // follow z although the merge key is written before it.
    EXPECT_EQ(doc["multi"].dump(), R"({"z":0,"c":1,"d":1,"e":2})");
}

TEST(YamlToPlain, ReadsTrickyTextsIntoTheSameDocumentsAsEver)
{
    // Each text's document as the reader has always made it.
    const struct {
        // Rows worth knowing before changing the scalar rules: 0o17 is octal 15 but 017 is decimal
        // 17, and -0x1, 0X1F and 1_000 stay text. A quoted or !!str 7890 is text, while !!int "12"
        // is a number.
        std::string text;
        // The expected dump, not a parsed value, because it also tells 1000.0 from 1000 and fixes
        // the order of keys. A repeated key keeps its first place and takes its last value: k: 1,
        // k: 2, other: 3, k: 4 gives {"k":4,"other":3}. Infinity shows up as null, since JSON has
        // no way to write it.
        std::string document;
    } cases[] = {
        { "base: &b {a: 1, b: 2}\nm:\n  <<: *b\n  b: 3\nn: {<<: [*b, {c: 4}], a: 0}\n",
          R"({"base":{"a":1,"b":2},"m":{"b":3,"a":1},"n":{"a":0,"b":2,"c":4}})" },
        { "a: &x [1, 2]\nb: *x\nc: &x v\nd: *x\n", R"({"a":[1,2],"b":[1,2],"c":"v","d":"v"})" },
        { "a: &anc\n  b: &inner 1\n  c: *inner\nd: *anc\n", R"({"a":{"b":1,"c":1},"d":{"b":1,"c":1}})" },
        { "q1: '7890'\nq2: \"7890\"\np: 7890\nt: !!str 7890\ni: !!int \"12\"\nbang: ! 12\nlocal: !foo 12\n",
          R"({"q1":"7890","q2":"7890","p":7890,"t":"7890","i":12,"bang":"12","local":12})" },
        { "y: yes\nn: no\non: on\noff: off\nY: Yes\nT: True\nF: FALSE\nt2: tRue\n",
          R"({"y":"yes","n":"no","on":"on","off":"off","Y":"Yes","T":true,"F":false,"t2":"tRue"})" },
        { "o: 0o17\no2: 017\nh: 0x1F\nh2: 0X1F\nhn: -0x1\nb: 0b101\nbig: 99999999999999999999\n"
          "neg: -9223372036854775808\npos: +12\n",
          R"({"o":15,"o2":17,"h":31,"h2":"0X1F","hn":"-0x1","b":"0b101","big":"99999999999999999999",)"
          R"("neg":-9223372036854775808,"pos":12})" },
        { "- -1\n- - 1\n- -.5\n- +.inf\n- 0x\n- 0o\n- 0xG\n- 00\n- -0\n- 1_000\n",
          R"([-1,[1],-0.5,null,"0x","0o","0xG",0,0,"1_000"])" },
        { "r: 1.5\ne: 1e3\ndot: .5\nend: 5.\nbad: 1.2.3\nver: 1.10\nwhen: 2001-12-14\nclock: 12:30:45\n",
          R"({"r":1.5,"e":1000.0,"dot":0.5,"end":5.0,"bad":"1.2.3","ver":1.1,"when":"2001-12-14","clock":"12:30:45"})" },
        { "a: ~\nb: null\nc: Null\nd: NULL\ne:\nf: ''\ng: \"~\"\nh: nULL\n~: tilde key\nnull: null key\n",
          R"({"a":null,"b":null,"c":null,"d":null,"e":null,"f":"","g":"~","h":"nULL","null":"null key"})" },
        { "a: !!str\nb: !foo\nc:\nd: !!null ''\ne: !!bool yes\n", R"({"a":"","b":null,"c":null,"d":null,"e":"yes"})" },
        { "lit: |\n  line1\n  line2\nfold: >\n  a\n  b\n\n  c\nkeep: |+\n  x\n\nstrip: |-\n  y\n"
          "plainmulti: a\n  b\n  c\ndq: \"a\\\n  b\\tc\\u00e9\\x41\"\nsq: 'it''s\n  two'\n",
          R"({"lit":"line1\nline2\n","fold":"a b\nc\n","keep":"x\n\n","strip":"y","plainmulti":"a b c",)"
          R"("dq":"ab\tcéA","sq":"it's two"})" },
        { "a: 1\r\nb: 2\r\nc: |\r\n  x\r\n  y\r\n", R"({"a":1,"b":2,"c":"x\ny\n"})" },
        { "k: 1\nk: 2\nother: 3\nk: 4\n", R"({"k":4,"other":3})" },
        { "? [a, b]\n: complex\n1: int key\n1.50: real key\ntrue: bool key\n",
          R"({"[a, b]":"complex","1":"int key","1.5":"real key","true":"bool key"})" },
        { "m:\n  <<: 5\n  a: 1\nl:\n  <<: [1, {b: 2}]\n'<<': {c: 3}\n", R"({"m":{"a":1},"l":{"b":2},"c":3})" },
        { "keys: {&k a: 1, *k : 2}\n", R"({"keys":{"a":2}})" },
        { "- a\n- b: c\n  d: e\n- &z f\n- *z\n", R"(["a",{"b":"c","d":"e"},"f","f"])" },
        { "%YAML 1.1\n---\na: 1\n...\n---\nb: 2\n", R"({"a":1})" },
        { "", "null" },
        // Raw control characters and the line breaks only YAML 1.1 knows
        // are text like any other.
        { "ctl: a\x7f"
          "b\nc1: a\xc2\x80"
          "b\nnul: \"x\x01y\"\nff: a\x0c"
          "b\n",
          Json({ { "ctl",
                   "a\x7f"
                   "b" },
                 { "c1",
                   "a\xc2\x80"
                   "b" },
                 { "nul", "x\x01y" },
                 { "ff",
                   "a\x0c"
                   "b" } })
              .dump() },
        { "a: x\xe2\x80\xa8y\nb: x\xc2\x85y\n", Json({ { "a", "x\xe2\x80\xa8y" }, { "b", "x\xc2\x85y" } }).dump() },
        { "- " + std::string(498, '[') + std::string(498, ']') + "\n",
          "[" + std::string(498, '[') + std::string(498, ']') + "]" },
    };
    // The dump of a text that was read must match to the byte; the text itself is printed on
    // failure, as the rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(yamlToPlain(c.text).dump(), c.document) << c.text;

    // An alias inside its own anchor, an unknown alias, a second mapping on one line and a tab as
    // indent are all errors. The last text marks the depth limit: 498 brackets inside the outer
    // list are read above, and one more is refused.
    for (const std::string& refused :
         { std::string("a: &r [*r]\n"), std::string("a: *undefined\n"), std::string("a: b: c\n"),
           std::string("\tindent: tab\n"), "- " + std::string(499, '[') + std::string(499, ']') + "\n" })
        EXPECT_THROW(yamlToPlain(refused), YamlDocumentError) << refused;
}

TEST(YamlToPlain, FindsAControlCharacterOrInvalidByteAtAnyOffset)
{
    // The scans for characters the reader must stand in for or repair skip
    // plain ASCII in steps of several bytes: one such byte is found wherever
    // it falls in a step.
    const struct {
        // The raw bytes put into the text, and below them the bytes expected back. The two differ
        // just for 0xFF, which cannot occur in UTF-8 and comes back as U+FFFD, the bytes EF BF BD.
        const char* written;
        const char* read;
    } cases[] = {
        { "\x01", "\x01" },         { "\x7f", "\x7f" },
        { "\xc2\x85", "\xc2\x85" }, { "\xe2\x80\xa8", "\xe2\x80\xa8" },
        { "\xff", "\xef\xbf\xbd" }, { "\xc3\xa9", "\xc3\xa9" },
    };
    // The value starts at byte 3, after "k: ", so the twenty paddings put the byte at positions 3
    // to 22 of the text. That covers every alignment within a step of up to sixteen bytes.
    for (const auto& c : cases)
        for (size_t offset = 0; offset < 20; ++offset) {
            const std::string pad(offset, 'a');
            const Json document = yamlToPlain("k: " + pad + c.written + "z\n");
            // The z behind the byte shows that the text after it survives. The empty default turns
            // a missing key into a failed comparison that names the offset, instead of an
            // exception that ends the test.
            EXPECT_EQ(document.value("k", std::string()), pad + c.read + "z") << offset << ' ' << c.written;
        }
}

TEST(YamlToPlain, RefusesHostileTextWithAClearError)
{
    // Aliases that multiply to billions of values, and nesting beyond any profile.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    // Each of the ten levels b to k lists the level before it ten times. With ten scalars in a, k
    // would stand for 10^11 of them, from a text of well under a kilobyte.
    for (char c = 'b'; c <= 'k'; ++c)
        bomb += std::string(1, c) + ": &" + c + " [*" + char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + ", *"
            + char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1)
            + ", *" + char(c - 1) + ", *" + char(c - 1) + "]\n";
    EXPECT_THROW(yamlToPlain(bomb), YamlDocumentError);
    // The brackets are never closed and go far beyond the depth limit. The reader has to answer
    // with its own exception here, not run out of stack.
    EXPECT_THROW(yamlToPlain(std::string(100000, '[')), YamlDocumentError);
    // An ordinary cut-off text must raise the same exception type, as callers catch just that one.
    EXPECT_THROW(yamlToPlain("a: [1, 2"), YamlDocumentError);
    // Invalid UTF-8 becomes replacement characters, never text the JSON writer refuses.
    const Json doc = yamlToPlain("name: \"caf\xC3\x28\"\nother: \xFF\xFE\n");
    EXPECT_NO_THROW(doc.dump());
    // C3 opens a two-byte sequence, but 28 is no continuation byte. Only the C3 is replaced, and
    // the 28 stays as the bracket it is.
    EXPECT_EQ(doc["name"], "caf\xEF\xBF\xBD(");
}

namespace {

/// A long anchored text, then levels of lists that each alias the level
/// below ten times: small on disk, gigabytes once every alias is a copy.
std::string aliasBytesBomb(int levels)
{
    // 16 KiB of text, so that bytes and not the number of values make the expansion large.
    std::string text = "s: &s \"" + std::string(16 * 1024, 'x') + "\"\n";
    std::string below = "s";
    // Level n stands for 10^(n+1) copies of the long text. With five levels l4 alone is 100000
    // times 16 KiB, about 1.6 GB; with two levels l1 is 100 copies, about 1.6 MB.
    for (int level = 0; level < levels; ++level) {
        const std::string name = "l" + std::to_string(level);
        text += name + ": &" + name + " [";
        for (int k = 0; k < 10; ++k)
            text += (k ? ", *" : "*") + below;
        text += "]\n";
        below = name;
    }
    return text;
}

} // namespace

TEST(YamlToPlain, ChargesTheBytesEveryAliasCopies)
{
    // 17 KB that would expand to 1.6 GB: refused before the copies are made,
    // and the content signature reads through the same reader.
    const auto bomb = aliasBytesBomb(5);
    // Guards the premise: the text itself must be small, or a limit on input size could explain
    // the refusal.
    EXPECT_LT(bomb.size(), 20'000u);
    try {
        yamlToPlain(bomb);
        ADD_FAILURE() << "the alias bomb was read";
    } catch (const YamlDocumentError& e) {
        // The message is checked so that a refusal for another reason, such as a syntax slip in
        // the generated text, does not pass for the alias limit.
        EXPECT_NE(std::string(e.what()).find("aliases expand beyond any real profile"), std::string::npos);
    }
    // Where yamlToPlain throws, the signature reports the same refusal as an empty optional.
    EXPECT_EQ(profileContentSignature(bomb), std::nullopt);

    // Aliases of a real size still read.
    const Json small = yamlToPlain(aliasBytesBomb(2));
    EXPECT_EQ(small["l1"].size(), 10u);
    // The last copy of the last list is looked at, and it must hold the whole 16 KiB.
    EXPECT_EQ(small["l1"][9][9].get_ref<const Json::string_t&>().size(), 16u * 1024);
}

TEST(YamlToPlain, ChargesTheCopyEveryAnchorKeeps)
{
    // Every anchor keeps a copy of its value: anchors nested hundreds deep
    // around one long text would keep hundreds of copies of it without a
    // single alias.
    std::string nested = "a: ";
    // The 200 levels are well below the accepted nesting depth, so depth cannot be the cause of
    // the refusal. Each level's anchor would keep its own copy of the 512 KiB text, about 100 MiB
    // in all.
    for (int level = 0; level < 200; ++level)
        nested += "&a" + std::to_string(level) + " [";
    nested += "\"" + std::string(512 * 1024, 'x') + "\"" + std::string(200, ']') + "\n";
    EXPECT_THROW(yamlToPlain(nested), YamlDocumentError);

    // A profile that anchors its big lists once still reads.
    std::string anchored = "proxies: &all [";
    // Roughly 2 MB of names, held once for the anchor and once more for the alias. The limit has
    // to leave room for this, so lowering it can break large but ordinary profiles.
    for (int k = 0; k < 2000; ++k)
        anchored += (k ? ", \"" : "\"") + std::string(1000, 'n') + std::to_string(k) + "\"";
    anchored += "]\nsame: *all\n";
    EXPECT_EQ(yamlToPlain(anchored)["same"].size(), 2000u);
}

TEST(YamlToPlain, ReadsUtf16And32TextWithOrWithoutAByteOrderMark)
{
    // The flag characters lie outside the basic plane, so each takes two units in UTF-16 and one
    // in UTF-32. This makes the reader join surrogate pairs as well as swap bytes.
    const QString text = QStringLiteral("name: \"\U0001F1ED\U0001F1F0 香港\"\nport: 7890\n");
    const Json expected = Json::parse(R"({"name":"\uD83C\uDDED\uD83C\uDDF0 香港","port":7890})");
    QByteArray le("\xFF\xFE", 2);
    QByteArray be("\xFE\xFF", 2);
    // Each 16-bit unit is split by hand, low byte first for one array and high byte first for the
    // other, so the result does not depend on the machine's own byte order.
    for (const char16_t unit : text.toStdU16String()) {
        le.append(char(unit & 0xFF)).append(char(unit >> 8));
        be.append(char(unit >> 8)).append(char(unit & 0xFF));
    }
    // The length is given because the mark contains zero bytes, at which a plain C string would
    // end. Its first two bytes equal the UTF-16 little-endian mark, so the reader has to look at
    // all four to tell them apart.
    QByteArray le32("\xFF\xFE\0\0", 4);
    for (const char32_t point : text.toStdU32String())
        for (int shift = 0; shift < 32; shift += 8)
            le32.append(char((point >> shift) & 0xFF));
    // Without a byte-order mark the first character's zero bytes name the
    // encoding, as YAML reads it.
    const QByteArray leBare = le.sliced(2);
    const QByteArray beBare = be.sliced(2);
    for (const auto& bytes : { le, be, le32, leBare, beBare })
        EXPECT_EQ(yamlToPlain(std::string_view(bytes.constData(), size_t(bytes.size()))), expected)
            << bytes.toHex().left(16).constData();
    // A lone surrogate or a cut-off unit in wide text still gives text the
    // JSON writer takes.
    for (const auto& broken :
         { QByteArray("\xFF\xFEn\0:\0 \0\x00\xD8x\0", 12), QByteArray("\xFE\xFF\0n\0:\0 \0", 9) }) {
        try {
            EXPECT_NO_THROW(yamlToPlain(std::string_view(broken.constData(), size_t(broken.size()))).dump());
        } catch (const YamlDocumentError&) { }
    }
}

TEST(YamlToPlain, ReadsJsonWithEscapedSurrogatePairs)
{
    // The tag holds an escaped backslash followed by the letters uD83C. That is plain text and
    // must not be taken for half of a surrogate pair.
    const Json doc = yamlToPlain(R"({"proxies": [{"name": "\uD83C\uDDED\uD83C\uDDF0 HK", "port": 443}],)"
                                 R"( "mode": "rule", "tag": "a\\uD83C"})");
    EXPECT_EQ(doc["proxies"][0]["name"], "\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0 HK");
    EXPECT_EQ(doc["proxies"][0]["port"], 443);
    EXPECT_EQ(doc["tag"], "a\\uD83C");
    EXPECT_EQ(doc.begin().key(), "proxies");
    // A UTF-8 byte-order mark and a space before the brace must not keep the pair from being
    // joined.
    EXPECT_EQ(yamlToPlain("\xEF\xBB\xBF {\"name\": \"\\uD83C\\uDDED\"}")["name"], "\xF0\x9F\x87\xAD");
    // JSON that is only YAML (unquoted keys) still reads; a lone surrogate
    // and nesting past any profile are refused.
    EXPECT_EQ(yamlToPlain("{mode: rule}")["mode"], "rule");
    EXPECT_THROW(yamlToPlain(R"({"name": "\uD83C x"})"), YamlDocumentError);
    EXPECT_THROW(yamlToPlain(std::string(5000, '[') + std::string(5000, ']')), YamlDocumentError);
}

TEST(YamlToPlain, JsonProfilesKeepTheirOrderAndTheLastOfRepeatedKeys)
{
    std::string hosts;
    for (int i = 0; i < 20000; ++i)
        hosts += (i ? ",\"h" : "\"h") + std::to_string(i) + ".example\":\"10.0.0." + std::to_string(i % 250) + "\"";
    // Both h7.example and mode appear a second time, after all the other entries, once inside a
    // large mapping and once at the root.
    const Json doc
        = yamlToPlain(R"({"mode":"rule","hosts":{)" + hosts + R"(,"h7.example":"10.9.9.9"},"mode":"global"})");
    EXPECT_EQ(doc.begin().key(), "mode");
    EXPECT_EQ(doc["mode"], "global");
    const Json& map = doc["hosts"];
    // An assertion that stops the test, because the iterator steps below would run past the end of
    // a shorter mapping. The size also shows that the repeated host added no entry.
    ASSERT_EQ(map.size(), 20000u);
    const auto seventh = std::next(map.begin(), 7);
    // The host is still at index 7, where it was first written, with the value written last. The
    // check on the final key shows that it was not moved to the end.
    EXPECT_EQ(seventh.key(), "h7.example");
    EXPECT_EQ(seventh.value(), "10.9.9.9");
    EXPECT_EQ(std::prev(map.end()).key(), "h19999.example");
}

TEST(YamlToPlain, RefusesAJsonProfileOfMoreValuesThanAnyRealOne)
{
    // A million tiny values in two megabytes, which no real profile holds.
    std::string rules = "[0";
    // One zero is already there, so the loop brings the list to exactly 2^20 values. They have
    // almost no bytes and no nesting, which leaves the count as the thing to refuse.
    for (int i = 1; i < (1 << 20); ++i)
        rules += ",0";
    try {
        yamlToPlain(R"({"rules":)" + rules + "]}");
        FAIL() << "read";
    } catch (const YamlDocumentError& e) {
        // JSON input is refused in the same words as YAML, down to the "profile YAML" prefix.
        EXPECT_STREQ(e.what(), "profile YAML: more values than any real profile");
    }
}

TEST(GetProfileConfig, MissingBlankAndNonMappingBodiesGiveAnEmptyDocument)
{
    PipelineHarness h;
    // A profile that is not on disk counts as empty and not as an error; the log line is what
    // tells the two apart.
    EXPECT_EQ(await(h.pipeline().getProfileConfig(QStringLiteral("nope"))), Json::object());
    EXPECT_TRUE(h.log.contains(QStringLiteral("[getProfileConfig] profile file missing: ")));

    h.writeProfile("blank", "  \n\t");
    EXPECT_EQ(await(h.pipeline().getProfileConfig(QStringLiteral("blank"))), Json::object());
    EXPECT_TRUE(h.log.contains(QStringLiteral("[getProfileConfig] profile yaml is empty: ")));

    h.writeProfile("html", "<!DOCTYPE html><html><body>Login</body></html>");
    EXPECT_EQ(await(h.pipeline().getProfileConfig(QStringLiteral("html"))), Json::object());
    // The text is valid enough to parse but is no mapping, so an issue with the profile's id is
    // reported besides the empty document. The list holds this one entry although the two calls
    // before also gave an empty document.
    EXPECT_EQ(h.issues, QStringList { QStringLiteral("profile_invalid_content:html") });
    EXPECT_TRUE(h.log.contains(QStringLiteral("content=html")));

    // Broken syntax is treated differently from a body of the wrong kind: the exception reaches
    // the caller.
    h.writeProfile("bad", "proxies: [1, 2");
    EXPECT_THROW(await(h.pipeline().getProfileConfig(QStringLiteral("bad"))), YamlDocumentError);
}

TEST(GetProfileConfig, RetriesAFailedReadOnceAndNoticesAVanishedFile)
{
    PipelineHarness h;
    h.writeProfile("p", "mode: rule\n");
    h.reader->failNextRead = true;
    EXPECT_EQ(await(h.pipeline().getProfileConfig(QStringLiteral("p"))), Json::parse(R"({"mode":"rule"})"));
    // The failed attempt counts too, so two reads mean one failure and a single retry.
    EXPECT_EQ(h.reader->reads, 2);
    EXPECT_TRUE(h.log.contains(QStringLiteral("[getProfileConfig] read failed once (5), retrying")));

    h.reader->failNextRead = true;
    // The file is deleted from inside the failure callback, between the failed read and the retry.
    // The pipeline has to notice this and give an empty document, not pass on a read error.
    h.reader->onFailure = [&] { QFile::remove(h.home.filePath(QStringLiteral("profiles/p.yaml"))); };
    EXPECT_EQ(await(h.pipeline().getProfileConfig(QStringLiteral("p"))), Json::object());
    EXPECT_TRUE(h.log.contains(QStringLiteral("[getProfileConfig] profile file vanished: ")));
}

TEST(GetProfileConfig, RefusesAnIdThatIsNotOnePlainFileName)
{
    PipelineHarness h;
    // A .yaml file beside profiles/ that a crafted id would reach.
    QFile outside(h.home.filePath(QStringLiteral("secret.yaml")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("mode: global\n");
    outside.close();
    // With .yaml appended, "../secret" would name the file written above. The others are the
    // directory names, an empty id, both kinds of separator, an absolute path and a line break.
    for (const auto* id : { "../secret", "..", ".", "", "a/b", "a\\b", "/etc/x", "a\nb" }) {
        EXPECT_THROW(await(h.pipeline().getProfileConfig(QString::fromUtf8(id))), InvalidProfileIdError) << id;
        EXPECT_THROW(await(h.pipeline().getSetupParams(h.configWith(QString::fromUtf8(id)), {})), InvalidProfileIdError)
            << id;
    }
    // No read at all was counted, so the id is rejected before the file is touched, on both entry
    // points.
    EXPECT_EQ(h.reader->reads, 0);
    // Two dots inside a longer name are fine. A check that merely searched for ".." would lock out
    // such an id.
    h.writeProfile(QStringLiteral("1700000000000..x"), "mode: rule\n");
    EXPECT_EQ(await(h.pipeline().getProfileConfig(QStringLiteral("1700000000000..x")))["mode"], "rule");
}

TEST(GetProfileConfig, DefaultHomeIsTheApplicationPathsHome)
{
    // No homeDir is set here, so the pipeline has to fall back to the paths that appPath gives.
    PipelineServices services { .network = quietNetwork() };
    services.log = [](const QString&) {};
    ClashSetupPipeline pipeline(services);
    EXPECT_EQ(pipeline.profilePath(QStringLiteral("p")), appPath().getProfilePath(QStringLiteral("p")));
    EXPECT_EQ(pipeline.sharedRuleProviderPath(QStringLiteral("http://a")),
              appPath().getSharedRuleProviderPath(QStringLiteral("http://a")));
}

TEST(GetProfileConfig, DefaultReaderTakesThePlainBodiesOfTheProfileStore)
{
    QTemporaryDir home;
    // Opening a QFile for writing does not create missing directories, so the folder must exist
    // first.
    QDir(home.path()).mkpath(QStringLiteral("profiles"));
    QFile file(home.filePath(QStringLiteral("profiles/p.yaml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mode: global\n");
    // Closing flushes the buffered text; the pipeline opens the file by its path and would
    // otherwise find it empty.
    file.close();
    PipelineServices services { .network = quietNetwork() };
    services.homeDir = home.path();
    services.log = [](const QString&) {};
    // No reader is supplied either, unlike in the harness tests, so this runs the pipeline's own
    // one on a real file.
    ClashSetupPipeline pipeline(services);
    EXPECT_EQ(await(pipeline.getProfileConfig(QStringLiteral("p"))), Json::parse(R"({"mode":"global"})"));
}

TEST(ClassifyNonMapProfileText, NamesTheKind)
{
    EXPECT_EQ(classifyNonMapProfileText(QStringLiteral("  ")), QStringLiteral("empty"));
    EXPECT_EQ(classifyNonMapProfileText(QStringLiteral("<html>")), QStringLiteral("html"));
    EXPECT_EQ(classifyNonMapProfileText(QStringLiteral("[1]")), QStringLiteral("json"));
    EXPECT_EQ(classifyNonMapProfileText(QStringLiteral("c3M6Ly9hZXMtMTI4LWdjbQ==")), QStringLiteral("base64"));
    EXPECT_EQ(classifyNonMapProfileText(QStringLiteral("just words")), QStringLiteral("text"));
}

TEST(HostileProfiles, WrongTypesGiveAClearErrorOrACleanedDocument)
{
    // Keys the pipeline must write into: a clear error naming the key.
    for (const char* body : { "tun: [1]\n", "dns: text\n", "rules: {a: 1}\n", "hosts: 3\n", "proxy-providers: []\n",
                              "proxy-groups: 5\n" }) {
        // A fresh harness for each body, so that no state from one refused profile reaches the
        // next.
        PipelineHarness h;
        h.writeProfile("p", body);
        EXPECT_THROW(await(h.pipeline().getSetupParams(h.configWith("p"), {})), ProfileDocumentError) << body;
    }
    // Everything else of the wrong kind is passed over.
    PipelineHarness h;
    // Besides the wrong types, the groups refer to themselves and to each other: G names itself in
    // a string where a list belongs, and H and G2 list themselves. The build has to finish in
    // spite of these loops.
    h.writeProfile("p", R"(
proxies: [1, [2], {name: 3, type: ss}, {name: A, type: socks5, server: a, port: 1, ip-stack: 4, reality-opts: 5}]
proxy-groups: [7, {name: G, type: url-test, proxies: G, interval: x}, {name: H, type: select, proxies: [H, G, A]},
               {name: G2, type: select, proxies: [H, G2]}]
rules: [1, {a: b}, 'MATCH,H']
sub-rules: [x]
sniffer: {sniff: [1], skip-domain: 3}
experimental: 9
geox-url: [1]
ntp: 2
tunnels: {x: 1}
)");
    const auto params = await(h.pipeline().getSetupParams(h.configWith("p"), {}));
    // The number, the list and the node whose name is 3 are dropped, which leaves A. Its own
    // ip-stack and reality-opts are of the wrong type too, but that does not cost the node its
    // place.
    EXPECT_EQ(params.config["proxies"].size(), 1u);
    // The profile has experimental: 9, which cannot hold a key. The value is replaced by a mapping
    // so that the pipeline can still write its setting.
    EXPECT_EQ(params.config["experimental"]["zuvi-block-quic"], true);
    EXPECT_NO_THROW(params.config.dump());
}

namespace {

/// Random edits of a fixture's text: cut, duplicate, swap and garble bytes.
std::string mutate(std::string text, std::mt19937& random)
{
    const int edits = 1 + int(random() % 8);
    // The emptiness check is needed on every turn: an erase can remove the last byte, and the next
    // modulo by text.size() would then divide by zero.
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const size_t at = random() % text.size();
        // Between 1 and 40 bytes, cut to what is left behind the chosen position.
        const size_t length = std::min<size_t>(text.size() - at, 1 + random() % 40);
        switch (random() % 5) {
        case 0:
            text.erase(at, length);
            break;
        case 1:
            // substr returns a separate string, so the text can be inserted into itself without
            // reading bytes that are being moved.
            text.insert(at, text.substr(random() % text.size(), length));
            break;
        case 2:
            // Any byte value may appear, including ones that break UTF-8 or are control
            // characters.
            text[at] = static_cast<char>(random() % 256);
            break;
        case 3:
            // One to four copies of a character that has a meaning in YAML. The literal has eleven
            // characters, so the modulo must change with it.
            text.insert(at, std::string(1 + random() % 4, "-:[{&*!,' \n"[random() % 11]));
            break;
        default:
            std::swap(text[at], text[random() % text.size()]);
        }
    }
    return text;
}

} // namespace

TEST(HostileProfiles, RandomMutationsNeverCrash)
{
    const auto original = fixtureText(QStringLiteral("profile.yaml")).toStdString();
    // The fixed seed gives the same sequence of numbers on every run, so a failing round can be
    // repeated.
    std::mt19937 random(20240611);
    PipelineHarness h;
    int built = 0;
    for (int round = 0; round < 300; ++round) {
        const auto text = mutate(original, random);
        h.writeProfile("p", QByteArray::fromStdString(text));
        // The two error types below are accepted outcomes. Any other exception leaves the block
        // and fails the test, and so does a strict dump that meets invalid UTF-8.
        try {
            const auto params = await(h.pipeline().getSetupParams(h.configWith("p"), {}));
            (void)params.config.dump(-1, ' ', false, Json::error_handler_t::strict);
            ++built;
        } catch (const YamlDocumentError&) {
        } catch (const ProfileDocumentError&) { }
    }
    // Without this the test would also pass if every mutated profile were refused and none ever
    // got through the whole build.
    EXPECT_GT(built, 0);
}

TEST(HostileProfiles, TenMegabytesOfJunk)
{
    std::mt19937 random(7);
    std::string junk(10 * 1024 * 1024, '\0');
    for (auto& c : junk)
        c = static_cast<char>(random() % 256);
    PipelineHarness h;
    h.writeProfile("p", QByteArray::fromStdString(junk));
    // Either outcome will do: a document that is an object, or a refusal that carries the reader's
    // own prefix.
    try {
        const auto params = await(h.pipeline().getSetupParams(h.configWith("p"), {}));
        EXPECT_TRUE(params.config.is_object());
    } catch (const YamlDocumentError& e) {
        EXPECT_NE(std::string(e.what()).find("profile YAML"), std::string::npos);
    }
}

TEST(RealNodeCheck, AnswersAsTheWholeDocumentDoesWithoutBuildingIt)
{
    // The fallback entry stands first, so a check that stopped at the first node would answer
    // wrongly. Names starting with __zuvi_api_ do not count as real, while a missing, null or
    // numeric name does.
    const std::string nodes = "proxies:\n  - {name: __zuvi_api_main__, type: ss}\n  - {name: HK, type: ss}\n";
    const struct {
        const char* what;
        std::string text;
        // The expected answer for both checks. Text that cannot be read as a whole counts as
        // having no real node, even when one stands before the error.
        bool real;
    } cases[] = {
        { "a real node after a fallback entry", nodes, true },
        { "only fallback entries", "proxies: [{name: __zuvi_api_main__}, x, [1]]\n", false },
        { "a node without a name", "proxies: [{type: ss}]\n", true },
        { "a node named null", "proxies: [{name: ~}]\n", true },
        { "a numeric name", "proxies: [{name: 12}]\n", true },
        { "a later proxies key replaces the first", nodes + "proxies: []\n", false },
        { "a later proxies key brings the nodes", "proxies: []\n" + nodes, true },
        { "non-empty providers", "proxy-providers: {p: {type: http}}\nproxies: []\n", true },
        { "empty providers", "proxy-providers: {}\n", false },
        { "providers that are a list", "proxy-providers: [a]\n", false },
        { "providers by a merge key", "base: &b {p: {type: http}}\nproxy-providers: {<<: *b}\n", true },
        { "an empty merge into providers", "proxy-providers: {<<: {}}\n", false },
        { "nodes by an alias", "all: &n [{name: HK}]\nproxies: *n\n", true },
        { "a name by a merge key", "proxies: [{<<: {name: __zuvi_api_x__}}]\n", false },
        { "the root merges the nodes in", "<<: {proxies: [{name: HK}]}\n", true },
        { "nodes nested elsewhere", "other: {proxies: [{name: HK}]}\n", false },
        { "a syntax error after the nodes", nodes + "rules: [\n", false },
        { "an undefined alias after the nodes", nodes + "rules: *missing\n", false },
        { "nodes in JSON", R"({"proxies": [{"name": "HK"}]})", true },
        { "a list at the root", "- {name: HK}\n", false },
    };
    for (const auto& c : cases) {
        // Stays false when the reader throws, which is how a refused document enters the
        // comparison.
        bool whole = false;
        try {
            whole = rawConfigHasRealNodes(yamlToPlain(c.text));
        } catch (const YamlDocumentError&) { }
        EXPECT_EQ(whole, c.real) << c.what;
        // The lighter check must agree in each case, including merge keys, aliases and a later
        // proxies key that replaces an earlier one. It therefore cannot answer yes at the first
        // node it sees.
        EXPECT_EQ(configHasRealNodes(QString::fromStdString(c.text)), c.real) << c.what;
    }

    // Anchors that keep copies past the whole reader's bound: refused alike.
    std::string nested = nodes + "rules: ";
    for (int level = 0; level < 200; ++level)
        nested += "&a" + std::to_string(level) + " [";
    nested += "\"" + std::string(512 * 1024, 'x') + "\"" + std::string(200, ']') + "\n";
    EXPECT_THROW(yamlToPlain(nested), YamlDocumentError);
    EXPECT_FALSE(configHasRealNodes(QString::fromStdString(nested)));
}

TEST(RealNodeCheck, KeepsOneNodeAndNullsTheRestOfTheRoot)
{
    std::string text = "mode: rule\nrules: [MATCH,DIRECT]\nproxies:\n";
    for (int i = 0; i < 3000; ++i)
        text += "  - {name: \"HK " + std::to_string(i) + "\", type: ss, server: s, port: 1}\n";
    // The predicate accepts any entry with a name, so the first of the 3000 nodes already
    // satisfies it and the others are left out.
    const Json skeleton = yamlNodeSkeleton(text, [](const Json& entry) { return entry.contains("name"); });
    // The other root keys stay in place with null as their value, so it can still be seen that
    // they were there, without the cost of their contents.
    EXPECT_EQ(skeleton.dump(),
              R"({"mode":null,"rules":null,"proxies":[{"name":"HK 0","type":"ss","server":"s","port":1}]})");
}
