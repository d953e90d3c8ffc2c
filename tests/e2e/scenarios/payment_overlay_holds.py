"""Paying by QR code with the keyboard in reach: the waiting overlay stands
over the purchase page with the QR dialog above it, and says that a code is
shown, not that a payment page was opened. Esc closes the QR dialog; Esc and
the back key after it leave the overlay, the purchase page and the polling as
they are. The stand-in panel settles the order: the next poll ends the wait
without "I've Paid", "Payment successful" shows and the first screen returns."""

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)

    client.press("page tab", t("xboardPlans"))
    client.press("push button", t("xboardBuyNow"), timeout=30)
    client.press("push button", t("xboardConfirmPurchase"), timeout=20)
    client.press("radio button", "支付宝", timeout=30)
    client.press("push button", t("confirm"))
    client.find("dialog", t("scanQrToPay"), timeout=30)
    client.find("push button", t("iHavePaid"), timeout=20)
    desktop.screenshot("qr-over-overlay")
    if client.nodes(None, t("paymentPageOpenedNotice")) or client.nodes("label", t("paymentPageOpenedNotice")):
        raise StepFailed("the overlay says a payment page was opened while it shows a QR code")

    log("Esc closes the QR dialog, then Esc and Back leave everything as it is")
    desktop.xdotool("key", "Escape")
    client.absent("dialog", t("scanQrToPay"), timeout=10)
    for key in ("Escape", "Escape", "alt+Left", "XF86Back"):
        desktop.xdotool("key", key)
    # What a pop would take a moment to show is given the time to show.
    wait_until(lambda: True, 1, "a moment")
    client.find("push button", t("iHavePaid"), timeout=5)
    client.find("push button", t("xboardConfirmPurchase"), timeout=5)
    desktop.screenshot("after-escape")

    trade = desktop.panel("/_sim/last?path=/user/order/checkout")["body"]["trade_no"]
    log("the panel settles", trade)
    desktop.panel("/_sim/settle?trade_no=%s&to=3" % trade)
    # One poll every 3 s: the next one ends the wait.
    client.wait_text(t("xboardPaymentSuccess"), timeout=10)
    client.find("check box", "VPN", timeout=15)
    client.absent("push button", t("iHavePaid"), timeout=5)
    desktop.screenshot("home-after-payment")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
