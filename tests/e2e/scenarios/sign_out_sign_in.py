"""Signing out and in again in one run: every tab shows its page, the user
signs out from the user centre (confirming the question), the sign-in page
comes, and signed in again every tab shows its page again."""

from zuvi_e2e import StepFailed, Texts, log, run

t = Texts("zh_CN")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    client.visit_tabs(t)

    client.press("page tab", t("userCenter"))
    services = client.find("list item", t("mineTrafficDetails"), timeout=10)
    client.click(client.scroll_to("push button", t("logout"), over=services))
    question = client.find("dialog", t("confirmLogout"))
    confirm = client.within(question, "push button", t("logout"))
    if not confirm:
        raise StepFailed("the sign-out question has no %r button" % t("logout"))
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


run(scenario)
