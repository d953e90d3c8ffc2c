"""The proxy chain road a user takes with the mouse: signed in and
connected, the node list's chain button opens the chain page; the exit slot's
picker adds an own node from a pasted socks5 link, which is then picked as
the exit, and a provider node as the entry; the core's selector then runs
through the chain."""

import json
import urllib.request

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
ENTRY = "Node 2"
OWN = "Loopback socks"
LINK = "socks5://127.0.0.1:1080#Loopback%20socks"


def core_proxies(desktop):
    with open(desktop.data_path("running_config.yaml")) as text:
        document = json.load(text)
    request = urllib.request.Request("http://%s/proxies" % document["external-controller"],
                                     headers={"Authorization": "Bearer " + document.get("secret", "")})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(request, timeout=5) as answer:
        return json.loads(answer.read())["proxies"]


def selector_on_chain(desktop):
    try:
        return any((group.get("now") or "").startswith("🔗")
                   for group in core_proxies(desktop).values() if group.get("type") == "Selector")
    except (OSError, ValueError, KeyError):
        return False


def slot(name):
    return t("tapToSelectSlotNode").replace("{0}", t(name))


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    client.set_vpn(True)

    client.press("list item", t("nodeSelection"))
    client.press("push button", t("proxyChain"), timeout=30)
    client.find("push button", slot("exit"), timeout=20)
    desktop.screenshot("chain-page")

    log("the exit's picker adds an own node from a share link")
    client.press("push button", slot("exit"))
    client.press("push button", t("addYourNode"), timeout=20)
    client.type_into(client.find("text", t("pasteLink"), timeout=20), LINK)
    client.press("push button", t("parseAndAdd"))
    client.wait_text(t("nodesAddedCount").replace("{0}", "1"), timeout=30)
    desktop.screenshot("node-added")

    log("the own card's rename button only asks for a name")
    client.press("push button", t("rename"), timeout=20)
    client.press("push button", t("cancel"), timeout=20)
    client.find("push button", t("addYourNode"), timeout=10)
    if selector_on_chain(desktop) or client.nodes("push button", t("exit") + ": " + OWN):
        raise StepFailed("renaming picked the node")
    client.press("push button", OWN, timeout=20)

    log("a provider node as the entry")
    client.press("push button", slot("entry"), timeout=20)
    client.press("push button", ENTRY, timeout=20)
    wait_until(lambda: selector_on_chain(desktop), 40, "the core's selector on the chain")
    desktop.screenshot("chain-active")
    log("the core runs through the chain")

    # Back to the home, where the switch is.
    for _ in range(3):
        if client.nodes("check box", "VPN"):
            break
        if client.nodes("push button", t("back")):
            client.press("push button", t("back"))
    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
