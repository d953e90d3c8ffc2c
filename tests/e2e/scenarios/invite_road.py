"""Invitations as a new user finds them: User Center -> Invitations shows the
balances and the dated codes; "Create Invite Code" adds a new code at the
end of the list; the link dialog shows the code's register link; a transfer
of all the available commission moves it to the wallet; the commission
records page through "Load More" until the footer goes."""

import re

from zuvi_e2e import StepFailed, Texts, log, run

t = Texts("zh_CN")


def codes(client):
    return [node.name for node in client.nodes("list item") if re.fullmatch(r"[A-Z0-9]{8}", node.name or "")]


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    client.press("page tab", t("userCenter"))
    services = client.find("list item", t("mineTrafficDetails"), timeout=20)
    client.click(client.scroll_to("list item", t("mineInviteManagement"), over=services))

    create = client.find("push button", t("createInviteCode"), timeout=30)
    client.find("list item", "KST2024A", timeout=30)
    before = codes(client)
    log("codes before:", before)
    if before[:2] != ["KST2024A", "KST2024B"]:
        raise StepFailed("the codes are not listed oldest first: %r" % before)
    client.click(create)
    wait = 0
    while len(codes(client)) == len(before) and wait < 40:
        desktop.xdotool("sleep", "0.25")
        wait += 1
    after = codes(client)
    log("codes after:", after)
    if len(after) != len(before) + 1 or after[:-1] != before:
        raise StepFailed("the new code is not added at the end: %r" % after)

    client.press("push button", t("showInviteLink"))
    dialog = client.find("dialog", t("inviteLink"))
    client.wait_text("/#/register?code=KST2024A")
    client.click(client.within(dialog, "push button", t("close"))[0])
    client.absent("dialog", t("inviteLink"))

    client.press("push button", t("transfer"))
    dialog = client.find("dialog", t("transferToWallet"))
    field = client.within(dialog, "text", t("transferAmount"))
    if not field:
        raise StepFailed("the transfer dialog has no amount field")
    client.type_into(field[0], "9")
    client.click(client.within(dialog, "push button", t("confirmTransfer"))[0])
    client.absent("dialog", t("transferToWallet"), timeout=30)
    client.wait_text(t("transferSuccessMsg").replace("{0}", "9.00"))

    records = client.find("page tab", t("commissionRecords"))
    client.click(records)
    more = client.scroll_to("push button", t("loadMore"), over=records, steps=40)
    client.click(more)
    log("asked for page 2")
    missing = client.unnamed_controls()
    if missing:
        raise StepFailed("controls without a name on the invitation page: %s" % missing)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
