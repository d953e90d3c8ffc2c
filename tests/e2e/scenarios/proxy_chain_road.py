"""The proxy chain road a user takes with the mouse: signed in and
connected, the node list's chain button opens the chain page; the exit slot's
picker adds an own node from a pasted socks5 link, which is then picked as
the exit, and a provider node as the entry; the core's selector then runs
through the chain. The provider then drops the entry from the subscription;
the account page's refresh pulls it again, and the home warns that the chain
is not in effect. Its banner opens the chain page, whose own banner says to
choose again and takes no taps."""

import json
import time
import urllib.request

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
ENTRY = "Node 2"
OWN = "Loopback socks"
LINK = "socks5://127.0.0.1:1080#Loopback%20socks"
# The stand-in's feed without the entry node.
WITHOUT_ENTRY = ('proxies:\n'
                 '  - {name: "Node 1", type: ss, server: 127.0.0.1, port: 20001, cipher: aes-128-gcm, '
                 'password: node-secret}\n'
                 'proxy-groups:\n  - {name: Proxy, type: select, proxies: ["Node 1"]}\n'
                 'rules:\n  - MATCH,Proxy\n')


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


def back_home(client):
    for _ in range(3):
        if client.nodes("check box", "VPN"):
            return
        if client.nodes("push button", t("back")):
            client.press("push button", t("back"))
    client.press("page tab", t("xboardHome"))
    client.find("check box", "VPN", timeout=20)


def pull_again(desktop, client, token, last_import):
    """The account page's refresh pulls the subscription again; returns when
    the stand-in served it."""
    # The refresh leaves alone an address imported less than 30 s before.
    time.sleep(max(0.0, 31 - (time.monotonic() - last_import)))
    before = desktop.subscription_downloads(token)
    client.press("page tab", t("userCenter"))
    client.press("push button", t("refresh"), timeout=30)
    wait_until(lambda: desktop.subscription_downloads(token) > before, 60, "the subscription pulled again")
    return time.monotonic()


def drop_entry_and_pull_again(desktop, client, imported_at):
    """The provider drops the entry; the user refreshes the account page
    twice. A node list read once or twice after a change does not yet make
    the warning (it may be a list caught half-way); the second refresh
    confirms it."""
    token = desktop.subscription_token()
    desktop.panel("/_sim/subscription", {"token": token, "body": WITHOUT_ENTRY})
    pulled_at = pull_again(desktop, client, token, imported_at)
    log("the account page's refresh pulled the subscription without the entry")
    pull_again(desktop, client, token, pulled_at)
    log("a second refresh brought the same nodes")


def chain_issue_banners(desktop, client):
    entry_line = t("chainMissingEntry").replace("{0}", ENTRY)
    banner = client.find("push button", t("chainNotActiveTitle"), timeout=90)
    home_lines = (banner.description or "").split("\n")
    if home_lines != [entry_line, t("chainNotActiveTapHint")]:
        raise StepFailed("the home's chain banner reads %r" % home_lines)
    desktop.screenshot("home-chain-banner")
    log("the home says the chain is not in effect, with the entry line and the tap hint")

    picked_exit = t("exit") + ": " + OWN
    client.click(banner)
    client.find("push button", picked_exit, timeout=20)
    if client.nodes("push button", t("chainNotActiveTitle")):
        raise StepFailed("the chain page's banner is a button")
    strip = client.find(None, t("chainNotActiveTitle"), timeout=20)
    page_lines = (strip.description or "").split("\n")
    if page_lines != [entry_line, t("chainNotActiveReselect")]:
        raise StepFailed("the chain page's banner reads %r" % page_lines)
    desktop.screenshot("chain-page-banner")
    backs = len(client.nodes("push button", t("back")))
    client.click(strip)
    time.sleep(1)
    if len(client.nodes("push button", t("back"))) != backs or not client.nodes("push button", picked_exit):
        raise StepFailed("a tap on the chain page's banner led somewhere")
    log("the chain page's banner ends with the choose-again line and takes no taps")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    imported_at = time.monotonic()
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

    back_home(client)
    drop_entry_and_pull_again(desktop, client, imported_at)
    client.press("page tab", t("xboardHome"))
    chain_issue_banners(desktop, client)

    back_home(client)
    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
