/*
 * Keeps the simulated panel's accounts and sign-in sessions in memory and can save them to Json
 * and load them back. Accounts are held by lower-case e-mail, and sessions name their owner by the
 * same key, so lookups ignore case. addSession() makes every new session, in a token format that
 * depends on the panel kind, and useToken() later finds the session by that token. restore() reads
 * a snapshot() into local containers and replaces the live state only after every check has
 * passed. Pointers and references into the containers last only until those change.
 */
#include "panel_accounts.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Uses the URL alphabet without padding, the encoding that the parts of a JSON Web Token need.
QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Gives 32 hexadecimal digits, a UUID without braces or dashes. Callers shorten it where they need
// less.
QString randomHex()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// These words are written into snapshots and compared by restore(), so changing one makes earlier
// snapshots unreadable.
const char* kindName(PanelKind kind)
{
    return kind == PanelKind::xboard ? "xboard" : "v2board";
}

/// A stored member that is missing or of the wrong type.
struct BadMember : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Reads the members of one stored object, each checked for its type and
/// bound; the first bad one throws.
class StoredObject {
public:
    // Checks for an object first, so that member() can search it by key. Only a reference is kept,
    // so the Json must outlive this reader.
    StoredObject(const Json& value, const char* what)
        : m_value(value)
    {
        if (!value.is_object())
            throw BadMember(std::string(what) + " is not an object");
    }
    // Throws for a missing key but returns a null that is present, which is how accountFrom()
    // reads an account without a plan.
    const Json& member(const char* key) const
    {
        const auto it = m_value.find(key);
        if (it == m_value.end())
            throw BadMember(std::string("no ") + key);
        return *it;
    }
    QString text(const char* key) const
    {
        const Json& value = member(key);
        // The limit counts bytes of UTF-8, not characters, and is checked before the text is
        // copied. An empty text passes, so callers that need content check for it themselves.
        if (!value.is_string() || value.get_ref<const std::string&>().size() > size_t(PanelAccounts::kMaxStoredText))
            throw BadMember(std::string(key) + " is not a text of at most 2048 bytes");
        return QString::fromStdString(value.get<std::string>());
    }
    qint64 number(const char* key) const
    {
        const Json& value = member(key);
        if (!value.is_number_integer())
            throw BadMember(std::string(key) + " is not a whole number");
        return value.get<qint64>();
    }
    // Takes 0 to 1000000000, which fits an int and leaves room for the + 1 that restore() adds to
    // the highest id.
    int smallNumber(const char* key) const
    {
        const qint64 value = number(key);
        if (value < 0 || value > 1000000000)
            throw BadMember(std::string(key) + " is out of range");
        return int(value);
    }
    bool flag(const char* key) const
    {
        const Json& value = member(key);
        if (!value.is_boolean())
            throw BadMember(std::string(key) + " is not true or false");
        return value.get<bool>();
    }

private:
    const Json& m_value;
};

// The keys and types here must match accountFrom(), which throws on a missing member. A new member
// added to both makes older snapshots fail to load unless the reader tolerates its absence.
Json accountJson(const Account& a)
{
    return Json { { "id", a.id },
                  { "email", a.email.toStdString() },
                  { "password", a.password.toStdString() },
                  { "balance_cents", a.balanceCents },
                  { "commission_balance_cents", a.commissionBalanceCents },
                  { "plan_id", a.planId ? Json(*a.planId) : Json() },
                  { "remind_expire", a.remindExpire },
                  { "remind_traffic", a.remindTraffic },
                  { "uuid", a.uuid.toStdString() },
                  { "subscribe_token", a.subscribeToken.toStdString() },
                  { "expired_at", a.expiredAt },
                  { "created_at", a.createdAt },
                  { "transfer_enable", a.transferEnable },
                  { "upload", a.upload },
                  { "download", a.download },
                  { "device_limit", a.deviceLimit } };
}

// Rebuilds one account, or throws BadMember at the first bad value, so a half-read account is
// never returned.
Account accountFrom(const Json& value)
{
    const StoredObject stored(value, "an account");
    Account a;
    a.id = stored.smallNumber("id");
    // Lower case is the form in which find() and edit() look accounts up.
    a.email = stored.text("email").toLower();
    if (a.email.isEmpty())
        throw BadMember("an account has no e-mail address");
    a.password = stored.text("password");
    a.balanceCents = stored.number("balance_cents");
    a.commissionBalanceCents = stored.number("commission_balance_cents");
    // The member must be there, but null means no plan. Any other value has to be a whole number
    // in range.
    if (!stored.member("plan_id").is_null())
        a.planId = stored.smallNumber("plan_id");
    a.remindExpire = stored.flag("remind_expire");
    a.remindTraffic = stored.flag("remind_traffic");
    a.uuid = stored.text("uuid");
    a.subscribeToken = stored.text("subscribe_token");
    a.expiredAt = stored.number("expired_at");
    a.createdAt = stored.number("created_at");
    a.transferEnable = stored.number("transfer_enable");
    a.upload = stored.number("upload");
    a.download = stored.number("download");
    a.deviceLimit = stored.smallNumber("device_limit");
    return a;
}

