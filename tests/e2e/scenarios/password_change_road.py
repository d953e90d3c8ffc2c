"""The password change a user makes on the user centre: the sheet's three
fields are found by their labels (as an accessibility reader names them); a
wrong current password keeps the sheet with the panel's word; a change that
ends the panel's sign-ins closes the sheet, the client signs in again with
the new password, and a restart opens on the home still signed in. There the
account card reads the plan as in use; expired on the panel, a refresh turns
its chip, date and status line to the expiry."""

from zuvi_e2e import StepFailed, Texts, log, run

t = Texts("zh_CN")
NEW_PASSWORD = "new-pass-22"


def open_sheet(client):
    client.press("page tab", t("userCenter"))
    # Opened again, the page is still scrolled down to the row.
    row = client.nodes("list item", t("mineChangePassword"))
    if row:
        client.click(row[0])
    else:
        services = client.find("list item", t("mineTrafficDetails"), timeout=10)
        client.click(client.scroll_to("list item", t("mineChangePassword"), over=services))
    return {key: client.find("password text", t(key), timeout=20)
            for key in ("mineCurrentPassword", "mineNewPassword", "mineConfirmNewPassword")}


def fill(client, fields, current):
    for key, text in (("mineCurrentPassword", current), ("mineNewPassword", NEW_PASSWORD),
                      ("mineConfirmNewPassword", NEW_PASSWORD)):
        client.type_into(fields[key], text)
    client.press("push button", t("mineConfirmChange"))


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    desktop.panel("/_sim/switch?name=password-ends-sessions&on=1")

    fields = open_sheet(client)
    desktop.screenshot("password-sheet")
    fill(client, fields, "wrong-pass-0")
    client.wait_text(t("minePasswordChangeFailed") + ": 旧密码有误", timeout=30)
    client.find("push button", t("mineConfirmChange"), timeout=5)
    log("a wrong current password keeps the sheet")

    client.press("push button", t("close"))
    client.absent("push button", t("mineConfirmChange"))
    fields = open_sheet(client)
    fill(client, fields, "demo-pass-1")
    client.wait_text(t("minePasswordChangeSuccess"), timeout=30)
    client.absent("push button", t("mineConfirmChange"))
    log("the change closed the sheet; the ended sign-in was renewed")

    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=60)
    log("a restart opens on the home, still signed in")

    client.acknowledge_notice(t)
    client.press("page tab", t("userCenter"))
    client.find("label", t("mineActive"), timeout=30)
    # 2020-09-13 in every time zone of the day it fell on.
    desktop.panel("/_sim/account", {"email": "demo@kestivo.test", "expired_at": 1600000000})
    client.press("push button", t("refresh"))
    client.find("label", t("mineExpired"), timeout=30)
    client.find("label", "2020-09-13", timeout=5)
    client.find("label", t("subscriptionExpiredDetail").replace("{0}", "2020-09-13"), timeout=5)
    desktop.screenshot("expired-card")
    log("expired on the panel, the card says so after a refresh")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
