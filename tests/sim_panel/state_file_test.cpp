// The stand-in panel's state file: the accounts, their sign-ins and their
// subscription addresses outlive the process (the demo starts a new panel at
// each run and its client must stay signed in), and a file it cannot use is
// set aside, never half taken.

#include "support/async_test.h"
#include "support/child_process.h"
#include "support/stand_in_panel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

// Starts panel processes over a state file in a temporary directory and judges what they loaded by
// who can sign in and which tokens still work. PanelRun owns one process and passes the
// authorization with each call, so one run can serve several accounts at once. The first test
// fills a run, kills it and opens a second on the same file, comparing the values saved in
// between. The second writes state files by hand: one that is accepted, as a control, then a table
// of files that must be refused. A run has to end before another uses its file.
struct Answer {
    int status = 0;
    QJsonObject body;
    QJsonObject data() const { return body.value(QStringLiteral("data")).toObject(); }
};

/// One run of the stand-in as run.sh starts it, over the given state file.
class PanelRun {
public:
    // A failed start shows only as a port that is not above 0. GoogleTest's ASSERT macros cannot
    // be used in a constructor, so each test checks port() itself.
    explicit PanelRun(const QString& stateFile)
    {
        m_port = startStandInPanel(
            m_process, { "--port", "0", "--kind", "xboard", "--hex-mail-link-codes", "--state-file", stateFile });
    }
    // Does nothing more if the test has already called kill(), since the process is then no longer
    // running.
    ~PanelRun() { kill(); }
    /// Ends the run without a chance to write anything more.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            // Waits for the process to be gone, so that nothing still holds the state file when
            // the next run opens it.
            m_process.waitForFinished(5000);
        }
    }
    int port() const { return m_port; }
    QString errors()
    {
        // Reading empties the process's buffer, so the text is gathered in a member; otherwise a
        // second call would lose what the first one saw.
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }
    /// Whether the run said this on its standard error within a few seconds.
    bool said(const QString& text)
    {
        // Reads again at each try, because the text may arrive after the port is already known.
        return waitUntil([&] { return errors().contains(text); }, 5s);
    }

    Answer call(const QString& path, const QByteArray& post = {}, const QString& authorization = {}) const
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization.toUtf8());
        // Null, not empty, means GET: the default {} is a null QByteArray, while an empty but
        // non-null one would be posted.
        QNetworkReply* reply = post.isNull() ? manager.get(request) : manager.post(request, post);
        waitUntil([&] { return reply->isFinished(); }, 15s);
        // Copies the status and body out before the reply is deleted; without a response the
        // status reads as 0.
        Answer answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                        QJsonDocument::fromJson(reply->readAll()).object() };
        delete reply;
        return answer;
    }
    /// The "Bearer …" text a sign-in hands out; empty when refused.
    QString signIn(const QString& email, const QString& password) const
    {
        const QJsonObject form { { "email", email }, { "password", password } };
        return call(QStringLiteral("/api/v1/passport/auth/login"), QJsonDocument(form).toJson())
            .data()
            .value(QStringLiteral("auth_data"))
            .toString();
    }
    // Serves as the probe for a sign-in: 200 while the panel accepts the token, 403 once it is
    // revoked.
    Answer info(const QString& authorization) const
    {
        return call(QStringLiteral("/api/v1/user/info"), {}, authorization);
    }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_errors;
};

const QString kNewcomer = QStringLiteral("newcomer@kestivo.test");
const QString kNewcomerPassword = QStringLiteral("newcomer-pass-1");

