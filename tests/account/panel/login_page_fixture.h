#pragma once

// The sign-in page over the panel side's start-up: a session answered by the
// test, saved credentials in a private store, a diagnosis the test
// completes, and a real window on the offscreen platform to show the page in
// (failing on any QML warning).

#include "common/async/completer.h"
#include "panel_fixture.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/holder_container.h"
#include "state/preferences.h"
#include "ui/zuvi_ui_skin.h"
#include "views/signin/login_page_model.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace kestivo::test {

class ScriptedSession : public LoginSession {
public:
    QCoro::Task<bool> login(QString email, QString password) override;
    bool isLoading() const override { return loadingNow; }
    std::optional<QString> errorMessage() const override { return error; }

    std::shared_ptr<Completer<bool>> answer = Completer<bool>::create();
    QStringList calls;
    bool loadingNow = false;
    std::optional<QString> error;
};

/// A skin that draws no sign-in page of its own (every shipped skin does).
class BareSkin : public ZuviUiSkin {
public:
    QString id() const override { return QStringLiteral("bare"); }
    Argb accent(bool) const override { return 0xFF3B6EF5; }
    Argb homeBackground(bool) const override { return 0xFFF5F6FA; }
};

class LoginPageFixture : public PanelFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The deps of a page: everything above, no links wired.
    LoginPageDeps deps();
    std::unique_ptr<LoginPageModel> page() { return std::make_unique<LoginPageModel>(deps()); }

    /// The page's QML with `model` in a `windowSize` window under the iOS
    /// skin; the page keeps the model until the window goes.
    void show(std::unique_ptr<LoginPageModel> model);
    /// Any page of the sign-in pages, the same way; the test keeps `model`.
    void showPage(const QUrl& page, QObject* model);
    static void settle(int ms = 150);
    /// The first visible item with the name.
    QQuickItem* find(const char* objectName) const;
    void tap(QQuickItem* item);
    /// Saves the window under build-*/grabs/<name>.png.
    void grab(const QString& name);
    /// The same in the light theme (<name>-light) and the dark (<name>-dark).
    void grabBoth(const QString& name);

    std::shared_ptr<account::BoardStorageService> storage;
    std::shared_ptr<ScriptedSession> session;
    std::shared_ptr<Completer<NetDiagnosis>> diagnosis = Completer<NetDiagnosis>::create();
    int diagnoses = 0;
    QStringList toasts;
    QStringList failures;

    // The application settings the language menu writes.
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppBootstrap> bootstrap;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<HolderContainer> holders;
    std::unique_ptr<LoginPageModel> shown;
    /// The skin the pages are shown under.
    QString skinId = QStringLiteral("ios");
    /// The size of the window the pages are shown in.
    QSize windowSize { 400, 860 };
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickItem> root;
};

} // namespace kestivo::test
