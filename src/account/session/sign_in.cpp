// Sign-in by password or mail-link code, registration and password reset.

#include "account/models/board_exception.h"
#include "account/providers/account_data_providers.h"
#include "account/services/sdk_ready_guard.h"
#include "account/session/board_user_auth_notifier.h"
#include "account/session/sign_in_messages.h"
#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/async/neighbour_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/log_cid.h"
#include "common/log/log_sanitizer.h"
#include "common/text_keys.h"

#include <QElapsedTimer>

namespace kestivo::account {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Tests the dynamic type of a stored exception by rethrowing it and seeing which handler takes it,
// so a class derived from E counts as well. The pointer must not be null, because
// std::rethrow_exception has undefined behaviour then; the callers below pass a failure they have
// already found to be set.
template <typename E> bool is(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Hands signIn an empty mailVerify, which is how the later steps tell a password sign-in from one
// by code. The line-switch retry in signInSteps comes back in through here, so this can run while
// an outer sign-in is still waiting for it.
QCoro::Task<bool> BoardUserAuthNotifier::login(QString email, QString password)
{
    // The lambda is a named local, so its captures stay in this coroutine's frame until the
    // co_await below has finished.
    auto body = [this, email, password] { return signIn(email, password, QString()); };
    const auto cid = newLogCid(QStringLiteral("login"));
    const bool done = co_await runWithLogCid(cid, body);
    co_return done;
}

// Sign-in by mailed code: the password goes in empty. mailVerify has to be non-empty, since
// signInSteps tests only that string and would take an empty one for a password sign-in.
QCoro::Task<bool> BoardUserAuthNotifier::loginWithMailVerify(QString email, QString mailVerify)
{
    auto body = [this, email, mailVerify] { return signIn(email, QString(), mailVerify); };
    const auto cid = newLogCid(QStringLiteral("mail-login"));
    const bool done = co_await runWithLogCid(cid, body);
    co_return done;
}

// Guard around signInSteps: refuses a second sign-in while one runs, shows the loading state and
// keeps the hold for the duration. A call that arrives with m_lineSwitchRetrying set is the nested
// retry; it leaves m_lastError, m_loginInFlight and the hold to the outer call, which still owns
// them.
QCoro::Task<bool> BoardUserAuthNotifier::signIn(QString email, QString password, QString mailVerify)
{
    // Taken once at entry, so that the set-up before the steps and the clean-up after them agree
    // on which call owns the in-flight mark and the hold.
    const bool reentry = m_lineSwitchRetrying;
    if (!reentry) {
        m_lastError = nullptr;
        if (m_loginInFlight) {
            m_log.info(QStringLiteral("login: 已有登录 in-flight, 拒绝重复触发 (双击/并发)"));
            // The refused call leaves before publish and hold, so the running sign-in keeps its
            // loading state and its hold.
            co_return false;
        }
        m_loginInFlight = true;
        // A new sign-in is past whatever ended the last session.
        m_expiryNoticeDue = false;
    }
    // Runs for the nested retry too, which wipes the switching-line message that the outer
    // signInSteps published just before.
    publish([](UserAuthState& s) {
        s.isLoading = true;
        s.errorMessage.reset();
    });
    if (!reentry)
        hold(true);
    // Stays false when the guard below catches something, so an unexpected exception reaches the
    // caller as a failed sign-in.
    bool result = false;
    try {
        result = co_await signInSteps(email, password, mailVerify, reentry);
    } catch (const std::exception& e) {
        // Every step handles its own failures; this is a last guard.
        m_log.error(QStringLiteral("登录流程异常: ") + stripAddressCredentials(QString::fromUtf8(e.what())));
    }
    // Mirrors the set-up above. If a nested retry cleared the mark or dropped the hold here,
    // another sign-in could start while the outer one is still running.
    if (!reentry) {
        m_loginInFlight = false;
        hold(false);
    }
    co_return result;
}

// The sign-in proper: choose and switch the mode, send the request, settle the account, load both
// records, publish the session. It returns true once the panel has accepted the sign-in, even if
// the records could not be loaded, unless that load failed for lack of authorization. A network
// failure of the request leads to at most one refresh and one nested sign-in.
QCoro::Task<bool> BoardUserAuthNotifier::signInSteps(QString email, QString password, QString mailVerify, bool reentry)
{
    const OwnerWatch watch = m_owner.watch();
    QElapsedTimer timer;
    timer.start();
    m_log.info(QStringLiteral("开始登录: ") + email + QStringLiteral(" (reentry=") + flag(reentry) + u')');

    // The configuration source of this account comes first.
    if (m_modes) {
        const OssModeDecision decision = co_await carryFlow(m_owner, m_modes->resolveModeForEmail(email));
        const qint64 decided = timer.elapsed();
        // The failure is only noted here and judged after the log line, so the time spent on
        // switching is logged in both cases.
        bool switchFailed = false;
        try {
            co_await carryFlow(m_owner, m_modes->switchTo(decision.mode));
        } catch (const std::exception&) {
            switchFailed = true;
        }
        m_log.info(QStringLiteral("登录线路: 模式=%1 依据=%2 查询 %3ms 切换 %4ms")
                       .arg(decision.mode)
                       .arg(enumName(decision.reason))
                       .arg(decided)
                       .arg(timer.elapsed() - decided));
        // A failed switch ends the sign-in only if the mode came from the user's record. With
        // another reason the flow goes on to the login request.
        if (switchFailed && decision.reason == OssModeReason::userRecord) {
            publish([](UserAuthState& s) {
                s.isLoading = false;
                s.errorMessage = localizedText(msg::checkNetwork);
            });
            co_return false;
        }
    }

    const bool byPassword = mailVerify.isEmpty();
    // True from the start for a password, because the account is settled inside the try below as
    // soon as the answer is positive. A code sign-in leaves it false until the user record is
    // there or, failing that, until the typed address has to do.
    bool accountSettled = byPassword;
    // The handler below only stores the exception, since co_await is not allowed inside a catch
    // block; the recovery, which has to await, runs after the try. Three outcomes follow from the
    // two locals: failure set, answer false, or answer true.
    std::exception_ptr failure;
    bool answer = false;
    try {
        co_await carryFlow(m_owner, ensureSdkReady());
        m_log.info(QStringLiteral("[%1ms] SDK 就绪,发登录请求").arg(timer.elapsed()));
        auto& sdk = boardsdk::BoardSDK::instance();
        if (byPassword)
            answer = co_await carryFlow(m_owner, sdk.loginWithCredentials(email, password));
        else
            answer = co_await carryFlow(m_owner, sdk.loginWithMailVerify(mailVerify));
        m_log.info(QStringLiteral("[%1ms] login API 返回: success=%2").arg(timer.elapsed()).arg(flag(answer)));
        if (answer) {
            m_log.info(QStringLiteral("登录成功，立即获取用户信息"));
            // A mailed code signs in the account it was mailed to, whatever
            // address was typed: that account is known from its record.
            if (byPassword)
                co_await settleSignedInAccount(email);
            if (m_services.preWarmSupportChat)
                m_services.preWarmSupportChat();
        }
    } catch (const OwnerGone&) {
        // Passed on as it is, so the end of the owner is not mistaken for a login error and does
        // not start the recovery below.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }

    // The request finished without an exception but gave no sign-in. There is no error object to
    // describe, so the diagnostic gets a null one and the fixed label NoToken.
    if (!failure && !answer) {
        const qint64 ms = timer.elapsed();
        const QString id = generateDiagnosticId(QStringLiteral("NoToken"), ms);
        writeDiagnostic(id, ms, email, nullptr, std::nullopt);
        publish([&](UserAuthState& s) {
            s.isLoading = false;
            s.errorMessage = localizedText(msg::loginNoToken);
            s.errorDetail = buildUserVisibleDetail(QStringLiteral("auth"), id, ms);
        });
        co_return false;
    }

    if (failure) {
        m_lastError = failure;
        const qint64 ms = timer.elapsed();
        const QString text = stripAddressCredentials(failureText(failure));
        m_log.info(QStringLiteral("登录出错: ") + text + QStringLiteral(" (") + failureTypeName(failure)
                   + QStringLiteral(") [%1ms]").arg(ms));
        const QString message = humanizeLoginError(failure);
        const QString id = generateDiagnosticId(failureTypeName(failure), ms);
        writeDiagnostic(id, ms, email, failure, std::nullopt);
        const bool api = is<boardsdk::ApiException>(failure);
        // Empty for an ApiException, so publishing it also clears a detail left from an earlier
        // attempt. Other kinds carry the raw error line, the kind, the elapsed time and the
        // diagnostic id.
        const std::optional<QString> detail
            = api ? std::nullopt : std::optional(buildUserVisibleDetail(abstractErrorKind(failure), id, ms, failure));
        // Shared by the early exit for API and auth errors and by the end of this block. It
        // captures by reference, so it must not outlive the block.
        const auto publishFailure = [&] {
            publish([&](UserAuthState& s) {
                s.isLoading = false;
                s.errorMessage = message;
                s.errorDetail = detail;
            });
        };
        // These two kinds are final: neither a refresh nor a retry is tried for them.
        if (api || is<boardsdk::AuthException>(failure)) {
            publishFailure();
            co_return false;
        }
        // The flag limits the recovery to one round. The nested sign-in finds it set, skips this
        // branch if it meets another NetworkException, and publishes that failure itself.
        if (is<boardsdk::NetworkException>(failure) && !m_lineSwitchRetrying) {
            m_lineSwitchRetrying = true;
            m_log.info(QStringLiteral("网络异常，尝试重新探测域名..."));
            publish([](UserAuthState& s) { s.errorMessage = localizedText(msg::switchingLineRetry); });
            std::optional<PanelInitOutcome> outcome;
            std::optional<QString> refreshFailure;
            try {
                if (m_services.refreshPanelInitialization) {
                    // The panel start-up gone meanwhile (its owner ended)
                    // is a failed refresh here, not the end of this sign-in.
                    outcome = co_await carryFlow(m_owner, neighbourResult(m_services.refreshPanelInitialization()));
                    if (!outcome)
                        refreshFailure = QStringLiteral("panel start-up ended");
                } else {
                    outcome = PanelInitOutcome {};
                }
            } catch (const std::exception& e) {
                refreshFailure = QString::fromUtf8(e.what());
            }
            if (outcome && outcome->ready) {
                m_log.info(QStringLiteral("域名重新探测成功，重试登录"));
                bool nested = false;
                // Goes back through the entry methods, so the retry chooses the mode again and
                // waits for the SDK again. m_lineSwitchRetrying has to stay set until it returns,
                // as that is what marks the call as nested. Its result is passed on with nothing
                // more published here.
                if (mailVerify.isEmpty())
                    nested = co_await login(email, password);
                else
                    nested = co_await loginWithMailVerify(email, mailVerify);
                m_lineSwitchRetrying = false;
                co_return nested;
            }
            // Two failures are told apart for the report: an outcome that is not ready means the
            // refresh finished without success, while no outcome means it threw or its owner
            // ended, with the reason in refreshFailure. Either way the user is shown the original
            // login failure, not the one from the refresh.
            if (outcome) {
                m_log.warning(QStringLiteral("域名重新探测后 init 仍未就绪: ") + outcome->errorMessage);
                if (m_services.reportIssue)
                    m_services.reportIssue(QStringLiteral("login_network_failed"), QStringLiteral("reinit_not_ready"));
            } else {
                m_log.info(QStringLiteral("域名重新探测失败: ") + refreshFailure.value_or(QString()));
                if (m_services.reportIssue)
                    m_services.reportIssue(QStringLiteral("login_network_failed"), QStringLiteral("retry_failed"));
            }
            // Left set, this would make the next sign-in look like a nested retry, which skips the
            // in-flight check and gets no recovery of its own.
            m_lineSwitchRetrying = false;
        }
        if (isTypeError(failure) || isFormatError(failure))
            m_log.info(QStringLiteral("[诊断] 数据格式异常: ") + text);
        publishFailure();
        co_return false;
    }

    // The panel accepted the sign-in: the records, with bounded retries.
    std::optional<boardsdk::UserModel> userModel;
    std::optional<boardsdk::SubscriptionModel> subscriptionModel;
    std::exception_ptr loadFailure;
    {
        auto userRead = m_holders.use(getUserInfoProvider);
        auto subscriptionRead = m_holders.use(getSubscriptionProvider);
        // Up to three rounds. If round 1 brings the user record but not the subscription, round 2
        // asks for the subscription alone, since userModel is already filled. The wait is
        // recordRetryStep times 1 after round 1 and times 2 after round 2; there is none after
        // round 3.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            m_log.info(QStringLiteral("开始获取用户信息 + 订阅信息 (并行, attempt %1/3)...").arg(attempt));
            // Both futures are made before the first is awaited, so that the two reads can run
            // side by side.
            std::optional<QCoro::Task<boardsdk::UserModel>> userTask;
            std::optional<QCoro::Task<boardsdk::SubscriptionModel>> subscriptionTask;
            if (!userModel)
                userTask.emplace(userRead->future());
            if (!subscriptionModel)
                subscriptionTask.emplace(subscriptionRead->future());
            std::exception_ptr userFailure;
            std::exception_ptr subscriptionFailure;
            // Each read has its own handler, so a failed user read does not keep the subscription
            // from being awaited and kept for the next round.
            if (userTask) {
                try {
                    userModel = co_await carryFlow(m_owner, std::move(*userTask));
                } catch (const OwnerGone&) {
                    throw;
                } catch (...) {
                    userFailure = std::current_exception();
                }
            }
            if (subscriptionTask) {
                try {
                    subscriptionModel = co_await carryFlow(m_owner, std::move(*subscriptionTask));
                } catch (const OwnerGone&) {
                    throw;
                } catch (...) {
                    subscriptionFailure = std::current_exception();
                }
            }
            if (!userFailure && !subscriptionFailure) {
                loadFailure = nullptr;
                break;
            }
            // If both reads failed, the user error is the one that is logged, tested for
            // authorization and reported later.
            loadFailure = userFailure ? userFailure : subscriptionFailure;
            m_log.warning(QStringLiteral("获取用户/订阅信息失败 (attempt %1/3): ").arg(attempt)
                          + stripAddressCredentials(failureText(loadFailure)));
            // A refusal for lack of authorization is not expected to change by asking again, so it
            // ends the rounds at once.
            if (isAuthorizationFailure(loadFailure) || attempt == 3)
                break;
            co_await sleepFor(watch, recordRetryStep * attempt);
            // Both reads are invalidated, including one that succeeded; its value is not lost, as
            // it is already held in the local model.
            userRead->invalidate();
            subscriptionRead->invalidate();
        }
    }
    // The code below dereferences both models, so a missing one without an exception is turned
    // into a failure here.
    if (!loadFailure && (!userModel || !subscriptionModel))
        loadFailure = std::make_exception_ptr(std::runtime_error("user/subscription model null after retries"));

    // An exception while mapping, settling or saving is kept in loadFailure and then handled below
    // just like a failed read, although the panel did deliver the records.
    if (!loadFailure) {
        try {
            const DomainUser user = mapUser(*userModel);
            // With typed address A and record address B, a password sign-in gives A and a code
            // sign-in gives B. A code sign-in whose record has no address falls back to A.
            const QString identity = byPassword || user.email.isEmpty() ? email : user.email;
            if (!accountSettled) {
                // Set before the await, so that if settling throws, the fallback near the end does
                // not run it a second time.
                accountSettled = true;
                co_await settleSignedInAccount(identity);
            }
            m_log.info(QStringLiteral("用户信息API调用完成"));
            setUser(user);
            publish([&](UserAuthState& s) { s.userInfo = user; });
            co_await carryFlow(m_owner, m_storageService->saveCachedRecord(CachedRecordSpec::domainUser, user));
            m_log.info(QStringLiteral("用户信息已保存: ") + user.email);

            // Mapped only after the user has been set, published and saved, so a failure from here
            // on still leaves the user data in place.
            const DomainSubscription subscription = mapSubscription(*subscriptionModel);
            m_log.info(QStringLiteral("订阅信息API调用完成"));
            setSubscription(subscription);
            co_await carryFlow(m_owner,
                               m_storageService->saveCachedRecord(CachedRecordSpec::domainSubscription, subscription));
            m_log.info(QStringLiteral("订阅信息已保存，subscribeUrl: ") + maskUrl(subscription.subscribeUrl));

            if (!subscription.subscribeUrl.isEmpty()) {
                m_log.info(QStringLiteral("[登录成功] 开始自动导入订阅配置: ") + maskUrl(subscription.subscribeUrl));
                // Read now and handed over, so the import can tell later whether the session it
                // was started for is still the current one.
                const int generation = m_sessionGeneration;
                // This hold belongs to the detached import, which gives it back itself. signIn
                // drops its own hold soon after this method returns, when the import may still be
                // running.
                hold(true);
                detachTask(backgroundImport(subscription.subscribeUrl, generation));
            } else {
                m_log.info(QStringLiteral("[登录成功] 订阅URL为空，跳过配置导入"));
            }
            m_log.info(QStringLiteral("准备更新状态..."));
            // isAuthenticated turns true only after both records have been set and saved, so
            // whoever reacts to it finds them in place.
            publish([&](UserAuthState& s) {
                s.isAuthenticated = true;
                s.email = identity;
                s.isLoading = false;
            });
            m_log.info(QStringLiteral("===== 认证状态已更新! ====="));
            m_log.info(QStringLiteral("isAuthenticated: ") + flag(state().isAuthenticated));
            m_log.info(QStringLiteral("isInitialized: ") + flag(state().isInitialized));
            m_log.info(QStringLiteral("email: ") + state().email.value_or(QString()));
            m_log.info(QStringLiteral("==========================="));
            co_return true;
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            loadFailure = std::current_exception();
        }
    }

    const qint64 ms = timer.elapsed();
    m_log.error(QStringLiteral("获取用户/订阅信息失败 (已重试 3 次)"),
                LogError::fromText(stripAddressCredentials(failureText(loadFailure))));
    const QString id = generateDiagnosticId(QStringLiteral("UserInfoFailed"), ms);
    writeDiagnostic(id, ms, email, loadFailure, std::nullopt);
    // The panel accepted the sign-in but refused the records, so the SDK is logged out again and
    // the result is false. An error from that logout is ignored, because the expired-credentials
    // message has to be published either way.
    if (isAuthorizationFailure(loadFailure)) {
        try {
            co_await carryFlow(m_owner, boardsdk::BoardSDK::instance().logout());
        } catch (const std::exception&) { }
        publish([&](UserAuthState& s) {
            s.isLoading = false;
            s.errorMessage = localizedText(msg::loginCredExpired);
            s.errorDetail = buildUserVisibleDetail(QStringLiteral("auth"), id, ms);
        });
        co_return false;
    }
    m_log.warning(QStringLiteral("登录成功但用户/订阅数据未拿到 (token 保留): ")
                  + stripAddressCredentials(failureText(loadFailure)));
    // Without its record the typed address is the best name of the account.
    if (!accountSettled) {
        co_await settleSignedInAccount(email);
    }
    const QString detail = buildUserVisibleDetail(abstractErrorKind(loadFailure), id, ms, loadFailure);
    // The partial sign-in: authenticated and carrying an error at the same time. The returned true
    // looks like that of a full sign-in; kPartialLogin in errorMessage is what tells the two
    // apart.
    publish([&](UserAuthState& s) {
        s.isAuthenticated = true;
        s.email = email;
        s.isLoading = false;
        s.errorMessage = kPartialLogin;
        s.errorDetail = detail;
    });
    co_return true;
}

// Keep the order: the clean-up for a changed account comes before the new address is stored, and
// if it throws, the address is not stored. registerAccount makes the same two calls in the same
// order.
QCoro::Task<> BoardUserAuthNotifier::settleSignedInAccount(QString email)
{
    co_await runDeferredCleanupIfAccountChanged(email);
    co_await carryFlow(m_owner, m_storageService->saveUserEmail(email));
}

// Runs detached from the sign-in and owes one hold(false) for the hold(true) taken just before it
// was started. First it imports the subscription, then it refreshes the address pool if that is
// stale. Its errors are logged and not published, since the user is already signed in.
QCoro::Task<> BoardUserAuthNotifier::backgroundImport(QString url, int generation)
{
    try {
        // An import service gone meanwhile ended the import: the hold goes all the same.
        if (m_services.importSubscription)
            co_await carryFlow(m_owner, neighbourStep(m_services.importSubscription(url, false)));
    } catch (const std::exception& e) {
        m_log.warning(QStringLiteral("[登录成功] 后台导入订阅失败(首页会显示加载失败 / 可手动刷新): ")
                      + stripAddressCredentials(QString::fromUtf8(e.what())));
    }
    // Reached after a failed import as well, because the handler above falls through. It comes
    // before the pool check, so the hold covers the import alone.
    hold(false);
    // The import may have taken long. A changed generation means the session has moved on, and the
    // pool is then left alone.
    if (generation != m_sessionGeneration)
        co_return;
    try {
        if (!m_services.subscribeUrlPoolIsStale)
            co_return;
        const bool stale = co_await carryFlow(m_owner, m_services.subscribeUrlPoolIsStale());
        if (!stale) {
            m_log.info(QStringLiteral("[Pool] 预热跳过:地址池已是最新"));
            co_return;
        }
        m_log.info(QStringLiteral("[Pool] 预热：触发后台 discover（登录后强制重发现）"));
        if (m_services.discoverSubscribeUrls)
            co_await carryFlow(m_owner, m_services.discoverSubscribeUrls());
    } catch (const std::exception& e) {
        m_log.info(QStringLiteral("[Pool] 预热失败（不影响主流程）: ") + QString::fromUtf8(e.what()));
    }
}

// Creates the account and settles it, but neither loads records nor sets isAuthenticated. The
// early exits go through fail, which also ends the loading state.
QCoro::Task<bool> BoardUserAuthNotifier::registerAccount(QString email, QString password,
                                                         std::optional<QString> inviteCode, QString emailCode,
                                                         std::optional<Json> verification)
{
    m_lastError = nullptr;
    publish([](UserAuthState& s) {
        s.isLoading = true;
        s.errorMessage.reset();
    });
    m_log.info(QStringLiteral("开始注册: ") + email);
    const auto fail = [this](const QString& message) {
        publish([&](UserAuthState& s) {
            s.isLoading = false;
            s.errorMessage = message;
        });
    };
    std::exception_ptr failure;
    try {
        int mode = OssModeManager::currentMode;
        if (m_modes) {
            const std::optional<int> decided = co_await carryFlow(m_owner, m_modes->resolveModeForRegistration(email));
            // Stricter than the sign-in: without a decided mode, or when the switch fails,
            // registration stops, whereas signInSteps goes on unless the mode came from the user's
            // record.
            if (!decided) {
                fail(localizedText(msg::checkNetwork));
                co_return false;
            }
            mode = *decided;
            bool switched = true;
            try {
                co_await carryFlow(m_owner, m_modes->switchTo(mode));
            } catch (const std::exception&) {
                switched = false;
            }
            if (!switched) {
                fail(localizedText(msg::loadFailedCheckNetwork));
                co_return false;
            }
        }
        co_await carryFlow(m_owner, ensureSdkReady());
        // Only a JSON object is passed on. A missing value, or other JSON such as an array,
        // becomes an empty object.
        const Json extra = verification && verification->is_object() ? *verification : Json::object();
        const bool created = co_await carryFlow(
            m_owner,
            boardsdk::BoardSDK::instance().auth().registerAccount(email, password, extra, emailCode, inviteCode));
        if (!created) {
            fail(localizedText(msg::registerFailed));
            co_return false;
        }
        m_log.info(QStringLiteral("注册成功"));
        co_await runDeferredCleanupIfAccountChanged(email);
        co_await carryFlow(m_owner, m_storageService->saveUserEmail(email));
        if (m_modes) {
            // The account exists by now, so an error while syncing the mode is dropped and the
            // registration still counts as a success.
            try {
                co_await carryFlow(m_owner, m_modes->syncUserAfterRegister(email, mode));
            } catch (const std::exception&) { }
        }
        publish([](UserAuthState& s) { s.isLoading = false; });
        co_return true;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    m_lastError = failure;
    const QString text = failureText(failure);
    m_log.error(QStringLiteral("注册出错: ") + stripAddressCredentials(text));
    // Tried in order: the panel's message table, the infrastructure texts, then the raw text. As
    // the raw text may be what is shown, the result is stripped and scrubbed before it is
    // published.
    QString message = translateServerMessage(text).value_or(translateInfraError(text).value_or(text));
    fail(scrubForUser(stripAddressCredentials(message)));
    co_return false;
}

// Sets a new password with a mailed code. Unlike sign-in and registration it does not choose or
// switch a mode first. A plain false from the SDK gives the general reset message, while an
// exception gives a text made from the error.
QCoro::Task<bool> BoardUserAuthNotifier::resetPassword(QString email, QString password, QString emailCode)
{
    m_lastError = nullptr;
    publish([](UserAuthState& s) {
        s.isLoading = true;
        s.errorMessage.reset();
    });
    m_log.info(QStringLiteral("重置密码: ") + email);
    std::exception_ptr failure;
    bool done = false;
    try {
        co_await carryFlow(m_owner, ensureSdkReady());
        done = co_await carryFlow(m_owner,
                                  boardsdk::BoardSDK::instance().auth().forgotPassword(email, emailCode, password));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (done)
            m_log.info(QStringLiteral("密码重置成功"));
        publish([&](UserAuthState& s) {
            s.isLoading = false;
            if (!done)
                s.errorMessage = localizedText(msg::resetPasswordFailed);
        });
        co_return done;
    }
    m_lastError = failure;
    const QString text = failureText(failure);
    m_log.info(QStringLiteral("重置密码出错: ") + stripAddressCredentials(text));
    QString message;
    // Only this type is looked up in the panel's message table, by its bare message. Other errors
    // go through the infrastructure texts, with the raw text as the last resort.
    if (is<account::BoardException>(failure)) {
        QString own = text;
        try {
            std::rethrow_exception(failure);
        } catch (const account::BoardException& e) {
            own = e.message();
        } catch (...) {
            // Checked above to be a BoardException: no other kind reaches here.
        }
        message = translateServerMessage(own).value_or(own);
    } else {
        message = translateInfraError(text).value_or(text);
    }
    publish([&](UserAuthState& s) {
        s.isLoading = false;
        s.errorMessage = scrubForUser(stripAddressCredentials(message));
    });
    co_return false;
}

} // namespace kestivo::account
