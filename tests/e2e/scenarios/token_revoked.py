"""A session the panel ends while the user works: every tab shows its page;
the stand-in revokes the token; the next panel request (renewing the plan)
is refused, and the window explains it in the expiry dialog before the user
is on the sign-in page; signed in again, every tab shows its page again."""

import urllib.parse

from zuvi_e2e import DEMO_EMAIL, StepFailed, Texts, log, run

t = Texts("zh_CN")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    client.visit_tabs(t)

    desktop.panel("/_sim/revoke?email=" + urllib.parse.quote(DEMO_EMAIL))
    log("token revoked; renewing the plan asks the panel")
    client.press("push button", t("xboardRenewPlan"))
    client.relogin_after_expiry(t)
    client.absent("dialog", t("xboardTokenExpiredTitle"))
    client.find("password text", t("xboardPassword"), timeout=30)

    log("signing in again")
    client.sign_in_again(t)
    client.visit_tabs(t)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
