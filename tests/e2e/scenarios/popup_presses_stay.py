"""A press on a pop-up, or beside it, stays with the pop-up. The sign-in
page's language menu closes for a press on the e-mail field beside it and the
field takes no focus; the home's TUN card closes for a press on the node row
beside it and the home stays (no proxies page); a mode chosen on the mode
sheet where it lies over the bottom bar's plans tab changes the mode and the
home stays."""

import time

import pyatspi

from zuvi_e2e import StepFailed, Texts, extents, log, run, wait_until

t = Texts("zh_CN")


def press_at(desktop, x, y):
    desktop.move_pointer(x, y)
    desktop.xdotool("click", "1")
    time.sleep(0.5)


def centre(node):
    x, y, w, h = extents(node)
    return x + w // 2, y + h // 2


def focused(node):
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def home_stays(client, seconds):
    """The home keeps showing for a while: no page was pushed over it and no
    other tab opened (a press that reached them shows within it)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if client.nodes("push button", t("back")) or not client.nodes("check box", "VPN"):
            raise StepFailed("the home went away: a press on the pop-up reached the page beneath")
        time.sleep(0.3)


def scenario(desktop):
    client = desktop.start_client()
    email = client.find("text", t("xboardEmail"), timeout=60)

    log("the language menu, and a press beside it on the e-mail field")
    client.press("push button", t("switchLanguage"))
    client.find("list item", "English")
    desktop.screenshot("language-menu")
    press_at(desktop, *centre(email))
    client.absent("list item", "English", timeout=10)
    if focused(client.find("text", t("xboardEmail"))):
        raise StepFailed("the press that closed the language menu focused the e-mail field beneath")

    client.sign_in(t)
    client.acknowledge_notice(t, timeout=5)

    log("the TUN card, and a press beside it on the node row")
    client.press("push button", t("tun"))
    client.find("list item", t("tun"))
    desktop.screenshot("tun-card")
    press_at(desktop, *centre(client.find("list item", t("nodeSelection"))))
    client.absent("list item", t("tun"), timeout=10)
    home_stays(client, 3)

    log("the mode sheet, its direct tile pressed where it lies over the plans tab")
    client.click(client.find("list item", t("mode")))
    tile = client.find("list item", t("direct"))
    tab = client.find("page tab", t("xboardPlans"))
    tx, ty, tw, th = extents(tile)
    bx, by, bw, bh = extents(tab)
    top, bottom = max(ty, by), min(ty + th, by + bh)
    if top >= bottom or max(tx, bx) >= min(tx + tw, bx + bw):
        raise StepFailed("the direct tile does not lie over the plans tab: this press tests nothing")
    desktop.screenshot("mode-sheet")
    press_at(desktop, bx + bw // 2, (top + bottom) // 2)
    client.absent("list item", t("direct"), timeout=10)
    wait_until(lambda: client.description("list item", t("mode")) == t("direct"), 20, "the mode row naming direct")
    home_stays(client, 3)
    desktop.screenshot("mode-direct")

    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
