"""A plain 403 from the subscription address while the panel says the plan is
valid: the account page's refresh downloads the subscription again, the
refusal reads as a broken answer rather than an expired plan, and the working
profile stays: the same profile is current, the home's node row names a node,
and nothing says that the plan expired."""

import re

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")


def current_profile(desktop):
    config = desktop.config()
    for profile in config.get("profiles", []):
        if profile.get("id") == config.get("currentProfileId"):
            return profile
    return None


def node_row(client):
    return client.wait_description("list item", t("nodeSelection"),
                                   lambda value: bool(value) and value != t("hintNodeExpired"), 60,
                                   "the home's node row naming a node")


def open_user_centre(client):
    if client.nodes("push button", t("refresh")):
        return True
    client.press("page tab", t("userCenter"))
    try:
        return bool(client.find("push button", t("refresh"), timeout=5))
    except StepFailed:
        return False


def imports_ended(desktop):
    log_text = desktop.app_log()
    return log_text.count("导入失败") + log_text.count("导入完成")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    client.find("check box", "VPN", timeout=60)
    working = wait_until(lambda: current_profile(desktop), 60, "the imported profile kept")
    node_row(client)
    # The refresh leaves alone an address imported less than 30 s before;
    # a restart forgets when that was.
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)

    token = desktop.subscription_token()
    desktop.panel("/_sim/subscription", {"token": token, "failStatus": 403, "failBody": "forbidden"})
    before, ended, mark = desktop.subscription_downloads(token), imports_ended(desktop), len(desktop.app_log())
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=60)
    # A press that lands while the start-up still lays the home out can go
    # unanswered: the tab is pressed until its page shows.
    wait_until(lambda: open_user_centre(client), 60, "the user centre's refresh button")
    client.press("push button", t("refresh"), timeout=30)
    wait_until(lambda: desktop.subscription_downloads(token) > before, 60, "the subscription downloaded again")
    wait_until(lambda: imports_ended(desktop) > ended, 60, "the import's end")
    log("the panel's 403 was served and the import ended")

    kept = current_profile(desktop)
    if not kept or kept.get("id") != working.get("id"):
        raise StepFailed("the working profile %r was replaced by %r" % (working.get("id"), kept and kept.get("id")))
    if re.search(r"已移除 [1-9]", desktop.app_log()[mark:]):
        raise StepFailed("profiles were removed after the refused download")
    client.press("page tab", t("xboardHome"))
    node = node_row(client)
    for text in (t("hintNodeExpired"), t("subscriptionExpiredLabel")):
        if client.nodes(None, text):
            raise StepFailed("the window says %r" % text)
    desktop.screenshot("home-after-forbidden")
    log("the home still names", node)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
