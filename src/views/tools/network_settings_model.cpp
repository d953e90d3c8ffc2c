/*
 * Turns the stored network configuration into a list of setting rows and turns the answers given
 * on those rows back into configuration changes. sections() rebuilds the rows from current state
 * on every call, and changed() tells readers to call it again. Edits arrive by row id through
 * toggle, answerOption, answerInput and activate, so an id used in sections() must be spelled the
 * same there. Work that has to wait runs as detached coroutines, which copy the services first and
 * use a QPointer where they touch the model after a wait. Static helpers parse the input and word
 * the status texts.
 */
#include "views/tools/network_settings_model.h"

#include "common/async/detached_task.h"
#include "common/enum_traits.h"
#include "common/holder_container.h"
#include "desktop/quic_block.h"
#include "l10n/app_localizations.h"
#include "state/app_bootstrap.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "views/tools/tun_switch_model.h"
#include "widgets/list_input_model.h"

#include <QRegularExpression>
#include <QUrl>

namespace kestivo {

namespace {

// Looks the key up on each call and keeps nothing, so rows built later use whatever localizations
// are current then.
QString t(const QString& key)
{
    return appLocalizations().text(key);
}

// Kept as text because a row's resetValue is text; it is what the port input offers on reset, not
// the port in use.
const QString kDefaultPort = QStringLiteral("7890");

// Fills in every key a row can have, whatever its kind, so a reader need not test for missing
// ones. The neutral values matter: optionIndex is -1 for no selection, and busy is false until a
// caller overrides it. The more specific builders below start from this map and overwrite only
// their own keys.
QVariantMap row(const QString& id, const QString& kind, const QString& title, const QString& subtitle)
{
    return { { QStringLiteral("id"), id },
             { QStringLiteral("kind"), kind },
             { QStringLiteral("title"), title },
             { QStringLiteral("subtitle"), subtitle },
             { QStringLiteral("checked"), false },
             { QStringLiteral("options"), QStringList() },
             { QStringLiteral("optionIndex"), -1 },
             { QStringLiteral("inputValue"), QString() },
             { QStringLiteral("resetValue"), QString() },
             { QStringLiteral("busy"), false } };
}

QVariantMap switchRow(const QString& id, const QString& title, const QString& subtitle, bool checked)
{
    QVariantMap map = row(id, QStringLiteral("switch"), title, subtitle);
    map[QStringLiteral("checked")] = checked;
    return map;
}

// index is a position in options and comes back unchanged through answerOption, so both sides must
// use the same order.
QVariantMap optionsRow(const QString& id, const QString& title, const QString& subtitle, const QStringList& options,
                       int index)
{
    QVariantMap map = row(id, QStringLiteral("options"), title, subtitle);
    map[QStringLiteral("options")] = options;
    map[QStringLiteral("optionIndex")] = index;
    return map;
}

QVariantMap inputRow(const QString& id, const QString& title, const QString& subtitle, const QString& value,
                     const QString& reset)
{
    QVariantMap map = row(id, QStringLiteral("input"), title, subtitle);
    map[QStringLiteral("inputValue")] = value;
    map[QStringLiteral("resetValue")] = reset;
    return map;
}

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// a mode is added. Until it is handled, such a mode gets an empty label.
QString quicModeLabel(QuicBlockMode mode)
{
    switch (mode) {
    case QuicBlockMode::block:
        return t(QStringLiteral("quicModeBlock"));
    case QuicBlockMode::allow:
        return t(QStringLiteral("quicModeAllow"));
    case QuicBlockMode::followProfile:
        return t(QStringLiteral("quicModeFollow"));
    }
    return {};
}

QString processMatchLabel(FindProcessMode mode)
{
    switch (mode) {
    case FindProcessMode::strict:
        return t(QStringLiteral("processMatchStrict"));
    case FindProcessMode::always:
        return t(QStringLiteral("processMatchAlways"));
    case FindProcessMode::off:
        return t(QStringLiteral("off"));
    }
    return {};
}

} // namespace

// m_config is initialised from m_services, not from the moved-from parameter, so m_services has to
// be declared before m_config in the class.
NetworkSettingsModel::NetworkSettingsModel(ToolsServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_config(m_services.holders.get(appConfigProvider))
    , m_bypass(new ListInputModel(this))
{
    m_bypass->setTitle(t(QStringLiteral("bypassDomain")));
    m_bypass->setItems(m_config.state().networkProps.bypassDomain);
    // An edit goes to the stored settings and does not touch the list model here; the watch on the
    // configuration below sets the stored items back into it.
    connect(m_bypass, &ListInputModel::changeRequested, this, [this](const QStringList& items) {
        m_services.holders.get(networkSettingProvider).updateState([&](const NetworkProps& props) {
            return props.copyWith([&](NetworkProps& p) { p.bypassDomain = items; });
        });
    });
    // One handler serves all four sources, because sections() mixes them in a single result. The
    // bypass list is refreshed on each call too, even when only the QUIC or TUN state moved. The
    // handler captures this, so the subscriptions must not outlive the model.
    const auto notify = [this](const auto&, const auto&) {
        m_bypass->setItems(m_config.state().networkProps.bypassDomain);
        Q_EMIT changed();
    };
    m_watches.push_back(reactive::watch(m_config.node(), notify));
    m_watches.push_back(reactive::watch(m_services.holders.get(tunFallbackProvider).node(), notify));
    m_watches.push_back(reactive::watch(m_services.quicBlock.modeValue(), notify));
    m_watches.push_back(reactive::watch(m_services.quicBlock.effectiveValue(), notify));
    // Until this check answers, m_helperRunning keeps its initial value; the answer emits
    // changed(), which lets the uninstall row appear.
    kestivo::detachTask(refreshHelper());
}

NetworkSettingsModel::~NetworkSettingsModel() = default;

QString NetworkSettingsModel::resetText() const
{
    return t(QStringLiteral("reset"));
}

// The order is part of the contract: sections() offers the labels in this order and answerOption
// maps the index back, so index 2 means 1400. The static list keeps the returned reference valid.
const QList<int>& NetworkSettingsModel::mtuChoices()
{
    static const QList<int> list { 9000, 1500, 1400 };
    return list;
}

// Returns three maps, each with a title and its rows, in display order. Nothing is cached, so
// every call repeats the translations and reads the configuration, the TUN state and the QUIC
// state afresh.
QVariantList NetworkSettingsModel::sections() const
{
    const Config& config = m_config.state();
    const ClashConfig& patch = config.patchClashConfig;
    const QString middle = QStringLiteral(" · ");

    QVariantList system {
        // The description names the mobile VPN service; the desktop's proxy
        // settings need none.
        switchRow(QStringLiteral("systemProxy"), t(QStringLiteral("systemProxy")),
                  m_services.platform.vpnServiceProxy ? t(QStringLiteral("systemProxyDesc")) : QString(),
                  config.networkProps.systemProxy),
        inputRow(QStringLiteral("proxyPort"), t(QStringLiteral("proxyPort")),
                 t(QStringLiteral("proxyPortDesc")) + middle + t(QStringLiteral("currentLabel")) + u' '
                     + QString::number(patch.mixedPort),
                 QString::number(patch.mixedPort), kDefaultPort),
        row(QStringLiteral("bypassDomain"), QStringLiteral("open"), t(QStringLiteral("bypassDomain")),
            t(QStringLiteral("bypassDomainDesc"))),
    };

    HolderContainer& holders = m_services.holders;
    QVariantList options { switchRow(QStringLiteral("tun"), t(QStringLiteral("tun")),
                                     TunSwitchModel::subtitle(holders, m_services.platform),
                                     TunSwitchModel::checked(holders)) };
    // The uninstall row exists only while the last check found the helper running, so the number
    // of rows varies and callers should find rows by id, not by position.
    if (m_helperRunning) {
        QVariantMap remove = row(QStringLiteral("tunUninstall"), QStringLiteral("plain"),
                                 t(QStringLiteral("tunUninstall")), t(QStringLiteral("tunUninstallDesc")));
        // Set while removeTunComponent is waiting for the uninstall to end; it emits changed() on
        // both edges so the row is read again.
        remove[QStringLiteral("busy")] = m_removing;
        options.append(remove);
    }
    options.append(
        switchRow(QStringLiteral("ipv6"), QStringLiteral("IPv6"), t(QStringLiteral("ipv6Desc")), patch.ipv6));
    // Labels follow enumValues order, the same sequence answerOption indexes; sorting or skipping
    // one here would make a tap choose a different mode.
    QStringList quicLabels;
    for (const QuicBlockMode mode : enumValues<QuicBlockMode>())
        quicLabels.append(quicModeLabel(mode));
    // The subtitle joins two things that can differ: the mode the user chose and the status worked
    // out from what is in effect.
    const QuicBlockMode quicMode = m_services.quicBlock.mode();
    options.append(optionsRow(QStringLiteral("quic"), t(QStringLiteral("blockQuic")),
                              quicModeLabel(quicMode) + middle
                                  + quicStatus(m_services.quicBlock.effective(), quicMode, patch.mode),
                              quicLabels, enumIndex(quicMode)));
    options.append(optionsRow(QStringLiteral("tunStack"), t(QStringLiteral("stackMode")), enumName(patch.tun.stack),
                              enumNames<TunStack>(), enumIndex(patch.tun.stack)));
    QStringList mtuLabels;
    for (const int mtu : mtuChoices())
        mtuLabels.append(mtuLabel(mtu));
    // A configured MTU outside the choices gives -1, which becomes entry 0. With 1450 the list
    // marks 9000, while the subtitle still reads 1450.
    const int mtuIndex = int(mtuChoices().indexOf(patch.tun.mtu));
    options.append(optionsRow(QStringLiteral("tunMtu"), QStringLiteral("TUN MTU"), mtuSubtitle(patch.tun.mtu),
                              mtuLabels, mtuIndex < 0 ? 0 : mtuIndex));

    QStringList processLabels;
    for (const FindProcessMode mode : enumValues<FindProcessMode>())
        processLabels.append(processMatchLabel(mode));
    const QVariantList advanced {
        switchRow(QStringLiteral("allowLan"), t(QStringLiteral("lanSharing")), t(QStringLiteral("lanSharingDesc")),
                  patch.allowLan),
        switchRow(QStringLiteral("sniffer"), t(QStringLiteral("domainSniffing")),
                  t(QStringLiteral("domainSniffingDesc")), patch.snifferEnable),
        inputRow(QStringLiteral("testUrl"), t(QStringLiteral("testUrl")), config.appSetting.testUrl,
                 config.appSetting.testUrl, AppBootstrap::shippedTestUrl()),
        optionsRow(QStringLiteral("processMatch"), t(QStringLiteral("processMatch")),
                   processMatchLabel(patch.findProcessMode), processLabels, enumIndex(patch.findProcessMode)),
    };
    return {
        QVariantMap { { QStringLiteral("title"), t(QStringLiteral("system")) }, { QStringLiteral("rows"), system } },
        QVariantMap { { QStringLiteral("title"), t(QStringLiteral("options")) }, { QStringLiteral("rows"), options } },
        QVariantMap { { QStringLiteral("title"), t(QStringLiteral("advanced")) },
                      { QStringLiteral("rows"), advanced } },
    };
}

// Ids come in display order across all sections. This builds the full rows just to read their ids,
// so it costs as much as sections().
QStringList NetworkSettingsModel::rowIds() const
{
    QStringList ids;
    for (const QVariant& section : sections()) {
        for (const QVariant& r : section.toMap().value(QStringLiteral("rows")).toList())
            ids.append(r.toMap().value(QStringLiteral("id")).toString());
    }
    return ids;
}

// Both fn and the wrapping lambda are held by reference, and callers capture their own locals by
// reference too. This relies on updateState running the function before it returns.
void NetworkSettingsModel::updatePatch(const std::function<void(ClashConfig&)>& fn)
{
    m_services.holders.get(patchClashConfigProvider).updateState([&](const ClashConfig& c) { return c.copyWith(fn); });
}

// Dispatches on the row id, and an unknown id does nothing. The new value is not kept in the
// model; the switch shows it once the configuration is read again.
void NetworkSettingsModel::toggle(const QString& id, bool value)
{
    if (id == QLatin1String("systemProxy")) {
        m_services.holders.get(networkSettingProvider).updateState([&](const NetworkProps& props) {
            return props.copyWith([&](NetworkProps& p) { p.systemProxy = value; });
        });
    } else if (id == QLatin1String("tun")) {
        TunSwitchModel::setTunEnabled(m_services.holders, m_services.resetTunAdminDenied.function(), value);
    } else if (id == QLatin1String("ipv6")) {
        kestivo::detachTask(setIpv6(value));
    } else if (id == QLatin1String("allowLan")) {
        updatePatch([&](ClashConfig& c) { c.allowLan = value; });
    } else if (id == QLatin1String("sniffer")) {
        // Not a hot-update setting: the core is set up again.
        updatePatch([&](ClashConfig& c) { c.snifferEnable = value; });
        m_services.setupClashConfigDebounce();
    }
}

// A negative index means no choice was made, and one past the end is ignored, so a stale or
// cancelled answer changes nothing. Each branch maps the index through the same sequence its
// labels were built from.
void NetworkSettingsModel::answerOption(const QString& id, int index)
{
    if (index < 0)
        return;
    if (id == QLatin1String("quic")) {
        const auto modes = enumValues<QuicBlockMode>();
        if (index < modes.size())
            kestivo::detachTask(chooseQuicMode(modes.at(index)));
    } else if (id == QLatin1String("tunStack")) {
        const auto stacks = enumValues<TunStack>();
        if (index < stacks.size())
            updatePatch([&](ClashConfig& c) { c.tun.stack = stacks.at(index); });
    } else if (id == QLatin1String("tunMtu")) {
        if (index < mtuChoices().size())
            kestivo::detachTask(setMtu(mtuChoices().at(index)));
    } else if (id == QLatin1String("processMatch")) {
        const auto modes = enumValues<FindProcessMode>();
        if (index < modes.size())
            updatePatch([&](ClashConfig& c) { c.findProcessMode = modes.at(index); });
    }
}

// Returns the error text, or an empty string when the input is acceptable. Ids without a rule are
// accepted. It uses the same parsers as answerInput, so what passes here is also what gets stored.
QString NetworkSettingsModel::validate(const QString& id, const QString& text) const
{
    if (id == QLatin1String("proxyPort"))
        return parsePort(text) ? QString() : t(QStringLiteral("portMustBeNumber"));
    if (id == QLatin1String("testUrl"))
        return isTestUrl(text) ? QString() : t(QStringLiteral("invalidUrl"));
    return {};
}

// The text is checked again here, so a caller that skipped validate() cannot store a bad port or
// URL; such input is dropped without a message. The URL is stored trimmed, matching the form that
// was checked.
void NetworkSettingsModel::answerInput(const QString& id, bool given, const QString& text)
{
    if (!given)
        return;
    if (id == QLatin1String("proxyPort")) {
        if (const auto port = parsePort(text))
            updatePatch([&](ClashConfig& c) { c.mixedPort = *port; });
    } else if (id == QLatin1String("testUrl")) {
        if (!isTestUrl(text))
            return;
        m_services.holders.get(appSettingProvider).updateState([&](const AppSettingProps& props) {
            return props.copyWith([&](AppSettingProps& p) { p.testUrl = text.trimmed(); });
        });
    }
}

void NetworkSettingsModel::activate(const QString& id)
{
    if (id == QLatin1String("tunUninstall"))
        kestivo::detachTask(removeTunComponent());
    else if (id == QLatin1String("bypassDomain"))
        m_services.openPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/BypassDomainPage.qml")),
                            new BypassPageModel(this), t(QStringLiteral("bypassDomain")), true);
}

void NetworkSettingsModel::reset()
{
    kestivo::detachTask(resetTun());
}

void NetworkSettingsModel::resetBypass()
{
    kestivo::detachTask(resetBypassList());
}

// Choosing the current mode again returns early, which spares a needless profile apply. Otherwise
// the new mode is set and awaited first, so the profile is applied with it in place.
QCoro::Task<> NetworkSettingsModel::chooseQuicMode(QuicBlockMode mode)
{
    QuicBlock& quic = m_services.quicBlock;
    if (quic.mode() == mode)
        co_return;
    // Copied into the coroutine's frame because the model may be destroyed during the wait, after
    // which m_services could not be read.
    auto services = m_services;
    auto setting = quic.set(mode);
    co_await setting;
    services.applyProfileDebounce(true);
}

// The user's choice is marked and awaited before the value changes, and preferences are saved last
// so that they include the new value. After the wait only the services copy and the parameter are
// used, not the model.
QCoro::Task<> NetworkSettingsModel::setIpv6(bool on)
{
    QPointer<NetworkSettingsModel> self(this);
    auto services = m_services;
    auto marking = services.markIpv6UserChoice();
    co_await marking;
    services.holders.get(patchClashConfigProvider).updateState([on](const ClashConfig& c) {
        return c.copyWith([on](ClashConfig& n) { n.ipv6 = on; });
    });
    services.savePreferences();
}

// Nothing is awaited, so the whole body runs within the call and may use the members directly. The
// co_return is what makes the function a coroutine.
QCoro::Task<> NetworkSettingsModel::setMtu(int mtu)
{
    updatePatch([mtu](ClashConfig& c) { c.tun.mtu = mtu; });
    m_services.savePreferences();
    co_return;
}

// Asks first, then restores the TUN settings to their defaults and switches on four VPN options.
// Other VPN fields keep their values, since copyWith changes only what the function assigns.
QCoro::Task<> NetworkSettingsModel::resetTun()
{
    auto services = m_services;
    auto asking = services.message(t(QStringLiteral("reset")), t(QStringLiteral("resetTip")));
    const std::optional<bool> answer = co_await asking;
    // The answer is optional: both a refusal and a dialog closed without an answer differ from
    // true and stop here.
    if (answer != true)
        co_return;
    services.holders.get(vpnSettingProvider).updateState([](const VpnProps& props) {
        return props.copyWith([](VpnProps& p) {
            p.enable = true;
            p.systemProxy = true;
            p.ipv6 = true;
            p.allowBypass = true;
        });
    });
    services.holders.get(patchClashConfigProvider).updateState([](const ClashConfig& c) {
        return c.copyWith([](ClashConfig& n) { n.tun = Tun {}; });
    });
}

QCoro::Task<> NetworkSettingsModel::resetBypassList()
{
    auto services = m_services;
    auto asking = services.message(t(QStringLiteral("reset")), t(QStringLiteral("resetTip")));
    const std::optional<bool> answer = co_await asking;
    if (answer != true)
        co_return;
    services.holders.get(networkSettingProvider).updateState([](const NetworkProps& props) {
        return props.copyWith([](NetworkProps& p) { p.bypassDomain = config_defaults::bypassDomain(); });
    });
}

// Confirms, uninstalls, then checks the helper again, so the row stays or goes by what is actually
// running and not by the reported result. m_removing blocks a second start while an uninstall is
// under way.
QCoro::Task<> NetworkSettingsModel::removeTunComponent()
{
    if (m_removing)
        co_return;
    QPointer<NetworkSettingsModel> self(this);
    auto services = m_services;
    const QString title = t(QStringLiteral("tunUninstall"));
    auto asking = services.message(title, t(QStringLiteral("tunUninstallConfirm")));
    const std::optional<bool> answer = co_await asking;
    // The model can disappear while the dialog is open, and the next lines write its members, so
    // self is checked along with the answer.
    if (answer != true || !self)
        co_return;
    m_removing = true;
    Q_EMIT changed();
    // C++ forbids co_await inside a catch handler, and the cleanup below has to await. The
    // exception is therefore kept here and thrown again at the end, once the busy state is
    // cleared.
    std::exception_ptr failure;
    bool removed = false;
    try {
        removed = co_await services.uninstallTunComponent();
    } catch (...) {
        failure = std::current_exception();
    }
    // A false result shows the failure text; an exception shows no toast here and is passed on to
    // the task instead.
    if (!failure)
        services.toast(t(removed ? QStringLiteral("tunUninstalled") : QStringLiteral("tunUninstallFailed")),
                       ToastKind::info);
    if (self) {
        self->m_removing = false;
        Q_EMIT self->changed();
        auto refreshing = self->refreshHelper();
        co_await refreshing;
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Runs at construction and after an uninstall. changed() is emitted even when the answer is the
// same as before.
QCoro::Task<> NetworkSettingsModel::refreshHelper()
{
    QPointer<NetworkSettingsModel> self(this);
    // The copy keeps the callable alive in this coroutine's frame while its task runs, even if the
    // model and its services are gone by then.
    auto check = m_services.checkIsAdmin;
    const bool running = co_await check();
    if (!self)
        co_return;
    self->m_helperRunning = running;
    Q_EMIT self->changed();
}

// Accepts one to five ASCII digits with optional surrounding blanks, so " 7890 " gives 7890, while
// "+80" and "80a" give nothing. The five-digit limit also means toInt cannot overflow.
std::optional<int> NetworkSettingsModel::parsePort(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch())
        return std::nullopt;
    const int port = trimmed.toInt();
    // Five digits still reach 99999, so the range needs its own test: 65535 passes, 65536 and 0 do
    // not.
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool NetworkSettingsModel::isTestUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Only 9000 carries the default note; 1400 reads plainly as "1400". The option list uses mtuLabel
// instead, which adds a note to each entry.
QString NetworkSettingsModel::mtuSubtitle(int mtu)
{
    if (mtu == 9000)
        return QStringLiteral("9000（") + t(QStringLiteral("mtuDefault")) + QStringLiteral("）");
    return QString::number(mtu);
}

QString NetworkSettingsModel::mtuLabel(int mtu)
{
    if (mtu == 9000)
        return QStringLiteral("9000（") + t(QStringLiteral("mtuDefaultFastest")) + QStringLiteral("）");
    return QString::number(mtu) + QStringLiteral("（") + t(QStringLiteral("mtuStabler")) + QStringLiteral("）");
}

// The core's mode is decided first, because it overrides the rest: direct reports off whatever was
// chosen, and global looks only at the chosen mode, so followProfile reads as off there. The
// effective state counts only in the remaining modes.
QString NetworkSettingsModel::quicStatus(std::optional<QuicEffective> effective, QuicBlockMode mode, Mode coreMode)
{
    if (coreMode == Mode::direct)
        return t(QStringLiteral("quicStatusOff"));
    if (coreMode == Mode::global)
        return t(mode == QuicBlockMode::block ? QStringLiteral("quicStatusBlocked") : QStringLiteral("quicStatusOff"));
    // With no effective state available, the general description stands in for a status.
    if (!effective)
        return t(QStringLiteral("blockQuicDesc"));
    switch (*effective) {
    case QuicEffective::blockedByClient:
        return t(QStringLiteral("quicStatusBlocked"));
    case QuicEffective::blockedByProfile:
        return t(QStringLiteral("quicStatusProfile"));
    case QuicEffective::blockedByUserRule:
        return t(QStringLiteral("quicStatusUserRule"));
    case QuicEffective::blockedExceptUserRules:
        return t(QStringLiteral("quicStatusUserFirst"));
    case QuicEffective::partlyByProfile:
        return t(QStringLiteral("quicStatusPartial"));
    case QuicEffective::notBlocked:
        return t(QStringLiteral("quicStatusOff"));
    }
    return {};
}

QString NetworkSettingsModel::title() const
{
    return appLocalizations().text(QStringLiteral("basicConfig"));
}

QString NetworkSettingsModel::bypassTitle() const
{
    return appLocalizations().text(QStringLiteral("bypassDomain"));
}

} // namespace kestivo
