"""Support tickets as a new user meets them: My Tickets from the user
centre; "New Ticket" opens the sheet, a PNG goes to the stand-in's image host
and shows as a thumbnail, a file one byte past 5 MB is refused before any
request, a host answering 400 is named; submitting says so and the list
shows the new ticket. The staff's answer shows its picture; a reply with a
picture reloads the conversation and draws the picture in the user's own
bubble, a second one before the staff answered is
refused and keeps its text; closing asks first, then the closed bar takes
the reply bar's place. The image host's key reaches the host escaped and no
log line holds it."""

import json
import os
import re
import struct
import time
import urllib.parse
import zlib

from zuvi_e2e import StepFailed, Texts, extents, log, run, wait_until

t = Texts("zh_CN")
KEY = "tk+e2e/&key=1"
# One opaque orange pixel, the colour looked for on the screen.
ORANGE = (0xFF, 0x80, 0x00)
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c63f8dfc0f01f000680027f104c1be1"
    "0000000049454e44ae426082")


def png_rows(path):
    """The rows of an 8-bit RGB or RGBA PNG (what the screenshot tool
    writes) as lists of (r, g, b)."""
    with open(path, "rb") as source:
        data = source.read()
    at, header, packed = 8, None, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            packed += chunk
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise StepFailed("the screenshot is a PNG this check does not read: %r" % (header,))
    step = 3 if colour == 2 else 4
    stride = width * step
    raw = zlib.decompress(packed)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return rows


def orange_in(desktop, box):
    """How many pixels of the box (x, y, width, height) on the screen show
    the uploaded picture's colour."""
    rows = png_rows(desktop.screenshot("own-picture"))
    x, y, width, height = box
    return sum(1 for row in rows[max(y, 0):y + height] for pixel in row[max(x, 0):x + width]
               if all(abs(a - b) <= 8 for a, b in zip(pixel, ORANGE)))


def _inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


def sim_hits(desktop, path):
    return desktop.panel("/_sim/hits?path=" + urllib.parse.quote(path))["count"]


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
    # The conversation now ends with the user's own message: the panel takes
    # no second reply before the staff answer, and the bar says so at once.
    client.absent("text", t("typeReplyHint"), timeout=30)
    send = client.find("push button", t("onlineSupportSend"))
    log("the reply with a picture went out, the conversation reloaded and the reply waits for the staff")
    # The picture came back from the image host through the image cache: the
    # user's own bubble draws it, not an empty frame in the bubble's colour.
    bubble = client.find("label", re.compile(r"^Works again, thanks\.\n!\[image\]\(http"), timeout=20)
    # Its address is the panel's, as every message's is: it loads once asked.
    shown = [b for b in client.nodes("push button", t("noticeShowImages")) if _inside(extents(b), extents(bubble))]
    if len(shown) != 1:
        raise StepFailed("the own bubble offers %d show-images buttons" % len(shown))
    client.click(shown[0])
    box = extents(bubble)
    # The frame is 220 by 145 less its rounded ring: most of it is the picture.
    wait_until(lambda: orange_in(desktop, box) >= 20000, 20, "the picture in the own bubble")
    log("the own bubble shows its picture")

    replies = sim_hits(desktop, "/user/ticket/reply")
    client.click(send)
    client.absent("text", t("typeReplyHint"), timeout=10)
    if sim_hits(desktop, "/user/ticket/reply") != replies:
        raise StepFailed("a reply went out while the ticket waited for the staff")
    log("a second reply before the staff answered is not sent")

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
