"""Support tickets as a new user meets them: My Tickets from the user
centre; "New Ticket" opens the sheet, a PNG goes to the stand-in's image host
and shows as a thumbnail, a file one byte past 5 MB is refused before any
request, a host answering 400 is named; submitting says so and the list
shows the new ticket. The staff's answer shows its picture; a reply with a
picture reloads the conversation, a second one before the staff answered is
refused and keeps its text; closing asks first, then the closed bar takes
the reply bar's place. The image host's key reaches the host escaped and no
log line holds it."""

import json
import os
import time
import urllib.parse

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
KEY = "tk+e2e/&key=1"
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c63f8dfc0f01f000680027f104c1be1"
    "0000000049454e44ae426082")


def host(desktop, query=""):
    return desktop.panel("/_sim/image-host" + ("?" + query if query else ""))


def pick(client, desktop, path):
    """The image button, then the file dialog: its location field takes the
    path as a user types it."""
    client.press("push button", t("uploadImage"))
    time.sleep(1.5)
    desktop.xdotool("key", "ctrl+l")
    time.sleep(0.5)
    desktop.xdotool("type", "--delay", "10", path)
    desktop.xdotool("key", "Return")


def scenario(desktop):
    desktop.start_panel()
    # A key with characters a query must carry escaped.
    document = desktop.panel("/oss/custom.json")
    document["ticket"] = {"imgbb_api_key": KEY}
    desktop.panel("/_sim/oss-document", {"document": document})
    host(desktop, "mode=ok&key=" + urllib.parse.quote(KEY, safe=""))

    shot = os.path.join(desktop.root, "shot.png")
    with open(shot, "wb") as out:
        out.write(PNG)
    huge = os.path.join(desktop.root, "huge.png")
    with open(huge, "wb") as out:
        out.write(b"\0" * 5242881)

    client = desktop.start_client()
    client.sign_in(t)
    client.press("page tab", t("userCenter"))
    services = client.find("list item", t("mineTrafficDetails"), timeout=20)
    client.click(client.scroll_to("list item", t("mineMyTickets"), over=services))
    client.find("push button", t("newTicket"), timeout=30)
    client.wait_text("Slow nodes in the evening", timeout=30)
    missing = client.unnamed_controls()
    if missing:
        raise StepFailed("controls without a name on My Tickets: %s" % missing)
    desktop.screenshot("tickets")

    client.press("push button", t("newTicket"))
    title = client.find("text", t("ticketTitle"), timeout=20)
    client.type_into(title, "Tokyo 01 drops at night")
    client.type_into(client.find("text", t("detailedDescription")), "Since Monday, every night.")

    pick(client, desktop, huge)
    client.wait_text(t("imageUploadFailed") + ": " + t("imgUploadTooLarge"), timeout=30)
    if host(desktop)["uploads"] != 0:
        raise StepFailed("the oversized file reached the image host")
    log("a file past 5 MB is refused with no request")

    host(desktop, "mode=http400")
    pick(client, desktop, shot)
    client.wait_text(t("imageUploadFailed") + ": " + t("imgUploadFailedHttp").replace("{0}", "400"), timeout=30)
    host(desktop, "mode=ok")
    pick(client, desktop, shot)
    client.find("push button", t("delete"), timeout=30)
    desktop.screenshot("new-ticket-sheet")
    seen = host(desktop)["last_query"]
    if seen != "key=" + urllib.parse.quote(KEY, safe=""):
        raise StepFailed("the image host saw the key as %r" % seen)
    log("the picture is a thumbnail; the host saw the key escaped")

    client.press("push button", t("submitTicket"))
    client.wait_text(t("ticketSubmitted"), timeout=30)
    client.absent("push button", t("submitTicket"), timeout=10)
    client.find("push button", "Tokyo 01 drops at night, " + t("awaitingReply"), timeout=30)
    log("the ticket was submitted and the list shows it")

    client.press("push button", "Slow nodes in the evening, " + t("ticketReplied"))
    client.wait_text("We moved you to a less busy line.", timeout=30)
    reply = client.find("text", t("typeReplyHint"), timeout=20)
    client.type_into(reply, "Works again, thanks.")
    client.press("push button", t("uploadImage"))
    time.sleep(1.5)
    desktop.xdotool("key", "ctrl+l")
    time.sleep(0.5)
    desktop.xdotool("type", "--delay", "10", shot)
    desktop.xdotool("key", "Return")
    wait_until(lambda: "![image](" in (client.find("text", t("typeReplyHint")).queryText().getText(0, -1)), 30,
               "the image line in the reply")
    desktop.screenshot("conversation")
    client.press("push button", t("onlineSupportSend"))
    client.wait_text("Works again, thanks.", timeout=30)
    wait_until(lambda: client.find("text", t("typeReplyHint")).queryText().getText(0, -1) == "", 30,
               "the reply field emptied")
    log("the reply with a picture went out and the conversation reloaded")

    client.type_into(client.find("text", t("typeReplyHint")), "One more thing")
    client.press("push button", t("onlineSupportSend"))
    client.wait_text(t("replyFailed") + ": ", timeout=30)
    if client.find("text", t("typeReplyHint")).queryText().getText(0, -1) != "One more thing":
        raise StepFailed("the refused reply lost its text")
    log("a second reply before the staff answered is refused and kept")

    client.press("push button", t("closeTicket"))
    client.press("push button", t("confirmClose"), timeout=20)
    client.wait_text(t("ticketClosedDone"), timeout=30)
    client.absent("text", t("typeReplyHint"), timeout=20)
    desktop.screenshot("closed")
    log("closing asked, then the closed bar replaced the reply bar")

    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)
    # The pages said nothing on the console: a picture that did not decode
    # would say so here while its frame still shows.
    with open(os.path.join(desktop.root, "zuvi.log"), errors="replace") as console:
        said = [line for line in console if ".qml:" in line]
    if said:
        raise StepFailed("the pages printed: %s" % said[:5])
    logged = desktop.app_log()
    for secret in (KEY, urllib.parse.quote(KEY, safe="")):
        if secret in logged:
            raise StepFailed("the image host's key is in the log")


run(scenario)
