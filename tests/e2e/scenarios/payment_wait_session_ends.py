"""A session the panel ends while the client waits for a payment: the plan's
payment page is open in the browser and the waiting overlay polls the order;
the stand-in revokes the token. The window explains the expiry and comes to
the sign-in page with nothing of the payment left over it; signed in again,
the first screen is free to use."""

import os
import urllib.parse

from plan_purchase_road import recording_browser
from zuvi_e2e import DEMO_EMAIL, StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")


def scenario(desktop):
    record = recording_browser(desktop)
    client = desktop.start_client()
    client.sign_in(t)

    client.press("page tab", t("xboardPlans"))
    client.press("push button", t("xboardBuyNow"), timeout=30)
    client.press("push button", t("xboardConfirmPurchase"), timeout=20)
    client.press("radio button", "Stripe", timeout=30)
    client.press("push button", t("confirm"))
    wait_until(lambda: os.path.exists(record), 30, "the payment page in the browser")
    client.find("push button", t("iHavePaid"), timeout=20)
    desktop.screenshot("waiting")

    desktop.panel("/_sim/revoke?email=" + urllib.parse.quote(DEMO_EMAIL))
    log("token revoked; the overlay's next order read is refused")
    client.relogin_after_expiry(t)
    client.find("password text", t("xboardPassword"), timeout=30)
    desktop.screenshot("sign-in")
    for key in ("iHavePaid", "cancelPayment"):
        if client.nodes("push button", t(key)):
            raise StepFailed("the payment overlay stays over the sign-in page (%r)" % t(key))

    log("signing in again")
    client.sign_in_again(t)
    client.press("page tab", t("xboardPlans"))
    client.find("push button", t("xboardBuyNow"), timeout=30)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
