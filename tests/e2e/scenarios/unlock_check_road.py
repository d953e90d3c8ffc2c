"""The unlock check as a user runs it: disconnected, Tools -> the unlock
check -> start asks to connect first and shows no list; connected, the start
button reads "Check again" while the rows ring, then every service has its
verdict (here, with no outside network, "Check failed") within about twenty
seconds. (The button's disabled state is checked by the page's view test:
the accessibility bus does not carry it for this control.)"""

import re
import time

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
SERVICES = ["Netflix", "Disney+", "YouTube Premium", "ChatGPT", "Claude", "Gemini", "TikTok",
            "Amazon Prime Video", "Spotify"]


def open_unlock_check(client):
    client.press("page tab", t("userCenter"))
    services = client.find("list item", t("mineTrafficDetails"), timeout=10)
    client.click(client.scroll_to("list item", t("mineToolSettings"), over=services))
    first = client.find("list item", None, timeout=20)
    client.click(client.scroll_to("list item", t("unlockCheck"), over=first))
    client.find("push button", t("unlockCheckStart"), timeout=20)


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)

    open_unlock_check(client)
    desktop.screenshot("unlock-idle")
    client.press("push button", t("unlockCheckStart"))
    client.wait_text(t("unlockCheckNeedConnect"), timeout=10)
    if client.nodes("list item", re.compile("^Netflix")):
        raise StepFailed("the list shows while the check asks to connect")
    desktop.screenshot("unlock-need-connect")

    log("connected, the check runs")
    client.press("push button", t("back"))
    for _ in range(3):
        if client.nodes("page tab", t("xboardHome")):
            break
        client.press("push button", t("back"))
    client.press("page tab", t("xboardHome"))
    client.set_vpn(True)
    open_unlock_check(client)
    started = time.monotonic()
    client.press("push button", t("unlockCheckStart"))
    client.find("push button", t("unlockCheckRecheck"), timeout=10)
    desktop.screenshot("unlock-running")

    def verdicts():
        # A row reads "name, region, verdict, reason" once its verdict is in.
        return [row for name in SERVICES for row in client.nodes("list item", re.compile("^" + re.escape(name) + ","))]

    wait_until(lambda: len(verdicts()) == len(SERVICES), 45, "a verdict on every row")
    log("the run took %.1f s" % (time.monotonic() - started))
    desktop.screenshot("unlock-done")
    for row in verdicts():
        if t("unlockCheckIdle") in row.name:
            raise StepFailed("a row kept 'not checked': %s" % row.name)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
