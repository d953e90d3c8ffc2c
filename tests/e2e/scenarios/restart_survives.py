"""What a user set up survives a restart: the interface language (chosen on
the sign-in page, where its selector is), a favourite node and the node
picked, and the sign-in; a start with the panel out of reach comes up from
what was kept (the configuration snapshot and the downloaded profile) with
all of it."""

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

zh = Texts("zh_CN")
t = Texts("en")
FAVOURITE = "Node 1"
PICKED = "Node 2"
SNAPSHOT_HIT = "[Initialization] 💾 快照命中"


def node_card(client, name):
    return client.find("list item", name, timeout=30)


def favourite_shown(client, name):
    return client.within(node_card(client, name), "push button", t("nodeFavoriteRemove"))


def home_shows_picked_node(client, timeout=60):
    client.find("page tab", t("xboardHome"), timeout=timeout)
    client.wait_description("list item", t("nodeSelection"), lambda value: value == PICKED, timeout,
                            "the home's node row showing %s" % PICKED)


def open_nodes(client):
    client.press("list item", t("nodeSelection"))
    node_card(client, PICKED)


def leave_nodes(client):
    if client.nodes("push button", t("back")):
        client.press("push button", t("back"))
    client.find("check box", "VPN", timeout=30)


def check_kept(desktop, client, when):
    if client.nodes("password text"):
        raise StepFailed("%s asks for the password again" % when)
    home_shows_picked_node(client)
    config = desktop.config()
    if (config.get("appSetting") or {}).get("locale") != "en":
        raise StepFailed("%s: the kept language is %r" % (when, (config.get("appSetting") or {}).get("locale")))
    selected = [profile.get("selectedMap") for profile in config.get("profiles", [])
                if profile.get("id") == config.get("currentProfileId")]
    if not selected or PICKED not in (selected[0] or {}).values():
        raise StepFailed("%s: the kept node choice is %r" % (when, selected))


def scenario(desktop):
    client = desktop.start_client()
    client.press("push button", zh("switchLanguage"), timeout=60)
    client.press("list item", "English")
    client.find("push button", t("xboardLogin"), timeout=20)
    client.sign_in(t)

    open_nodes(client)
    star = client.within(node_card(client, FAVOURITE), "push button", t("nodeFavoriteAdd"))
    if not star:
        raise StepFailed("%s has no favourite star to press" % FAVOURITE)
    client.click(star[0])
    wait_until(lambda: favourite_shown(client, FAVOURITE), 20, "%s marked a favourite" % FAVOURITE)
    client.click(node_card(client, PICKED))
    wait_until(lambda: client.selected(node_card(client, PICKED)), 20, "%s picked" % PICKED)
    leave_nodes(client)
    home_shows_picked_node(client, timeout=30)
    # The downloaded profile runs: connecting works.
    client.set_vpn(True)
    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)

    log("second start: signed in without the sign-in page, all kept")
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=60)
    check_kept(desktop, client, "the second start")
    client.acknowledge_notice(t)
    open_nodes(client)
    if not favourite_shown(client, FAVOURITE):
        raise StepFailed("the second start lost the favourite %s" % FAVOURITE)
    if not client.selected(node_card(client, PICKED)):
        raise StepFailed("the second start shows %s not picked" % PICKED)
    leave_nodes(client)
    client.terminate()

    log("third start: the panel is out of reach")
    desktop.stop_panel()
    before = len(desktop.app_log())
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=90)
    desktop.screenshot("offline-start")
    wait_until(lambda: SNAPSHOT_HIT in desktop.app_log()[before:], 30, "the start from the configuration snapshot")
    check_kept(desktop, client, "an offline start")
    # The kept profile runs without the panel.
    client.set_vpn(True)
    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