// The counterpart of sessionFrom(): both must name the same members. The token is stored too, so a
// client stays signed in after a restore.
Json sessionJson(const Session& s)
{
    return Json { { "id", s.id.toStdString() },       { "email", s.email.toStdString() },
                  { "token", s.token.toStdString() }, { "token_name", s.tokenName.toStdString() },
                  { "ip", s.ip.toStdString() },       { "user_agent", s.userAgent.toStdString() },
                  { "created_at", s.createdAt },      { "last_used_at", s.lastUsedAt } };
}

Session sessionFrom(const Json& value)
{
    const StoredObject stored(value, "a session");
    Session s;
    s.id = stored.text("id");
    s.email = stored.text("email").toLower();
    s.token = stored.text("token");
    // Token lookups skip empty tokens, so a session without one could never be used.
    if (s.token.isEmpty())
        throw BadMember("a session has no token");
    s.tokenName = stored.text("token_name");
    s.ip = stored.text("ip");
    s.userAgent = stored.text("user_agent");
    s.createdAt = stored.number("created_at");
    s.lastUsedAt = stored.number("last_used_at");
    return s;
}

} // namespace

PanelAccounts::PanelAccounts(PanelKind kind)
    : m_kind(kind)
{
    // Demo accounts, also named in README for trying the client by hand.
    seed(QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1"), 1250, 1);
    seed(QStringLiteral("trial@kestivo.test"), QStringLiteral("trial-pass-2"), 0, std::nullopt);
    // Its order is being activated, so the panel refuses any new one.
    seed(QStringLiteral("busy@kestivo.test"), QStringLiteral("busy-pass-3"), 0, 1);
    // Taken after the last seed(), since inserting into the hash can move its entries and leave
    // this pointer dangling. The addSession() calls below change only the session list, so it
    // stays valid for them.
    Account* demo = edit(QStringLiteral("demo@kestivo.test"));
    demo->commissionBalanceCents = 900;
    demo->deviceLimit = 3;
    // Two places where the demo account was signed in before: a desktop
    // client of this kind and a phone.
    addSession(demo->email, QStringLiteral("203.0.113.7"), QStringLiteral("Kestivo/0.9 (Windows 10) inst=9f2c"),
               1714000000);
    addSession(demo->email, QStringLiteral("198.51.100.23"), QStringLiteral("Shadowrocket/1982 CFNetwork"), 1715000000);
}

// With a plan the account gets 30 days from now and some traffic already used; without one these
// values are 0. The expiry follows the start time, so the seeded plans are current at every start.
void PanelAccounts::seed(const QString& email, const QString& password, qint64 balanceCents, std::optional<int> planId)
{
    Account account;
    account.id = m_nextUserId++;
    account.email = email;
    account.password = password;
    account.balanceCents = balanceCents;
    account.planId = planId;
    account.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    account.subscribeToken = randomHex().left(16);
    account.createdAt = 1700000000;
    account.expiredAt = planId ? nowSeconds() + 30 * 86400 : 0;
    account.transferEnable = planId ? 107374182400 : 0;
    account.upload = planId ? 1073741824 : 0;
    account.download = planId ? 5368709120 : 0;
    // The key is lower-cased here while account.email keeps the form it was given, so seed
    // addresses should be in lower case already.
    m_accounts.insert(email.toLower(), account);
}

// Returns a copy, so changing the result does not change the stored account; edit() is for that.
std::optional<Account> PanelAccounts::find(const QString& email) const
{
    auto it = m_accounts.find(email.toLower());
    if (it == m_accounts.end())
        return std::nullopt;
    return it.value();
}

// Gives null for an unknown address. The pointer leads into the hash, so use it at once and do not
// keep it across create() or restore().
Account* PanelAccounts::edit(const QString& email)
{
    auto it = m_accounts.find(email.toLower());
    return it == m_accounts.end() ? nullptr : &it.value();
}

// An unknown address and a wrong password both give false, so the caller cannot tell them apart.
bool PanelAccounts::checkPassword(const QString& email, const QString& password) const
{
    const auto account = find(email);
    return account && account->password == password;
}

// Refuses an address already registered in any letter case and leaves the existing account
// unchanged.
bool PanelAccounts::create(const QString& email, const QString& password)
{
    if (m_accounts.contains(email.toLower()))
        return false;
    Account account;
    account.id = m_nextUserId++;
    account.email = email.toLower();
    account.password = password;
    account.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    account.subscribeToken = randomHex().left(16);
    account.createdAt = nowSeconds();
    m_accounts.insert(email.toLower(), account);
    return true;
}

// Changes only the password: existing sessions stay signed in unless the caller also uses
// revoke().
bool PanelAccounts::setPassword(const QString& email, const QString& password)
{
    Account* account = edit(email);
    if (!account)
        return false;
    account->password = password;
    return true;
}

// The returned reference points at the last list element and is good only until the list changes.
// issueToken() copies the token from it at once, and seedSession() finishes its edits before
// returning.
Session& PanelAccounts::addSession(const QString& email, const QString& ip, const QString& userAgent, qint64 createdAt)
{
    Session session;
    session.email = email.toLower();
    session.ip = ip;
    session.userAgent = userAgent;
    session.createdAt = createdAt;
    session.lastUsedAt = createdAt;
    // XBoard sessions get a running number as id, and the token repeats it before a bar: session 7
    // has a token of 7, the bar and 32 hexadecimal digits. restore() reads these ids back as
    // numbers.
    if (m_kind == PanelKind::xboard) {
        session.id = QString::number(m_nextTokenId++);
        session.token = session.id + u'|' + randomHex();
        session.tokenName = randomHex().left(20);
    } else {
        session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Json header { { "alg", "HS256" }, { "typ", "JWT" } };
        // An address without an account gets id 0 in the claims instead of failing.
        const Json claims { { "id", find(email) ? find(email)->id : 0 }, { "session", session.id.toStdString() } };
        // Three encoded parts joined by dots give the token the look of a JSON Web Token. The last
        // part is random text, and the session is found by comparing the whole string.
        session.token = QString::fromLatin1(base64Url(QByteArray::fromStdString(header.dump())) + '.'
                                            + base64Url(QByteArray::fromStdString(claims.dump())) + '.'
                                            + base64Url(randomHex().toLatin1()));
    }
    m_sessions.append(session);
    return m_sessions.last();
}

QString PanelAccounts::issueToken(const QString& email, const QString& ip, const QString& userAgent)
{
    return addSession(email, ip, userAgent, nowSeconds()).token;
}

// Like issueToken(), but with both times set by the caller, and it returns the session id rather
// than the token.
QString PanelAccounts::seedSession(const QString& email, const QString& ip, const QString& userAgent, qint64 createdAt,
                                   qint64 lastUsedAt)
{
    Session& session = addSession(email, ip, userAgent, createdAt);
    session.lastUsedAt = lastUsedAt;
    return session.id;
}

// Finds the session and marks it as used now. The time is set before the copy is made, so the
// returned session already carries it.
std::optional<Session> PanelAccounts::useToken(const QString& token)
{
    for (Session& session : m_sessions) {
        if (!token.isEmpty() && session.token == token) {
            session.lastUsedAt = nowSeconds();
            return session;
        }
    }
    return std::nullopt;
}

std::optional<Account> PanelAccounts::subscriber(const QString& token) const
{
    // A restored account may have an empty subscribe token, as accountFrom() allows it, and an
    // empty request would otherwise match that account.
    if (token.isEmpty())
        return std::nullopt;
    for (const Account& account : m_accounts) {
        if (account.subscribeToken == token)
            return account;
    }
    return std::nullopt;
}

// The same lookup as useToken() without touching lastUsedAt, so asking who owns a token does not
// count as using it.
std::optional<QString> PanelAccounts::ownerOf(const QString& token) const
{
    for (const Session& session : m_sessions) {
        if (!token.isEmpty() && session.token == token)
            return session.email;
    }
    return std::nullopt;
}

// Returns copies in the order the sessions were added, or an empty list for an unknown address.
QList<Session> PanelAccounts::sessionsOf(const QString& email) const
{
    QList<Session> out;
    for (const Session& session : m_sessions) {
        if (session.email == email.toLower())
            out.append(session);
    }
    return out;
}

bool PanelAccounts::removeSession(const QString& email, const QString& id)
{
    // Address and id must both match, so an id that belongs to another account removes nothing and
    // gives false.
    return m_sessions.removeIf([&](const Session& s) { return s.email == email.toLower() && s.id == id; }) > 0;
}

// Signs the account out everywhere, including the session that made the request. An address
// without sessions is no error.
void PanelAccounts::revoke(const QString& email)
{
    m_sessions.removeIf([&](const Session& s) { return s.email == email.toLower(); });
}

Json PanelAccounts::snapshot() const
{
    // A QHash has no fixed order, so the keys are sorted to write the same accounts in the same
    // order each time. Sessions already have an order, which is kept.
    QStringList emails = m_accounts.keys();
    emails.sort();
    Json accounts = Json::array();
    for (const QString& email : emails)
        accounts.push_back(accountJson(m_accounts.value(email)));
    Json sessions = Json::array();
    for (const Session& session : m_sessions)
        sessions.push_back(sessionJson(session));
    // m_mail is not written, and restore() clears it, so link codes do not survive a save and
    // load.
    return Json { { "kind", kindName(m_kind) },
                  { "next_user_id", m_nextUserId },
                  { "next_token_id", m_nextTokenId },
                  { "accounts", std::move(accounts) },
                  { "sessions", std::move(sessions) } };
}

// All or nothing: on failure the state stays as it was, the reason goes to error if that is not
// null, and the result is false. On success, pointers obtained from edit() are no longer valid.
bool PanelAccounts::restore(const Json& snapshot, QString* error)
{
    try {
        const StoredObject stored(snapshot, "the state");
        // The two kinds have different token formats and ids, so a snapshot loads only into a
        // panel of its own kind.
        if (stored.text("kind") != QLatin1String(kindName(m_kind)))
            throw BadMember(std::string("it is of another panel kind than ") + kindName(m_kind));
        const Json& accountList = stored.member("accounts");
        const Json& sessionList = stored.member("sessions");
        if (!accountList.is_array() || !sessionList.is_array())
            throw BadMember("accounts and sessions are not lists");
        // Checked before any entry is read, so an oversized list is refused without being parsed.
        if (accountList.size() > size_t(kMaxStoredAccounts) || sessionList.size() > size_t(kMaxStoredSessions))
            throw BadMember("it holds more than 1000 accounts or 5000 sessions");
        QHash<QString, Account> accounts;
        int highestId = 0;
        for (const Json& value : accountList) {
            const Account account = accountFrom(value);
            // Addresses are lower-cased by now, so two that differ only in case count as the same
            // and are refused.
            if (accounts.contains(account.email))
                throw BadMember("an e-mail address is there twice");
            highestId = std::max(highestId, account.id);
            accounts.insert(account.email, account);
        }
        QList<Session> sessions;
        for (const Json& value : sessionList) {
            const Session session = sessionFrom(value);
            // Accounts have to be read first for this check; it keeps every restored session tied
            // to an account.
            if (!accounts.contains(session.email))
                throw BadMember("a session belongs to no account");
            sessions.append(session);
        }
        // New accounts and tokens never take a number a stored one has.
        const int nextUserId = std::max(stored.smallNumber("next_user_id"), highestId + 1);
        // With a stored counter of 3 and a session numbered 7, the counter becomes 8, so the next
        // token cannot reuse an id.
        int nextTokenId = stored.smallNumber("next_token_id");
        if (m_kind == PanelKind::xboard) {
            for (const Session& session : sessions) {
                // An id that is not a number gives 0 and is left out; the upper bound keeps id + 1
                // within an int.
                const int id = session.id.toInt();
                if (id > 0 && id < 1000000000)
                    nextTokenId = std::max(nextTokenId, id + 1);
            }
        }
        // Everything that can be refused has been checked by now, so these moves replace the whole
        // state together.
        m_accounts = std::move(accounts);
        m_sessions = std::move(sessions);
        m_nextUserId = nextUserId;
        // A stored counter of 0 is accepted, but token numbers start at 1.
        m_nextTokenId = std::max(nextTokenId, 1);
        m_mail.clear();
        return true;
    } catch (const std::exception& failure) {
        if (error)
            *error = QString::fromStdString(failure.what());
        return false;
    }
}

// Each code works once: it is cleared when it matches, and the owner's address is returned.
std::optional<QString> PanelAccounts::takeLinkCode(const QString& code)
{
    for (auto it = m_mail.begin(); it != m_mail.end(); ++it) {
        // Used codes are left behind as empty texts, so without the first test an empty code would
        // match one of them.
        if (!code.isEmpty() && it->linkCode == code) {
            it->linkCode.clear();
            return it.key();
        }
    }
    return std::nullopt;
}

} // namespace sim
