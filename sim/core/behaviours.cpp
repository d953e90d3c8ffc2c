/*
 * Loads the simulated core's behaviours from an optional JSON file in the home directory and
 * answers, from the loaded counts, whether a group's selection is to be refused. Loading starts
 * from a default object and overwrites only the fields whose keys are present; the first invalid
 * value ends it with an error text and no object. The refusal check runs after loading and keeps
 * its own tally per group, so its answers depend on how often it has been called.
 */
#include "behaviours.h"

#include "json_text.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

namespace kestivo::zuvicore {

namespace {

// An absent key is success and leaves `out` as it was; false means a wrong type. Entries read
// before a bad one stay in `out`, which does no harm because load() then drops the whole object.
bool readIntMap(const Json& doc, const char* key, QHash<QString, int>& out)
{
    const auto it = doc.find(key);
    if (it == doc.end())
        return true;
    if (!it->is_object())
        return false;
    for (const auto& [name, value] : it->items()) {
        if (!value.is_number_integer())
            return false;
        out.insert(fromStd(name), value.get<int>());
    }
    return true;
}

// Same contract as readIntMap, for a list: texts are appended to what `out` already holds, and an
// absent key adds nothing.
bool readTexts(const Json& doc, const char* key, QStringList& out)
{
    const auto it = doc.find(key);
    if (it == doc.end())
        return true;
    if (!it->is_array())
        return false;
    for (const Json& value : *it) {
        if (!value.is_string())
            return false;
        out << fromStd(value.get<std::string>());
    }
    return true;
}

} // namespace

// An empty home or a missing file gives the defaults, without an error. A file that exists but
// can't be opened or holds a bad value gives nullopt with `error` set, so a caller can tell
// "nothing configured" from "configured wrongly". Keys not looked up here are ignored.
std::optional<Behaviours> Behaviours::load(const QString& home, QString& error)
{
    Behaviours behaviours;
    if (home.isEmpty())
        return behaviours;
    QFile file(QDir(home).filePath(QLatin1String(fileName)));
    if (!file.exists())
        return behaviours;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("behaviours file %1: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    const auto doc = parseJson(file.readAll());
    // Puts the file's path in front of the reason and returns nullopt, so each check can report
    // and leave load() in one statement.
    const auto bad = [&](const QString& what) {
        error = QStringLiteral("behaviours file %1: %2").arg(file.fileName(), what);
        return std::nullopt;
    };
    if (!doc || !doc->is_object())
        return bad(QStringLiteral("not a JSON object"));
    // A key with a null value counts as present, so here and in the checks below it is refused as
    // the wrong type instead of meaning the default.
    if (doc->contains("crashAfterSeconds")) {
        if (!(*doc)["crashAfterSeconds"].is_number_integer())
            return bad(QStringLiteral("crashAfterSeconds must be an integer"));
        behaviours.crashAfterSeconds = (*doc)["crashAfterSeconds"].get<int>();
    }
    if (doc->contains("versionDelayMs")) {
        if (!(*doc)["versionDelayMs"].is_number_integer())
            return bad(QStringLiteral("versionDelayMs must be an integer"));
        behaviours.versionDelayMs = (*doc)["versionDelayMs"].get<int>();
    }
    // Zero and negative values are refused here and for mixedHeadTimeoutMs, while the two integers
    // above take any sign.
    if (doc->contains("controllerIdleMs")) {
        if (!(*doc)["controllerIdleMs"].is_number_integer() || (*doc)["controllerIdleMs"].get<qint64>() <= 0)
            return bad(QStringLiteral("controllerIdleMs must be a positive integer"));
        behaviours.controllerIdleMs = (*doc)["controllerIdleMs"].get<int>();
    }
    if (doc->contains("mixedHeadTimeoutMs")) {
        if (!(*doc)["mixedHeadTimeoutMs"].is_number_integer() || (*doc)["mixedHeadTimeoutMs"].get<qint64>() <= 0)
            return bad(QStringLiteral("mixedHeadTimeoutMs must be a positive integer"));
        behaviours.mixedHeadTimeoutMs = (*doc)["mixedHeadTimeoutMs"].get<int>();
    }
    if (doc->contains("hangTestRun")) {
        if (!(*doc)["hangTestRun"].is_boolean())
            return bad(QStringLiteral("hangTestRun must be a boolean"));
        behaviours.hangTestRun = (*doc)["hangTestRun"].get<bool>();
    }
    if (doc->contains("embedMode")) {
        if (!(*doc)["embedMode"].is_boolean())
            return bad(QStringLiteral("embedMode must be a boolean"));
        behaviours.embedMode = (*doc)["embedMode"].get<bool>();
    }
    if (doc->contains("tunComesUp")) {
        if (!(*doc)["tunComesUp"].is_boolean())
            return bad(QStringLiteral("tunComesUp must be a boolean"));
        behaviours.tunComesUp = (*doc)["tunComesUp"].get<bool>();
    }
    if (doc->contains("upstream")) {
        if (!(*doc)["upstream"].is_boolean())
            return bad(QStringLiteral("upstream must be a boolean"));
        behaviours.upstream = (*doc)["upstream"].get<bool>();
    }
    if (doc->contains("egressAddress")) {
        const Json& egress = (*doc)["egressAddress"];
        // QHostAddress is null when the text does not parse as an address, so a host name is
        // refused. The field keeps the text as written.
        if (!egress.is_string() || QHostAddress(QString::fromStdString(egress.get<std::string>())).isNull())
            return bad(QStringLiteral("egressAddress must be an IP address"));
        behaviours.egressAddress = QString::fromStdString(egress.get<std::string>());
    }
    if (doc->contains("dnsRecords")) {
        const Json& records = (*doc)["dnsRecords"];
        if (!records.is_object())
            return bad(QStringLiteral("dnsRecords must map names to answer lists"));
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (!it.value().is_array())
                return bad(QStringLiteral("dnsRecords must map names to answer lists"));
            // Only the outer shape is checked: each answer list is kept as serialized JSON text,
            // and its elements are not looked at here.
            behaviours.dnsRecords.insert(QString::fromStdString(it.key()), it.value().dump());
        }
    }
    // Read into a local list first, so that each name is checked before it enters the behaviours;
    // a misspelt listener is an error and not a silent no-op.
    QStringList failBind;
    if (!readTexts(*doc, "failBind", failBind))
        return bad(QStringLiteral("failBind must be a list of texts"));
    for (const QString& which : failBind) {
        if (which != QLatin1String("controller") && which != QLatin1String("local") && which != QLatin1String("mixed"))
            return bad(QStringLiteral("failBind: unknown listener %1").arg(which));
        behaviours.failBind.insert(which);
    }
    if (!readTexts(*doc, "printLines", behaviours.printLines)
        || !readTexts(*doc, "printStderrLines", behaviours.printStderrLines))
        return bad(QStringLiteral("printLines and printStderrLines must be lists of texts"));
    if (!readIntMap(*doc, "refuseSelection", behaviours.refuseSelection)
        || !readIntMap(*doc, "proxyDelayMs", behaviours.proxyDelayMs))
        return bad(QStringLiteral("refuseSelection and proxyDelayMs must map names to integers"));
    return behaviours;
}

// Each call that returns true under a positive limit uses up one refusal, so call it once per
// selection attempt. With a limit of 2 the first two calls return true and later ones false; a
// group that isn't listed is never refused.
bool Behaviours::refuseSelectionOf(const QString& group)
{
    const auto it = refuseSelection.constFind(group);
    if (it == refuseSelection.constEnd())
        return false;
    // Zero or a negative number means refuse every time, with no counting.
    if (*it <= 0)
        return true;
    // The first lookup of a group creates its tally at 0. It is held by reference so that the
    // increment below is remembered for the next call.
    int& count = refusedSoFar_[group];
    if (count >= *it)
        return false;
    ++count;
    return true;
}

} // namespace kestivo::zuvicore
