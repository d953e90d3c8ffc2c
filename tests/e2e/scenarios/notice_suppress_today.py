"""The start-up notice's two choices tick where they are pressed and leave
the notice open; "Don't show today", confirmed, keeps the notice away for the
rest of the day: a restart on the same day opens on the home without it."""

import time

from zuvi_e2e import DEMO_EMAIL, DEMO_PASSWORD, StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")


def tick(client, name, on):
    client.click(client.find("check box", name))

    def settled():
        if not client.nodes("push button", t("iUnderstand")):
            return "closed"
        boxes = client.nodes("check box", name)
        return "ticked" if boxes and client.checked(boxes[0]) == on else None

    if wait_until(settled, 10, "%r %s" % (name, "ticked" if on else "cleared")) == "closed":
        raise StepFailed("pressing %r closed the notice instead of ticking it" % name)


def scenario(desktop):
    client = desktop.start_client()
    client.type_into(client.find("text", t("xboardEmail"), timeout=60), DEMO_EMAIL)
    client.type_into(client.find("password text", t("xboardPassword")), DEMO_PASSWORD)
    client.press("push button", t("xboardLogin"))
    client.find("push button", t("iUnderstand"), timeout=90)
    desktop.screenshot("pop-up")

    tick(client, t("noticeSuppressToday"), True)
    tick(client, t("noticeDontShowAgain"), True)
    tick(client, t("noticeDontShowAgain"), False)
    desktop.screenshot("ticked")
    client.press("push button", t("iUnderstand"))
    client.absent("push button", t("iUnderstand"), timeout=10)
    client.find("check box", "VPN")
    wait_until(lambda: desktop.preferences().get("xboard_notice_autopopup_suppressed_date"), 20,
               "the not-today choice kept")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)

    log("second start, the same day: no pop-up")
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=60)
    # The pop-up comes a few seconds after the home when it comes.
    end = time.monotonic() + 15
    while time.monotonic() < end:
        if client.nodes("push button", t("iUnderstand")):
            desktop.screenshot("popped-again")
            raise StepFailed("the notice popped up again on the day it was silenced")
        time.sleep(0.5)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
