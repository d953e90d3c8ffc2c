"""Closing a notice leaves the connection as it was. The notice dialog's
close button lies over the home's controls (the one-tap connect hint among
them): its press closes the dialog and reaches nothing beneath, whether the
VPN is off or on."""

import time

from zuvi_e2e import DEMO_EMAIL, DEMO_PASSWORD, StepFailed, Texts, extents, log, run, wait_until

t = Texts("zh_CN")


def centre(node):
    x, y, w, h = extents(node)
    return x + w // 2, y + h // 2


def close_button(client):
    """The notice dialog's close button: the only one on the screen (the
    banner has its own only while it shows a single notice)."""
    buttons = wait_until(lambda: client.nodes("push button", t("close")), 20, "the notice's close button")
    if len(buttons) != 1:
        raise StepFailed("%d close buttons on the screen: %s" % (len(buttons), [extents(b) for b in buttons]))
    return buttons[0]


def controls_under(client, point):
    """The home's controls whose area holds the point (the dialog's close
    button left out)."""
    px, py = point
    found = []
    for role in ("push button", "list item", "check box"):
        for node in client.nodes(role):
            x, y, w, h = extents(node)
            if node.name != t("close") and x <= px < x + w and y <= py < y + h:
                found.append("%s %r" % (role, node.name))
    return found


def vpn_stays(client, on, seconds):
    """The VPN switch keeps its state for a while (a connect a press set off
    shows within it)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if client.checked(client.find("check box", "VPN")) != on:
            raise StepFailed("closing the notice turned the VPN %s" % ("off" if on else "on"))
        time.sleep(0.5)


def close_notice_from_the_bell(client, on, must_cover):
    client.press("push button", t("notice"))
    button = close_button(client)
    beneath = controls_under(client, centre(button))
    log("the notice's close button lies over:", beneath or "nothing")
    if must_cover and not beneath:
        raise StepFailed("the notice's close button lies over no control of the home: this press tests nothing")
    point = centre(button)
    client.click(button)
    client.absent("push button", t("close"), timeout=10)
    vpn_stays(client, on, 10)
    # What lay under the button took no tap: none of it went away.
    after = controls_under(client, point)
    gone = [control for control in beneath if control not in after]
    if gone:
        raise StepFailed("the press on the notice's close button reached the home beneath: %s went away" % gone)


def scenario(desktop):
    client = desktop.start_client()
    client.type_into(client.find("text", t("xboardEmail"), timeout=60), DEMO_EMAIL)
    client.type_into(client.find("password text", t("xboardPassword")), DEMO_PASSWORD)
    client.press("push button", t("xboardLogin"))
    # The start-up pop-up, closed with its own close button.
    client.find("push button", t("iUnderstand"), timeout=90)
    client.click(close_button(client))
    client.absent("push button", t("iUnderstand"), timeout=10)
    vpn_stays(client, False, 3)

    log("the bell's notices, closed while disconnected")
    close_notice_from_the_bell(client, False, must_cover=True)
    desktop.screenshot("closed-while-off")

    log("and while connected")
    client.set_vpn(True)
    close_notice_from_the_bell(client, True, must_cover=False)
    desktop.screenshot("closed-while-on")

    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
