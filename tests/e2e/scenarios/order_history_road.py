"""Order History as a user meets it: the account page's row lists the
stand-in panel's orders with the unpaid one ("Pending Payment", "¥ 19.99",
its number); a cancel the panel answers with false shows the error and
keeps the order; two fast taps on "Go to Pay" give one checkout, the method
is chosen, the payment page opens in the browser (recorded), the panel
settles the order, "Payment successful", and the list shows it completed."""

import time
import urllib.parse

from zuvi_e2e import StepFailed, Texts, extents, log, opened, recording_browser, run, wait_until

t = Texts("zh_CN")
UNPAID = "2024100112000006"
CHECKOUT = urllib.parse.quote("/user/order/checkout")
METHODS = urllib.parse.quote("/user/order/getPaymentMethod")


def in_dialog(client, title, button):
    dialog = client.find("dialog", title, timeout=20)
    hits = client.within(dialog, "push button", button)
    if not hits:
        raise StepFailed("the dialog %r has no %r button" % (title, button))
    return hits[0]


def scenario(desktop):
    record = recording_browser(desktop)
    client = desktop.start_client()
    client.sign_in(t)

    log("the account page's row opens the orders")
    client.press("page tab", t("userCenter"))
    client.find("label", t("userCenter"), timeout=30)
    client.click(client.scroll_to("list item", t("mineOrderHistory"), client.nodes("list item")[0]))
    client.find("label", "Standard, %s, ¥ 19.99" % t("orderStatusPending"), timeout=30)
    client.wait_text(t("orderNumberLabel") + UNPAID, timeout=10)
    desktop.screenshot("orders")

    log("a cancel the panel answers with false")
    desktop.panel("/_sim/stub", {"path": "/user/order/cancel", "body": {"data": False}})
    client.press("push button", t("orderCancelAction"))
    client.click(in_dialog(client, t("orderCancelAction"), t("continueCancel")))
    client.wait_text(t("operationFailed"), timeout=20)
    desktop.screenshot("cancel-refused")
    desktop.panel("/_sim/stub", {"path": "/user/order/cancel"})
    client.find("push button", t("goToPay"), timeout=20)

    log("two fast taps on Go to Pay, the method, the browser")
    before = desktop.panel("/_sim/hits?path=" + CHECKOUT)["count"]
    # A slow panel: the second tap comes while the first still reads the methods.
    desktop.panel("/_sim/delay?path=%s&ms=800" % METHODS)
    x, y, w, h = extents(client.find("push button", t("goToPay")))
    desktop.move_pointer(x + w // 2, y + h // 2)
    desktop.xdotool("click", "--repeat", "2", "--delay", "120", "1")
    client.find("radio button", "Stripe", timeout=30)
    desktop.panel("/_sim/delay?path=%s&ms=0" % METHODS)
    desktop.screenshot("method")
    client.press("radio button", "Stripe")
    client.press("push button", t("confirm"))
    wait_until(lambda: any(UNPAID in url for url in opened(record)), 30, "the browser")
    time.sleep(1)
    checkouts = desktop.panel("/_sim/hits?path=" + CHECKOUT)["count"] - before
    if checkouts != 1:
        raise StepFailed("two taps gave %d checkouts" % checkouts)
    desktop.screenshot("waiting")

    log("the panel settles", UNPAID)
    desktop.panel("/_sim/settle?trade_no=%s&to=3" % UNPAID)
    client.wait_text(t("xboardPaymentSuccess"), timeout=30)
    client.absent("push button", t("goToPay"), timeout=30)
    desktop.screenshot("orders-paid")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


if __name__ == "__main__":
    run(scenario)
