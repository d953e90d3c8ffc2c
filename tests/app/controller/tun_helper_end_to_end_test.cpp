// TUN authorisation through the real helper installer: fake pkexec and
// systemctl first on PATH run the real helper program's installer mode into
// a temporary prefix and start the installed helper, or refuse and fail as
// pkexec and the installer do.

#include "controller_fixture.h"

#include "desktop/helper_installer.h"
#include "helper_protocol/helper_protocol.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/helper_process.h"

#include <QFile>

#include <csignal>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Drives the controller's authorisation through a real HelperInstaller, with shell scripts
// standing in for the system tools. The constructor writes the scripts into a temporary directory,
// puts it first on PATH and points helper, installer and scripts at one free port. Tests steer the
// fake pkexec by dropping flag files into that directory with writeFile before they call
// requestAdmin. The destructor restores PATH and kills a helper that is still running.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

class TunHelperEndToEnd : public ControllerFixture {
protected:
    TunHelperEndToEnd()
    {
        const QByteArray b = bin.path().toUtf8();
        const QByteArray p = prefix.path().toUtf8();
        const QByteArray port = QByteArray::number(helperPort);
        // The script logs its arguments, then looks for the flag files on each call, refuse before
        // exitcode. Status 126 is what pkexec gives for a dismissed prompt. Without flags, exec
        // replaces the shell, so the installer's own exit status reaches the caller.
        writeExecutable(bin.filePath("pkexec"),
                        "#!/bin/sh\necho \"$@\" >> " + b + "/pkexec.calls\n[ -e " + b + "/refuse ] && exit 126\n[ -e "
                            + b + "/exitcode ] && exit $(cat " + b + "/exitcode)\nexec \"$@\" --prefix " + p + "\n");
        // start runs the installed helper in the background and records its process id, stop kills
        // that process and deletes the record, and show claims an active service, except that a
        // LoadState query gets not-found. Unless the kill or its clean-up fails, every call exits
        // with 0.
        writeExecutable(bin.filePath("systemctl"),
                        "#!/bin/sh\ncase \"$1\" in\nstart) " + p + helper_protocol::kInstallDir
                            + "/zuvi-helper-service --auth-file " + p + helper_protocol::kKeyDir
                            + "/helper.auth --port " + port + " >/dev/null 2>&1 &\n echo $! > " + b
                            + "/pid ;;\nstop) [ -f " + b + "/pid ] && kill $(cat " + b + "/pid) && rm " + b
                            + "/pid ;;\nshow) case \"$*\" in *LoadState*) echo not-found ;; *) printf "
                              "'ActiveState=active\\nExecMainStatus=0\\n' ;; esac ;;\nesac\nexit 0\n");
        // PATH is changed for the whole test process, which is why the destructor has to put it
        // back.
        qputenv("PATH", bin.path().toUtf8() + ":" + savedPath);
        // The same port as in the systemctl script; otherwise the pings would miss the helper it
        // starts.
        helper.setPort(helperPort);
        installer.setHelperExecutable(source.helperPath());
        installer.setTiming({ 30s, 24, 10ms, 250ms, 25, 100ms });
        desktop.helper = &helper;
        desktop.installer = &installer;
        services.showMessage
            = [this](QString title, QString message, std::optional<QString>, bool) -> QCoro::Task<std::optional<bool>> {
            // Each question is confirmed at once. Title and message are joined with a bar, which
            // lets a test match the title alone.
            dialogs.append(title + "|" + message);
            co_return true;
        };
    }
    ~TunHelperEndToEnd() override
    {
        qputenv("PATH", savedPath);
        // The fake stop deletes this file, so it is there only if a started helper was not
        // stopped, for instance after a failed assertion.
        QFile pid(bin.filePath("pid"));
        if (pid.open(QIODevice::ReadOnly))
            signalProcess(pid.readAll().trimmed().toLongLong(), SIGKILL);
    }

