"""Buying a plan with the mouse: the Plans tab shows the badge and the
lowest price, Buy Now opens the purchase page, Yearly with the coupon SAVE10
verified, Confirm purchase cancels the stale unpaid order by itself and
offers both methods; the payment page opens in the browser (recorded), the
panel settles the order, "Payment successful", and the first screen."""

import re

from zuvi_e2e import StepFailed, Texts, log, opened, recording_browser, run, wait_until

t = Texts("zh_CN")


def scenario(desktop):
    record = recording_browser(desktop)
    client = desktop.start_client()
    client.sign_in(t)

    client.press("page tab", t("xboardPlans"))
    client.wait_text("Popular", timeout=30)
    client.wait_text("19.99", timeout=10)
    desktop.screenshot("plans")
    client.press("page tab", t("xboardOneTimePayment"))
    client.wait_text("Lifetime", timeout=10)
    client.press("page tab", t("planFilterAll"))

    log("Buy Now, Yearly, the coupon")
    client.press("push button", t("xboardBuyNow"), timeout=20)
    client.press("radio button", t("xboardYearlyPayment") + " ¥179.99", timeout=20)
    client.type_into(client.find("text", t("xboardEnterCouponCode")), "SAVE10")
    client.press("push button", t("xboardVerify"))
    client.wait_text("-¥18.00", timeout=20)
    desktop.screenshot("purchase")

    log("Confirm purchase: the stale order goes, both methods are offered")
    client.press("push button", t("xboardConfirmPurchase"))
    client.find("radio button", "Stripe", timeout=30)
    client.find("radio button", "支付宝", timeout=5)
    client.press("radio button", "Stripe")
    client.press("push button", t("confirm"))
    wait_until(lambda: any("checkout.stripe.test" in url for url in opened(record)), 30, "the browser")
    address = [url for url in opened(record) if "checkout.stripe.test" in url][-1]
    trade = re.search(r"/pay/(\w+)", address)
    if not trade:
        raise StepFailed("no order in " + address)
    desktop.screenshot("waiting")

    log("the panel settles", trade.group(1))
    desktop.panel("/_sim/settle?trade_no=%s&to=3" % trade.group(1))
    client.wait_text(t("xboardPaymentSuccess"), timeout=30)
    client.find("check box", "VPN", timeout=30)
    desktop.screenshot("home-after-payment")


if __name__ == "__main__":
    run(scenario)
