"""A node picked while the core is being relaunched is the node the relaunched
core ends on: ten times, with the nodes page open, the running core dies
(kill -9), the client's supervision launches it again, slow to answer, and
the user picks the other node meanwhile; the new core's selector and the
kept choice both name the pick. A launch relaunches its core three times
within a minute at most, so the client is started anew after every third
kill."""

import json
import os
import signal
import urllib.request

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
NODES = ("Node 1", "Node 2")
TRIES = 10
KILLS_PER_LAUNCH = 3
# The relaunched core answers its readiness probe late (within the probe's
# one second), so that the pick, sent after its debounce, lands before it is
# ready.
READY_DELAY_MS = 800


def core_document(desktop):
    with open(desktop.data_path("running_config.yaml")) as text:
        return json.load(text)


def core_selection(desktop):
    """The running core's choice in Proxy, or none while it does not answer."""
    try:
        document = core_document(desktop)
        request = urllib.request.Request("http://%s/proxies" % document["external-controller"],
                                         headers={"Authorization": "Bearer " + document.get("secret", "")})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=5) as answer:
            return json.loads(answer.read())["proxies"]["Proxy"].get("now")
    except (OSError, ValueError, KeyError):
        return None


def kept_selection(desktop):
    config = desktop.config()
    for profile in config.get("profiles", []):
        if profile.get("id") == config.get("currentProfileId"):
            return (profile.get("selectedMap") or {}).get("Proxy")
    return None


def slow_relaunches(desktop, on):
    path = desktop.data_path("zuvicore-behaviours.json")
    if on:
        with open(path, "w") as behaviours:
            json.dump({"versionDelayMs": READY_DELAY_MS}, behaviours)
    elif os.path.exists(path):
        os.remove(path)


def open_nodes(client):
    client.press("list item", t("nodeSelection"), timeout=60)
    for name in NODES:
        client.find("list item", name, timeout=30)


def connected_client(desktop, first):
    client = desktop.start_client()
    if first:
        client.sign_in(t)
    else:
        client.find("check box", "VPN", timeout=90)
        client.acknowledge_notice(t)
    client.set_vpn(True)
    wait_until(lambda: core_selection(desktop) in NODES, 60, "the core answering with a node in Proxy")
    open_nodes(client)
    return client


def pick_during_relaunch(desktop, client, attempt):
    before = core_selection(desktop)
    pick = NODES[1] if before == NODES[0] else NODES[0]
    killed = desktop.running_programs("ZuviCore")
    if len(killed) != 1:
        raise StepFailed("expected one core running, found %s" % killed)
    slow_relaunches(desktop, True)
    os.kill(killed[0], signal.SIGKILL)
    # The supervision launches a core again after a pause, and it is ready
    # only after its delay: the pick falls in between.
    wait_until(lambda: killed[0] not in desktop.running_programs("ZuviCore"), 10, "the core gone")
    client.click(client.find("list item", pick, timeout=10))
    wait_until(lambda: [pid for pid in desktop.running_programs("ZuviCore") if pid not in killed], 20,
               "the core launched again")
    # It has read its behaviours once it answers at all.
    wait_until(lambda: core_selection(desktop) is not None, 30, "the relaunched core answering")
    slow_relaunches(desktop, False)
    wait_until(lambda: core_selection(desktop) == pick, 20, "try %d: the relaunched core on %s" % (attempt, pick))
    wait_until(lambda: kept_selection(desktop) == pick, 20, "try %d: the kept choice %s" % (attempt, pick))
    log("try", attempt, "ends on", pick)


def scenario(desktop):
    attempt = 0
    first = True
    while attempt < TRIES:
        client = connected_client(desktop, first)
        first = False
        for _ in range(KILLS_PER_LAUNCH):
            if attempt == TRIES:
                break
            attempt += 1
            pick_during_relaunch(desktop, client, attempt)
        code = client.terminate()
        if code != 0:
            raise StepFailed("exit code %s" % code)


run(scenario)
