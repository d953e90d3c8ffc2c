// Port, key and core integrity: where the helper takes them from and how
// the core and the home directory are checked.

#include "service/helper_settings.h"

#include "support/helper_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestivo::helper;

namespace {

/// Sets (or, with a null value, removes) environment variables for a scope.
using Vars = QList<QPair<const char*, QByteArray>>;

// Restores in its destructor what its constructor replaced, so one case's variables can't leak
// into the next. Scopes may nest, since inner ones are undone first. List each name once: values
// go back in insertion order, so a duplicate would end on the value its first entry set. Names are
// kept as pointers and must outlive the scope, as string literals do.
class EnvScope {
public:
    explicit EnvScope(const Vars& values)
    {
        for (const auto& [name, value] : values) {
            // An optional keeps "was unset" apart from "was set but empty"; qgetenv alone returns
            // an empty array for both.
            m_saved.append({ name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
            // A null array, written {}, removes the variable, while "" sets it to an empty value.
            // The key cases below depend on that difference.
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        }
    }
    ~EnvScope()
    {
        for (const auto& [name, value] : m_saved)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

private:
    QList<QPair<const char*, std::optional<QByteArray>>> m_saved;
};

// Puts a program name first, so that args stand where a real command line has them.
HelperSettings withArgs(QStringList args)
{
    return HelperSettings(QStringList { "helper" } + args);
}

/// Writes a file private to its owner (key files count only then).
void writeFile(const QString& path, const QByteArray& content, mode_t mode = 0600)
{
    QFile file(path);
    // Later steps rewrite the same path. Truncating keeps the file's owner, and the chmod after
    // closing sets the exact mode whatever the umask or the file's earlier mode.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

int openDir(const QString& path)
{
    // O_PATH gives a handle that names the directory without opening it for reading. The caller
    // owns the descriptor, which is -1 on failure.
    return ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

TEST(HelperSettings, Port)
{
    struct Case {
        QStringList args;
        QByteArray env; // null: unset
        quint16 port;
    };
    // The argument wins over the variable, and 47890 is left when neither is usable. So "0" and
    // "65536" fall through to 8080 from the environment, while "-1" with nothing set ends at
    // 47890. Blanks and a plus sign are accepted, the "--port=1234" form is not, and the first of
    // two --port arguments counts.
    const QList<Case> cases {
        { { "--port", "0" }, "8080", 8080 },
        { { "--port", " 1234 " }, {}, 1234 },
        { { "--port", "+80" }, {}, 80 },
        { { "--port", "65536" }, "8080", 8080 },
        { { "--port", "-1" }, {}, 47890 },
        { { "--port=1234" }, {}, 47890 },
        { { "--port", "1", "--port", "2" }, {}, 1 },
        { { "--port" }, "x", 47890 },
        { {}, " 9000\n", 9000 },
    };
    for (const auto& c : cases) {
        EnvScope env(Vars { { "ZUVI_HELPER_PORT", c.env } });
        EXPECT_EQ(withArgs(c.args).resolvePort(), c.port) << c.args.join(' ').toStdString();
    }
}

// A missing or blank value falls back to the default name; a usable one is trimmed, and the first
// occurrence wins.
TEST(HelperSettings, ServiceName)
{
    EXPECT_EQ(withArgs({}).resolveServiceName(), "ZuviHelperService");
    EXPECT_EQ(withArgs({ "--service-name" }).resolveServiceName(), "ZuviHelperService");
    EXPECT_EQ(withArgs({ "--service-name", "   " }).resolveServiceName(), "ZuviHelperService");
    EXPECT_EQ(withArgs({ "--service-name", " a ", "--service-name", "b" }).resolveServiceName(), "a");
}

TEST(HelperSettings, KeyAndDigestSources)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("key");
    writeFile(file, "file-key\r\n");
    // The byte E9 followed by "y" is not valid UTF-8, so this file must yield no key.
    writeFile(dir.filePath("latin1"), "k\xe9y");
    writeFile(dir.filePath("group-writable"), "key", 0620);
    writeFile(dir.filePath("world-readable"), "key", 0604);
    writeFile(dir.filePath("users"), "key");
    // Needs the right to change owners, in practice root. The mode stays 0600, so ownership is the
    // only reason to refuse this file.
    ASSERT_EQ(::chown(QFile::encodeName(dir.filePath("users")).constData(), 65534, 65534), 0);
    const QStringList withFile { "--auth-file", file };
    struct Case {
        QByteArray auth;
        QByteArray token;
        QStringList args;
        QString key;
    };
    // AUTH comes first, then the key file, then TOKEN, then the built-in key. A source that is
    // present but unusable does not open the way to the last two: an empty AUTH with TOKEN "tok"
    // gives "", and so does a bad key file with the same TOKEN. A blank AUTH still lets a given
    // key file answer.
    const QList<Case> cases {
        { "  env-key \t", {}, withFile, "env-key" },
        { "   ", {}, withFile, "file-key" },
        { "   ", {}, {}, "" },
        { {}, {}, { "--auth-file", dir.filePath("missing") }, "" },
        { {}, "tok", { "--auth-file", dir.filePath("latin1") }, "" },
        { {}, {}, { "--auth-file", dir.filePath("group-writable") }, "" },
        { {}, {}, { "--auth-file", dir.filePath("world-readable") }, "" },
        { {}, {}, { "--auth-file", dir.filePath("users") }, "" },
        { {}, {}, {}, HelperSettings::builtDefaultKey() },
        { {}, "tok", {}, "tok" },
        { "", "tok", {}, "" },
    };
    for (const auto& c : cases) {
        EnvScope env(Vars { { "AUTH", c.auth }, { "TOKEN", c.token } });
        EXPECT_EQ(withArgs(c.args).resolveAuthKey(), c.key) << c.auth.constData() << "|" << c.token.constData();
    }
    {
        EnvScope env(Vars { { "TOKEN", QByteArray(" ABC ") } });
        // As a core digest, TOKEN is taken as it stands, with neither blanks nor case changed.
        EXPECT_EQ(withArgs({}).expectedCoreHash(), " ABC ");
    }
    EnvScope env(Vars { { "TOKEN", QByteArray() } });
    EXPECT_EQ(withArgs({}).expectedCoreHash(), HelperSettings::builtCoreDigest());
    // A SHA-256 digest is 32 bytes, hence 64 hex digits.
    EXPECT_EQ(HelperSettings::builtCoreDigest().size(), 64);
}

// Checks results, not timing: a difference in the last character and a longer string with the same
// beginning must both be noticed.
TEST(HelperSettings, ConstantTimeEquals)
{
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
}

TEST(HelperSettings, HomeProof)
{
    QTemporaryDir dir;
    const QString key = "k1";
    const kestivo::helper::UniqueFd home(openDir(dir.path()));
    const QString none = "-d outside data dir (no .helper_auth)";
    // An empty result means the proof holds; any other text is the reason for refusal. The steps
    // below reuse one directory, so their order matters.
    EXPECT_EQ(checkHomeProof(home.get(), key), none);
    QDir(dir.path()).mkdir(".helper_auth");
    EXPECT_EQ(checkHomeProof(home.get(), key), none);
    QDir(dir.path()).rmdir(".helper_auth");
    writeFile(dir.filePath("elsewhere"), "k1");
    // The link's target is private and holds the right key, so the link itself is what gets
    // refused.
    QFile::link(dir.filePath("elsewhere"), dir.filePath(".helper_auth"));
    EXPECT_EQ(checkHomeProof(home.get(), key), none);
    // Without this removal the next write would follow the link and change "elsewhere" instead.
    QFile::remove(dir.filePath(".helper_auth"));
    // Differs from the key in case only, so the comparison must be exact; the next write shows
    // that surrounding whitespace is ignored.
    writeFile(dir.filePath(".helper_auth"), "K1");
    EXPECT_EQ(checkHomeProof(home.get(), key), "-d outside data dir (.helper_auth mismatch)");
    writeFile(dir.filePath(".helper_auth"), " k1\n");
    EXPECT_EQ(checkHomeProof(home.get(), key), "");

    // Readable or writable by others, or owned by another user than the
    // home's: the key no longer proves anything.
    const QString open = "-d outside data dir (.helper_auth is open to other users)";
    // The content is right each time, so the mode alone decides: group write, group read, then
    // read and write or just read for others.
    for (mode_t mode : { 0620, 0640, 0606, 0604 }) {
        writeFile(dir.filePath(".helper_auth"), "k1", mode);
        EXPECT_EQ(checkHomeProof(home.get(), key), open) << mode;
    }
    // Back to 0600, so that the owner is the only thing wrong in the next check.
    writeFile(dir.filePath(".helper_auth"), "k1");
    ASSERT_EQ(::chown(QFile::encodeName(dir.filePath(".helper_auth")).constData(), 65534, 65534), 0);
    EXPECT_EQ(checkHomeProof(home.get(), key), open);
    // The home's owner may hold it.
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534), 0);
    // The descriptor was opened before the home changed hands but still refers to the same
    // directory, so the new owner is seen and matches the file's.
    EXPECT_EQ(checkHomeProof(home.get(), key), "");
}

TEST(HelperSettings, CoreIntegrity)
{
    QTemporaryDir dir;
    const QString helper = dir.filePath("zuvi-helper-service");
    const QString core = dir.filePath("ZuviCore");
    writeFile(helper, "helper");
    writeFile(core, "core");
    const QString digest = kestivo::test::sha256Of(core);
    // Makes the digest of the fake core the expected one, so the checks below can fail for other
    // reasons than the hash.
    EnvScope env(Vars { { "TOKEN", digest.toUtf8() } });
    const auto settings = withArgs({});

    EXPECT_EQ(checkCorePath(core, settings, helper).canonicalPath, core);
    // A link elsewhere to the core in the helper's directory passes.
    QTemporaryDir other;
    QFile::link(core, other.filePath("link"));
    EXPECT_EQ(checkCorePath(other.filePath("link"), settings, helper).canonicalPath, core);

    QDir(dir.path()).mkpath("sub");
    // Same bytes and so the same digest: only the location can refuse this copy.
    writeFile(dir.filePath("sub/ZuviCore"), "core");
    EXPECT_EQ(checkCorePath(dir.filePath("sub/ZuviCore"), settings, helper).error,
              "core must be in the helper's own directory (" + dir.path() + "), got " + dir.filePath("sub/ZuviCore"));
    QDir(dir.path()).mkpath("adir");
    EXPECT_EQ(checkCorePath(dir.filePath("adir"), settings, helper).error,
              "core path is not a file: " + dir.filePath("adir"));
    EXPECT_TRUE(
        checkCorePath(dir.filePath("missing"), settings, helper).error.startsWith("core path cannot be resolved: "));

    // Lies in the right directory and is a regular file, which leaves the digest check to refuse
    // it.
    writeFile(dir.filePath("Other"), "");
    const QString empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(fileSha256Hex(dir.filePath("Other")).hex, empty);
    EXPECT_EQ(checkCorePath(dir.filePath("Other"), settings, helper).error,
              "The SHA256 hash of the program requesting execution is: " + empty
                  + ". The helper program only allows execution of applications with the SHA256 hash: " + digest + ".");
    // Hides the outer TOKEN until the test ends. The digest is compared with its case, so the
    // upper-case form of the right one fails.
    EnvScope upper(Vars { { "TOKEN", digest.toUpper().toUtf8() } });
    EXPECT_FALSE(checkCorePath(core, withArgs({}), helper).ok());
}
