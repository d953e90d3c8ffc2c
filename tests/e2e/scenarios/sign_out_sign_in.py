"""Signing out and in again in one run: every tab shows its page, the user
signs out from the user centre (confirming the question), the sign-in page
comes, and signed in again every tab shows its page again.

The user centre of the default skin is not built yet (issue 66): there is no
sign-out for a user to press, and the scenario fails where it should be."""

from zuvi_e2e import StepFailed, Texts, log, run

t = Texts("zh_CN")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    client.visit_tabs(t)

    client.press("page tab", t("userCenter"))
    client.press("push button", t("logout"), timeout=10)
    question = client.find("dialog", t("logout"))
    confirm = client.within(question, "push button", t("confirm"))
    if not confirm:
        raise StepFailed("the sign-out question has no %r button" % t("confirm"))
    client.click(confirm[0])
    client.find("password text", t("xboardPassword"), timeout=30)
    if client.nodes("page tab"):
        raise StepFailed("the tabs stay after signing out")

    log("signing in again")
    client.sign_in_again(t)
    client.visit_tabs(t)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario, expected_to_fail="issue 66 (the user centre and its sign-out)")