TEST(SimPanelStateFile, AccountsSignInsAndSubscriptionsOutliveTheProcess)
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("panel-state.json"));
    QString newcomer;
    QString demo;
    QString trial;
    QString newcomerUuid;
    QString subscribeToken;
    {
        // The inner scope ends this run before the second starts; only the strings declared above
        // carry over.
        PanelRun first(state);
        ASSERT_GT(first.port(), 0) << first.errors().toStdString();
        const QJsonObject form { { "email", kNewcomer }, { "password", kNewcomerPassword } };
        // Registering also signs the newcomer in, so its token comes from this answer and not from
        // a login.
        newcomer = first.call(QStringLiteral("/api/v1/passport/auth/register"), QJsonDocument(form).toJson())
                       .data()
                       .value(QStringLiteral("auth_data"))
                       .toString();
        ASSERT_FALSE(newcomer.isEmpty());
        demo = first.signIn(QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1"));
        trial = first.signIn(QStringLiteral("trial@kestivo.test"), QStringLiteral("trial-pass-2"));
        ASSERT_FALSE(demo.isEmpty());
        ASSERT_FALSE(trial.isEmpty());
        newcomerUuid = first.info(newcomer).data().value(QStringLiteral("uuid")).toString();
        ASSERT_FALSE(newcomerUuid.isEmpty());
        const QString address = first.call(QStringLiteral("/api/v1/user/getSubscribe"), {}, demo)
                                    .data()
                                    .value(QStringLiteral("subscribe_url"))
                                    .toString();
        // The subscription address carries its own token in the query, separate from the
        // sign-in's.
        subscribeToken = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("token"));
        ASSERT_FALSE(subscribeToken.isEmpty()) << address.toStdString();
        // The panel ends the trial account's sign-ins.
        EXPECT_EQ(first.call(QStringLiteral("/_sim/revoke?email=trial@kestivo.test")).status, 200);
        // Killed: every answered change is already on disk.
        first.kill();
    }
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Checked first because a missing file reports no permissions at all and would pass the next
    // check.
    EXPECT_TRUE(QFile::permissions(state) & QFileDevice::ReadOwner);
    EXPECT_FALSE(QFile::permissions(state) & others) << "passwords and tokens open to others";

    PanelRun second(state);
    ASSERT_GT(second.port(), 0) << second.errors().toStdString();
    // "not used" is part of the message that a refused state file brings, as the other test
    // expects it. Its absence here goes with the file having been taken.
    EXPECT_FALSE(second.errors().contains(QStringLiteral("not used"))) << second.errors().toStdString();
    const Answer kept = second.info(newcomer);
    EXPECT_EQ(kept.status, 200);
    EXPECT_EQ(kept.data().value(QStringLiteral("email")).toString(), kNewcomer);
    EXPECT_EQ(kept.data().value(QStringLiteral("uuid")).toString(), newcomerUuid);
    EXPECT_EQ(second.info(demo).status, 200);
    EXPECT_EQ(second.info(trial).status, 403) << "a revoked sign-in stays revoked";
    // Sent without an authorization: the token in the address alone has to identify the account
    // after the restart.
    EXPECT_EQ(second.call(QStringLiteral("/api/v1/client/subscribe?token=") + subscribeToken).status, 200);

    // The accounts go on as they were: the password signs in, the address is
    // taken, and a new sign-in's token is a new one, the old ones still valid.
    const QString again = second.signIn(kNewcomer, kNewcomerPassword);
    EXPECT_FALSE(again.isEmpty());
    // XBoard tokens are "Bearer <id>|<secret>": the id goes on from the last
    // one given out.
    const auto idOf = [](const QString& token) { return token.section(u'|', 0, 0).section(u' ', -1).toInt(); };
    // Compared with the highest of the three earlier ids, the revoked trial sign-in's included, so
    // that a number is not given out twice.
    EXPECT_GT(idOf(again), std::max({ idOf(newcomer), idOf(demo), idOf(trial) })) << again.toStdString();
    EXPECT_EQ(second.info(newcomer).status, 200);
    const QJsonObject form { { "email", kNewcomer }, { "password", QStringLiteral("another-pass-2") } };
    // The address is already registered, so the new password does not matter; any status but 200
    // counts as a refusal.
    EXPECT_NE(second.call(QStringLiteral("/api/v1/passport/auth/register"), QJsonDocument(form).toJson()).status, 200);
}

