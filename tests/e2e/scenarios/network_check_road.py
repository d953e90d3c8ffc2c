"""The network check as a new user reaches it: the user centre's network
check row opens the page; a run while disconnected shows the connection
line, the lookup line and the three direct lines but no proxied section;
connected, a second run adds the proxied lines. The build points the check at the stand-in panel
on loopback."""

import json

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")


def open_check(client):
    """The user centre tab, then its network check row unless the page is
    still open above it."""
    client.press("page tab", t("userCenter"))
    wait_until(lambda: client.nodes("push button", t("startDiagnosis")) or client.nodes("list item", t("mineTrafficDetails")),
               20, "the user centre or the network check")
    if client.nodes("push button", t("startDiagnosis")):
        return
    services = client.find("list item", t("mineTrafficDetails"), timeout=10)
    client.click(client.scroll_to("list item", t("networkDiagnostics"), over=services))
    client.find("push button", t("startDiagnosis"), timeout=10)


def diagnose(client, desktop, name):
    client.press("push button", t("startDiagnosis"))
    client.wait_text(t("directHttpsNoProxy"), timeout=60)
    client.find("push button", t("startDiagnosis"), timeout=120)
    desktop.screenshot(name)


def scenario(desktop):
    port = desktop.start_panel()
    path = desktop.env["KESTIVO_BUILD_VALUES"]
    with open(path) as text:
        values = json.load(text)
    values["NET_CHECK_TARGETS"] = json.dumps({
        "host": "localhost",
        "probes": ["http://localhost:%d/generate_204" % port, "http://127.0.0.1:%d/generate_204" % port,
                   "http://localhost:%d/ip/json" % port]})
    with open(path, "w") as text:
        json.dump(values, text)

    client = desktop.start_client()
    client.sign_in(t)
    open_check(client)
    missing = client.unnamed_controls()
    if missing:
        raise StepFailed("controls without a name on the network check: %s" % missing)

    diagnose(client, desktop, "disconnected")
    client.wait_text(t("notConnected"), timeout=5)
    # localhost answers from loopback: flagged.
    client.wait_text("127.0.0.1 [" + t("suspectedPollution"), timeout=5)
    client.wait_text("127.0.0.1: HTTP 204", timeout=5)
    client.wait_text("localhost: HTTP 200", timeout=5)
    if client.nodes(None, t("proxiedHttps")):
        raise StepFailed("a proxied section while disconnected")

    log("connecting")
    client.press("page tab", t("xboardHome"))
    client.set_vpn(True)
    open_check(client)
    diagnose(client, desktop, "connected")
    client.wait_text(t("proxiedHttps"), timeout=10)
    if len(client.nodes(None, "127.0.0.1: HTTP 204")) != 2:
        raise StepFailed("the probe on 127.0.0.1 does not pass twice")

    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
