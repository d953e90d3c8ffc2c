// The start request's core arguments: only -d and -f pairs, the proven home
// and a configuration inside it.

#include "service/core_args.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestivo::helper;

namespace {

// Goes into both .helper_auth and AUTH, so the fixture starts out with a matching proof.
constexpr auto kKey = "test-key";

// The members are built in order: root exists before home and config take their paths from it, and
// it removes the whole tree at the end.
struct Home {
    QTemporaryDir root;
    QString home = root.filePath("home");
    QString config = home + "/running_config.yaml";

    // The sub directory holds a configuration but no .helper_auth, so its file is accepted as -f
    // while the directory itself is refused as -d.
    Home()
    {
        QDir().mkpath(home + "/sub");
        write(home + "/.helper_auth", QByteArray(kKey) + "\n");
        write(config, "{}");
        write(home + "/sub/c.yaml", "{}");
    }
    // Truncating matters when the key file is rewritten: "other" is shorter than the first key,
    // whose tail would otherwise remain.
    static void write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        file.close();
        // Key files count only while they are private.
        ::chmod(QFile::encodeName(path).constData(), 0600);
    }
};

} // namespace

TEST(CoreArgs, Validation)
{
    Home h;
    qputenv("AUTH", kKey);
    const HelperSettings settings({ "helper" });
    // The link leads to a home with a valid proof, so only the link itself can cause the refusal.
    QFile::link(h.home, h.root.filePath("link"));
    struct Case {
        std::optional<QStringList> args;
        QString error;
    };
    // An empty error means the arguments are accepted. No list at all and an empty list are told
    // apart, and "-d -f" shows that a flag is never taken as the value of the flag before it.
    const QList<Case> cases {
        { QStringList { "-d", h.home, "-f", h.config }, "" },
        { QStringList { "-f", h.config, "-d", h.home }, "" },
        { QStringList { "-d", h.home, "-f", h.home + "/sub/c.yaml" }, "" },
        { std::nullopt, "missing args (-d <home> -f <config> required)" },
        { QStringList {}, "missing -d" },
        { QStringList { "-d", h.home }, "missing -f" },
        { QStringList { "-d", h.home, "-f" }, "flag -f missing value" },
        { QStringList { "-d", "-f", h.config }, "flag -d missing value" },
        { QStringList { "-d", h.home, "-d", h.home }, "duplicate flag -d" },
        { QStringList { "-x", "1" }, "disallowed arg: -x" },
        { QStringList { "--d", "1" }, "disallowed arg: --d" },
        { QStringList { "-d", "home", "-f", h.config }, "-d must be absolute" },
        { QStringList { "-d", h.home + "/sub/..", "-f", h.config }, "-d contains '..'" },
        { QStringList { "-d", h.root.filePath("link"), "-f", h.config },
          "-d contains symlink: " + h.root.filePath("link") },
        { QStringList { "-d", h.root.filePath("nope"), "-f", h.config },
          "-d cannot be resolved: No such file or directory" },
        { QStringList { "-d", h.config, "-f", h.config }, "-d is not a directory" },
        { QStringList { "-d", h.home + "/sub", "-f", h.home + "/sub/c.yaml" },
          "-d outside data dir (no .helper_auth)" },
        { QStringList { "-d", h.home, "-f", h.home }, "-f outside data dir" },
        { QStringList { "-d", h.home, "-f", h.root.path() }, "-f outside data dir" },
        { QStringList { "-d", h.home, "-f", h.home + "/sub" }, "-f is not a file" },
    };
    for (const auto& c : cases) {
        const auto result = validateCoreArgs(c.args, settings);
        EXPECT_EQ(result.error, c.error) << (c.args ? c.args->join(' ').toStdString() : "null");
    }
    // Descriptor numbers belong to the flags, not to their positions: -f comes first here and
    // still gets 4. The "/./" is gone from the resulting path.
    const auto ok = validateCoreArgs(QStringList { "-f", h.home + "/./running_config.yaml", "-d", h.home }, settings);
    // The core finds what was checked through descriptors, in the order sent.
    EXPECT_EQ(ok.launchArgs, (QStringList { "-f", "/proc/self/fd/4", "-d", "/proc/self/fd/3" }));
    EXPECT_EQ(ok.home.path, h.home);
    EXPECT_EQ(ok.config.path, h.config);

    Home::write(h.home + "/.helper_auth", "other");
    EXPECT_EQ(validateCoreArgs(QStringList { "-d", h.home, "-f", h.config }, settings).error,
              "-d outside data dir (.helper_auth mismatch)");
    // A blank key counts as none. The file still holds "other", so the missing key is reported
    // ahead of the mismatch.
    qputenv("AUTH", " ");
    EXPECT_EQ(validateCoreArgs(QStringList { "-d", h.home, "-f", h.config }, settings).error,
              "helper auth key unavailable");
    qunsetenv("AUTH");
}