TEST(SimPanelStateFile, AFileItCannotUseIsSetAsideAndTheRunStartsFromTheSeededAccounts)
{
    // Has the email of the seeded demo account but a different password, so the password that
    // signs in tells whether the file or the seeded accounts are in use.
    const QByteArray account = R"({"id": 1001, "email": "demo@kestivo.test", "password": "changed-pass",
        "balance_cents": 0, "commission_balance_cents": 0, "plan_id": null, "remind_expire": true,
        "remind_traffic": false, "uuid": "u", "subscribe_token": "s", "expired_at": 0, "created_at": 0,
        "transfer_enable": 0, "upload": 0, "download": 0, "device_limit": 0})";
    // Puts a whole state document together from its parts; empty sessions give "sessions": [],
    // which the control below shows to be acceptable.
    const auto stateWith = [&](const QByteArray& kind, const QByteArray& accounts, const QByteArray& sessions) {
        return R"({"kind": ")" + kind + R"(", "next_user_id": 1002, "next_token_id": 1, "accounts": [)" + accounts
            + R"(], "sessions": [)" + sessions + "]}";
    };
    // Each text departs from the accepted form in one way: cut off in the middle, the wrong kind
    // for a run started as xboard, a string where plan_id may be null, or a session whose email
    // has no account. The last adds 5 × 1024 × 1024 = 5242880 spaces, which JSON allows after the
    // document, so only its size can have it refused.
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        { "not JSON", "{\"kind\": \"xboard\", " },
        { "another panel kind", stateWith("v2board", account, "") },
        { "a member of the wrong type",
          stateWith("xboard", QByteArray(account).replace("\"plan_id\": null", "\"plan_id\": \"1\""), "") },
        { "a session of no account",
          stateWith("xboard", account,
                    R"({"id": "1", "email": "nobody@kestivo.test", "token": "1|x", "token_name": "n", "ip": "",
                        "user_agent": "", "created_at": 0, "last_used_at": 0})") },
        { "larger than its bound", stateWith("xboard", account, "") + QByteArray(5 * 1024 * 1024, ' ') },
    };
    // The same account as the seeded one, but for its password: the file
    // would be taken as it is (the control).
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("panel-state.json"));
        QFile file(state);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stateWith("xboard", account, ""));
        // Closing flushes the text to disk before the panel reads it.
        file.close();
        // Declared after the directory and so destroyed before it: the process is dead when its
        // files are removed.
        PanelRun run(state);
        ASSERT_GT(run.port(), 0);
        EXPECT_FALSE(run.signIn(QStringLiteral("demo@kestivo.test"), QStringLiteral("changed-pass")).isEmpty());
        // The file lists only the demo account. That trial cannot sign in shows that a loaded file
        // replaces the seeded accounts and is not merged with them.
        EXPECT_TRUE(run.signIn(QStringLiteral("trial@kestivo.test"), QStringLiteral("trial-pass-2")).isEmpty());
    }
    for (const auto& c : cases) {
        // Names the case in any failure below, since the cases share the same lines.
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("panel-state.json"));
        QFile file(state);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        PanelRun run(state);
        // A refused file must not keep the panel from starting.
        ASSERT_GT(run.port(), 0) << run.errors().toStdString();
        EXPECT_TRUE(run.said(QStringLiteral("the state file was not used"))) << run.errors().toStdString();
        EXPECT_FALSE(run.signIn(QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1")).isEmpty());
        // Together with the line above this shows that nothing was taken from the refused file,
        // even where its account entry was valid by itself.
        EXPECT_TRUE(run.signIn(QStringLiteral("demo@kestivo.test"), QStringLiteral("changed-pass")).isEmpty());
        QFile aside(state + QStringLiteral(".refused"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        // Compared byte for byte, so the refused file has to be kept whole, with the 5 MiB of
        // spaces in the last case.
        EXPECT_EQ(aside.readAll(), c.text);
        // The run's own state took its place.
        QFile written(state);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The kind tells the new file from the old one in the v2board case, and parsing at all
        // does so in the case that is not JSON.
        EXPECT_EQ(QJsonDocument::fromJson(written.readAll()).object().value(QStringLiteral("kind")).toString(),
                  QStringLiteral("xboard"));
    }
}

} // namespace
} // namespace kestivo::test
