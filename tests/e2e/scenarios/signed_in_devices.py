"""The signed-in devices road a user takes: the account page's "Signed-in
devices" lists this device first and marked, a Windows browser with its
masked address, an older sign-in of this install and the folded old ones;
one device is signed out after the question (and one the panel refuses
stays); "Sign out all other devices" with the reset box ticked sends seven
removals as five and then two, resets the subscription and reloads."""

import re
import time
import urllib.parse

from zuvi_e2e import DEMO_EMAIL, StepFailed, Texts, extents, log, run, wait_until

t = Texts("zh_CN")
CHROME = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36"
FIREFOX = "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0"
ANDROID = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36"
EMAIL = urllib.parse.quote(DEMO_EMAIL)
DAY = 86400


def sessions(desktop):
    return desktop.panel("/_sim/sessions?email=" + EMAIL)["sessions"]


def in_dialog(client, title, button):
    dialog = client.find("dialog", title, timeout=20)
    hits = client.within(dialog, "push button", button)
    if not hits:
        raise StepFailed("the dialog %r has no %r button" % (title, button))
    return dialog, hits[0]


def scroll_up(client, over):
    x, y, w, h = extents(over)
    client.desktop.move_pointer(x + w // 2, y + h // 2)
    for _ in range(15):
        client.desktop.xdotool("click", "4")
        time.sleep(0.1)


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    own = [s for s in sessions(desktop) if re.search(r"id=[0-9a-f]{8}\)\s*$", s["ua"])]
    if not own:
        raise StepFailed("the client's sign-in carries no device label: %r" % sessions(desktop))
    own = own[-1]
    now = int(time.time())
    seeded = [{"ip": "203.0.113.7", "ua": CHROME, "login_at": now - 2 * DAY},
              {"ip": "203.0.113.8", "ua": own["ua"], "login_at": now - 5 * DAY},
              {"ip": "198.51.100.4", "ua": FIREFOX, "login_at": now - 3 * DAY, "refuse_removal": True},
              {"ip": "198.51.100.23", "ua": ANDROID, "login_at": now - 40 * DAY}]
    seeded += [{"ip": "192.0.2.%d" % i, "ua": "Tool-%d/1.0" % i, "login_at": now - (6 + i) * DAY} for i in range(5)]
    ids = desktop.panel("/_sim/sessions", {"email": DEMO_EMAIL, "clear": True, "keep": [own["id"]],
                                           "sessions": seeded})["ids"]
    desktop.panel("/_sim/online?email=%s&count=2&limit=3" % EMAIL)

    log("the account page's row opens the list")
    client.press("page tab", t("userCenter"))
    client.find("label", t("userCenter"), timeout=30)
    row = client.scroll_to("list item", t("mineLoginDevices"), client.nodes("list item")[0])
    client.click(row)
    client.find("label", t("mineSessionCurrent"), timeout=30)
    client.find("label", "Windows · Chrome")
    client.wait_text("203.0.*.*")
    client.find("label", t("mineSessionSameDeviceOld"))
    desktop.screenshot("devices-first")
    client.wait_text(t("mineOnlineDevicesCountLimit").replace("{0}", "2").replace("{1}", "3"), timeout=10)
    stale = t("mineSessionsStale").replace("{0}", "1")
    chrome = client.find("label", "Windows · Chrome")
    client.click(client.scroll_to("push button", stale, chrome))
    client.scroll_to("label", "Android · Chrome", client.find("push button", stale))
    desktop.screenshot("devices-list")
    client.press("push button", stale)
    client.absent("label", "Android · Chrome", timeout=10)
    scroll_up(client, client.find("push button", stale))
    if client.unnamed_controls():
        raise StepFailed("controls without a name: %s" % client.unnamed_controls())

    log("one device signed out after the question")
    client.press("push button", t("mineSessionKick") + " Windows · Chrome")
    dialog, confirm = in_dialog(client, t("mineSessionKickConfirmTitle"), t("mineSessionKick"))
    desktop.screenshot("kick-dialog")
    client.click(confirm)
    # The toast is brief; the tile going and the stand-in's list tell.
    client.absent("label", "Windows · Chrome", timeout=20)
    if any(s["id"] == ids[0] for s in sessions(desktop)):
        raise StepFailed("the stand-in still lists the signed-out session")

    log("a removal the panel refuses keeps its tile")
    client.press("push button", t("mineSessionKick") + " Linux · Firefox")
    dialog, confirm = in_dialog(client, t("mineSessionKickConfirmTitle"), t("mineSessionKick"))
    client.click(confirm)
    wait_until(lambda: desktop.panel("/_sim/hits?path=%s" % urllib.parse.quote("/user/removeActiveSession"))["count"]
               >= 2, 20, "the refused removal")
    time.sleep(1)
    client.find("label", "Linux · Firefox")

    log("all other devices, with the reset, in batches of five")
    desktop.panel("/_sim/removals?clear=1")
    desktop.panel("/_sim/delay?path=%s&ms=600" % urllib.parse.quote("/user/removeActiveSession"))
    resets = desktop.panel("/_sim/hits?path=%s" % urllib.parse.quote("/user/resetSecurity"))["count"]
    client.press("push button", t("mineKickOthers"))
    dialog, confirm = in_dialog(client, t("mineKickOthers"), t("mineKickOthers"))
    client.click(client.within(dialog, "check box", t("mineKickOthersResetSub"))[0])
    desktop.screenshot("kick-all-dialog")
    client.click(confirm)
    wait_until(lambda: len(desktop.panel("/_sim/removals")["arrivals_ms"]) >= 7, 60, "seven removals")
    client.absent("label", "Tool-0/1.0", timeout=30)
    arrivals = desktop.panel("/_sim/removals")["arrivals_ms"]
    if len(arrivals) != 7:
        raise StepFailed("the stand-in saw %d removals, not 7" % len(arrivals))
    first, second = arrivals[:5], arrivals[5:]
    if max(first) - min(first) > 400 or min(second) - max(first) < 500:
        raise StepFailed("the removals did not come as five and then two: %r" % arrivals)
    if desktop.panel("/_sim/hits?path=%s" % urllib.parse.quote("/user/resetSecurity"))["count"] != resets + 1:
        raise StepFailed("the subscription was not reset")
    left = sessions(desktop)
    log("left on the stand-in:", [s["ua"][:30] for s in left])
    # This device, its old sign-in and the refused one stay.
    if len(left) != 3:
        raise StepFailed("expected three sessions left, got %r" % left)
    client.absent("label", "Tool-0/1.0", timeout=20)
    desktop.screenshot("after-kick-all")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
