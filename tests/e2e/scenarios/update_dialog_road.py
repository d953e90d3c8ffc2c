"""A release published in the remote configuration's update section: after
sign-in the blue dialog shows the version, the notes and the digest's start;
"Handle later" puts that version off (kept in the preferences), and the
next start does not show it again."""

import time

from zuvi_e2e import DEMO_EMAIL, DEMO_PASSWORD, StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
DIGEST = "abcdef0123456789" * 4


def scenario(desktop):
    desktop.start_panel()
    desktop.panel("/_sim/update", {"update": {
        "latest": {"linux": {"version": "9.8.7", "url": "https://updates.invalid/release",
                             "sha256": DIGEST}},
        "changelog": "Faster connects\nFewer prompts"}})
    client = desktop.start_client()
    client.type_into(client.find("text", t("xboardEmail"), timeout=60), DEMO_EMAIL)
    client.type_into(client.find("password text", t("xboardPassword")), DEMO_PASSWORD)
    client.press("push button", t("xboardLogin"))
    # The panel's start-up notice comes first; the update dialog waits under it.
    client.acknowledge_notice(t, timeout=90)
    client.find("push button", t("xboardUpdateNow"), timeout=60)
    client.wait_text("v9.8.7")
    client.wait_text("SHA-256: " + DIGEST[:12] + "\u2026")
    desktop.screenshot("update-dialog")
    client.press("push button", t("xboardHandleLater"))
    client.absent("push button", t("xboardUpdateNow"), timeout=10)
    wait_until(lambda: desktop.preferences().get("update_check_dismissed_version") == "9.8.7", 20,
               "the postponement kept")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)

    log("second start: the postponed version stays away")
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=60)
    client.acknowledge_notice(t, timeout=30)
    end = time.monotonic() + 12
    while time.monotonic() < end:
        if client.nodes("push button", t("xboardUpdateNow")):
            desktop.screenshot("shown-again")
            raise StepFailed("the postponed update was offered again")
        time.sleep(0.5)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
