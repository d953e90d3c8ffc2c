"""The unlock check as a user runs it: disconnected, Tools -> the unlock
check -> start asks to connect first and shows no list; connected, the start
button reads "Check again" and is disabled while the rows ring, then every
service has its verdict (here, with no outside network, "Check failed") and
the button is back within about twenty seconds."""

import re
import time

import pyatspi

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

    def done():
        buttons = client.nodes("push button", t("unlockCheckRecheck"))
        return bool(buttons) and buttons[0].getState().contains(pyatspi.STATE_ENABLED)

    wait_until(done, 45, "every probe finished and the button back")
    log("the run took %.1f s" % (time.monotonic() - started))
    desktop.screenshot("unlock-done")
    for name in SERVICES:
        rows = client.nodes("list item", re.compile("^" + re.escape(name) + ","))
        if not rows:
            raise StepFailed("no verdict on the row of %s" % name)
        if t("unlockCheckIdle") in rows[0].name:
            raise StepFailed("%s kept 'not checked': %s" % (name, rows[0].name))
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