    void make()
    {
        storeProfile(QStringLiteral("1"), profileYaml());
        useFreeMixedPort();
        makeController();
        // A fresh controller would refuse TUN without asking, so the denial is cleared for every
        // test.
        controller->resetTunAdminDenied();
    }
    // TUN on through the installed helper, then the helper removed and a
    // core of the user's own running again.
    void installThenRemove()
    {
        // Any core behaviours must be set before this, since the core is started from here on.
        make();
        await(controller->init());
        holders->get(patchClashConfigProvider).updateState([](const ClashConfig& config) {
            return config.copyWith([](ClashConfig& c) { c.tun.enable = true; });
        });
        EXPECT_TRUE(await(controller->requestAdmin(true)));
        EXPECT_TRUE(toasted("tunInstallDone"));
        EXPECT_TRUE(holders->get(realTunEnableProvider).state());
        // Asks the installer and the helper themselves, not just the controller's state, whether
        // the installation took effect.
        EXPECT_TRUE(await(installer.checkIsAdmin()));
        EXPECT_TRUE(helper.hasHelperAuthMarker());

        EXPECT_TRUE(await(controller->uninstallTunComponent()));
        // The helper process has to be gone as well as its marker, and the core that answers below
        // can no longer depend on it.
        EXPECT_FALSE(await(helper.pingHelper()));
        EXPECT_FALSE(helper.hasHelperAuthMarker());
        EXPECT_FALSE(global->config().patchClashConfig.tun.enable);
        EXPECT_FALSE(holders->get(realTunEnableProvider).state());
        EXPECT_TRUE(await(core->coreAlive()));
    }
    bool toasted(const char* key) const
    {
        const QString text = appLocalizations().text(QString::fromLatin1(key));
        return std::any_of(toasts.begin(), toasts.end(), [&](const Toast& toast) { return toast.text == text; });
    }

    HelperProcess source { QByteArray("#!/bin/sh\nexit 0\n") };
    QTemporaryDir prefix;
    QTemporaryDir bin;
    // Member initialisers run before the constructor body, so this holds the PATH from before the
    // change.
    QByteArray savedPath = qgetenv("PATH");
    quint16 helperPort = freePort();
    HelperInstaller installer { helper };
    QStringList dialogs;
};

TEST_F(TunHelperEndToEnd, DeclinedAdministratorPrompt)
{
    // The script tests only that the file exists, so it may be empty.
    writeFile(bin.filePath("refuse"), "");
    make();
    EXPECT_FALSE(await(controller->requestAdmin(true)));
    EXPECT_TRUE(toasted("tunAuthDenied"));
    EXPECT_FALSE(holders->get(realTunEnableProvider).state());
    EXPECT_TRUE(controller->tun().tunAdminDenied());
}

TEST_F(TunHelperEndToEnd, FailedInstallationShowsTheDialogAndReports)
{
    // The fake pkexec exits with this number, 3, without running the installer, which counts as a
    // failed installation and not as a refusal.
    writeFile(bin.filePath("exitcode"), "3");
    make();
    EXPECT_FALSE(await(controller->requestAdmin(true)));
    // The first dialog is the install question, confirmed automatically; the second is the failure
    // dialog.
    ASSERT_TRUE(waitUntil([&] { return dialogs.size() == 2; }));
    EXPECT_TRUE(dialogs[1].startsWith(appLocalizations().text("tunInstallFailedTitle") + "|"));
    ASSERT_TRUE(waitUntil([&] { return ingest.count("tun_helper_install_failed") == 1; }, 15s));
    // Only the platform prefix is compared, as the reason after the bar comes from the real helper
    // code and is not scripted.
    EXPECT_TRUE(QString::fromStdString(ingest.find("tun_helper_install_failed")->raw.dump()).contains("linux|"));
}

TEST_F(TunHelperEndToEnd, InstalledThenRemovedWithAUserModeCoreTakingOver)
{
    installThenRemove();
}

// The same road on a core that refuses what the upstream core refuses (the
// stand-in in its strict mode, under the helper and in user mode).
TEST_F(TunHelperEndToEnd, InstalledThenRemovedOnTheStrictCore)
{
    // Set before installThenRemove builds the controller, so that the first core already runs in
    // strict mode.
    setBehaviours({ { "upstream", true } });
    installThenRemove();
}

} // namespace
