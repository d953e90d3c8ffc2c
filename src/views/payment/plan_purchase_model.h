#pragma once

// The purchase page of one plan: the period cards, the coupon checked with
// the panel (only the latest answer counts), the breakdown after coupon,
// VIP discount and balance, and "Confirm purchase", which clears stale
// unpaid orders, creates the order, reads the panel's own total, lets the
// user choose a method and checks out: paid from the balance (re-read up
// to eight times), a QR code, or a payment page in the browser, while the
// waiting overlay polls the order; once paid, the first screen.

#include "account/models/domain_plan.h"
#include "common/log/file_logger.h"
#include "common/reactive.h"
#include "payment/plan_listing.h"
#include "views/payment/page_payment_waiting.h"
#include "views/payment/payment_page_services.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

class PlanPurchaseModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the purchase route")
    Q_PROPERTY(bool ready READ ready NOTIFY changed FINAL)
    Q_PROPERTY(QString planName READ planName NOTIFY changed FINAL)
    Q_PROPERTY(QString trafficText READ trafficText NOTIFY changed FINAL)
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed FINAL)
    /// Per period: period, label, price, struckPrice (empty: none), selected.
    Q_PROPERTY(QVariantList periods READ periods NOTIFY changed FINAL)
    Q_PROPERTY(QString selectedPeriod READ selectedPeriod NOTIFY changed FINAL)
    Q_PROPERTY(bool couponEnabled READ couponEnabled CONSTANT FINAL)
    Q_PROPERTY(QString couponText READ couponText NOTIFY changed FINAL)
    Q_PROPERTY(bool validatingCoupon READ validatingCoupon NOTIFY changed FINAL)
    /// null: no verdict; true accepted; false refused.
    Q_PROPERTY(QVariant couponValid READ couponValid NOTIFY changed FINAL)
    Q_PROPERTY(QString couponError READ couponError NOTIFY changed FINAL)
    /// "-¥2.50" beside the title while a coupon is accepted; empty otherwise.
    Q_PROPERTY(QString couponBadge READ couponBadge NOTIFY changed FINAL)
    Q_PROPERTY(bool summaryVisible READ summaryVisible NOTIFY changed FINAL)
    /// Per row: label, amount, struck, deduction, divider (a line after it).
    Q_PROPERTY(QVariantList summaryRows READ summaryRows NOTIFY changed FINAL)
    Q_PROPERTY(QString amountDue READ amountDue NOTIFY changed FINAL)
    Q_PROPERTY(QString balanceLine READ balanceLine NOTIFY changed FINAL)
    Q_PROPERTY(bool planChangeNote READ planChangeNote NOTIFY changed FINAL)
    /// The payment state is loading: the button shows "Processing...".
    Q_PROPERTY(bool processing READ processing NOTIFY changed FINAL)
    Q_PROPERTY(bool buyEnabled READ buyEnabled NOTIFY changed FINAL)

public:
    /// plan none: the page reads it from the panel by planId first (none
    /// there opens the plan list).
    PlanPurchaseModel(std::optional<account::DomainPlan> plan, qint64 planId, std::optional<QString> initialPeriod,
                      PaymentPageServices services, QObject* parent = nullptr);
    ~PlanPurchaseModel() override;

    bool ready() const { return m_plan.has_value(); }
    QString planName() const;
    QString trafficText() const;
    QString speedText() const;
    QVariantList periods() const;
    QString selectedPeriod() const { return m_selectedPeriod.value_or(QString()); }
    bool couponEnabled() const;
    QString couponText() const { return m_couponText; }
    bool validatingCoupon() const { return m_validatingCoupon; }
    QVariant couponValid() const;
    QString couponError() const { return m_couponError.value_or(QString()); }
    QString couponBadge() const;
    bool summaryVisible() const { return m_selectedPeriod.has_value(); }
    QVariantList summaryRows() const;
    QString amountDue() const;
    QString balanceLine() const;
    bool planChangeNote() const;
    bool processing() const;
    bool buyEnabled() const;

    Q_INVOKABLE void selectPeriod(const QString& period);
    /// Every edit of the field drops the verdict.
    Q_INVOKABLE void editCoupon(const QString& text);
    Q_INVOKABLE void verifyCoupon();
    Q_INVOKABLE void purchase();

    /// The estimate before the panel's total: after coupon, VIP discount and balance.
    /// Cents.
    qint64 estimatedAmountDue() const;
    std::optional<QString> appliedCouponCode() const { return m_appliedCouponCode; }
    bool purchasing() const { return m_isPurchasing; }
    QCoro::Task<> validateCoupon();
    QCoro::Task<> proceedToPurchase();

Q_SIGNALS:
    void changed();

private:
    void start();
    void loadUserBalance();
    /// Cents.
    qint64 currentPrice() const;
    void applyCoupon(const QString& code, const boardsdk::CouponModel& coupon);
    void setCouponInvalid();
    void clearCoupon();
    void clearCouponData();
    void toast(const QString& text, ToastKind kind) const;
    void handlePaymentSuccess();
    static QCoro::Task<> findPlan(QPointer<PlanPurchaseModel> self, qint64 planId);
    static QCoro::Task<> purchaseSteps(QPointer<PlanPurchaseModel> self);
    static QCoro::Task<std::optional<account::DomainPaymentMethod>>
    selectPaymentMethod(QPointer<PlanPurchaseModel> self, QList<account::DomainPaymentMethod> methods, QString tradeNo,
                        double amount);
    static QCoro::Task<> submitPayment(QPointer<PlanPurchaseModel> self, PaymentPageServices services, QString tradeNo,
                                       account::DomainPaymentMethod method);
    static QCoro::Task<> handleBalancePaymentSuccess(QPointer<PlanPurchaseModel> self, PaymentPageServices services,
                                                     QString tradeNo);
    void launchPaymentUrl(const QString& url, const QString& tradeNo);

    std::optional<account::DomainPlan> m_plan;
    std::optional<QString> m_initialPeriod;
    PaymentPageServices m_services;
    PagePaymentWaiting m_waiting;
    std::optional<QString> m_selectedPeriod;
    QString m_couponText;
    bool m_validatingCoupon = false;
    int m_couponSeq = 0;
    std::optional<bool> m_couponValid;
    std::optional<QString> m_couponError;
    std::optional<QString> m_appliedCouponCode;
    std::optional<qint64> m_couponType;
    std::optional<qint64> m_couponValue;
    /// Cents.
    std::optional<qint64> m_couponDiscount;
    std::optional<qint64> m_priceAfterCoupon;
    std::optional<qint64> m_userBalance;
    std::optional<double> m_userDiscount;
    std::optional<qint64> m_userPlanId;
    bool m_isPurchasing = false;
    reactive::Subscription m_uiWatch;
    FileLogger m_log { QStringLiteral("plan_purchase_page") };
};

} // namespace kestivo
