"""The network check as a new user reaches it: the user centre's network
check row opens the page; a run on the default host while disconnected
shows the connection line, the lookup line and the three direct lines but
no proxied section, and the copy button only once the run has ended;
connected, a second run adds the proxied lines."""

import pyatspi
from zuvi_e2e import StepFailed, Texts, log, run

t = Texts("zh_CN")
# The public checks of the built-in targets (the demo sets none).
LAST_PROBE = "captive.apple.com"


def copy_enabled(client):
    button = client.find("push button", t("copyReport"))
    return button.getState().contains(pyatspi.STATE_ENABLED)


def diagnose(client, desktop, name):
    client.press("push button", t("startDiagnosis"))
    client.wait_text(t("directHttpsNoProxy"), timeout=60)
    # The last direct line and, when connected, the last proxied one.
    client.find("push button", t("startDiagnosis"), timeout=120)
    client.wait_text(LAST_PROBE, timeout=10)
    if not copy_enabled(client):
        raise StepFailed("the copy button stays disabled after the run")
    desktop.screenshot(name)


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)

    client.press("page tab", t("userCenter"))
    services = client.find("list item", t("mineTrafficDetails"), timeout=10)
    client.click(client.scroll_to("list item", t("networkDiagnostics"), over=services))
    client.find("push button", t("startDiagnosis"), timeout=10)
    if copy_enabled(client):
        raise StepFailed("the copy button is enabled before a run")
    missing = client.unnamed_controls()
    if missing:
        raise StepFailed("controls without a name on the network check: %s" % missing)

    diagnose(client, desktop, "disconnected")
    client.wait_text(t("notConnected"), timeout=5)
    client.wait_text(t("dnsResolution"), timeout=5)
    if client.nodes(None, t("proxiedHttps")):
        raise StepFailed("a proxied section while disconnected")

    log("connecting")
    client.press("page tab", t("xboardHome"))
    client.set_vpn(True)
    client.press("page tab", t("userCenter"))
    client.find("push button", t("startDiagnosis"), timeout=10)
    diagnose(client, desktop, "connected")
    client.wait_text(t("proxiedHttps"), timeout=10)

    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
