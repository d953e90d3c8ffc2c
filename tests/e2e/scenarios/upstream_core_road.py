"""The road a user takes, on a core that speaks as the upstream one does (the
stand-in in its strict mode: it refuses stacks, node and group types and
patch keys that core refuses): a fresh sign-in connects, traffic goes
through, the outbound mode changes, a node is picked, and the core takes
each of them; nothing the client sends is refused."""

import json
import os
import subprocess
import urllib.request

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
PICKED = "Node 2"
UPSTREAM_VERSION = "v1.19.0"
REFUSALS = ("Body invalid", "应用配置失败", "unsupport", "导入失败")


class Core:
    """The running core's controller, found in the launch document the client
    wrote for it."""

    def __init__(self, desktop):
        with open(desktop.data_path("running_config.yaml")) as text:
            document = json.load(text)
        self.address = document["external-controller"]
        self.secret = document.get("secret", "")

    def get(self, path):
        request = urllib.request.Request("http://%s%s" % (self.address, path),
                                         headers={"Authorization": "Bearer " + self.secret})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=5) as answer:
            return json.loads(answer.read())


def core_answers(desktop, path, predicate):
    def check():
        try:
            return predicate(Core(desktop).get(path))
        except (OSError, ValueError, KeyError):
            return False
    return check


def refused_lines(desktop):
    return [line for line in desktop.app_log().splitlines() if any(word in line for word in REFUSALS)]


def choose_mode(client, desktop, mode):
    client.press("list item", t("mode"))
    client.press("list item", t(mode), timeout=10)
    wait_until(core_answers(desktop, "/configs", lambda configs: configs.get("mode") == mode), 20,
               "the core running in %s mode" % mode)
    log("the core runs in", mode, "mode")


def scenario(desktop):
    os.makedirs(desktop.data_path(), exist_ok=True)
    with open(desktop.data_path("zuvicore-behaviours.json"), "w") as behaviours:
        json.dump({"upstream": True}, behaviours)

    client = desktop.start_client()
    client.sign_in(t)
    client.set_vpn(True)
    wait_until(core_answers(desktop, "/version", lambda answer: answer.get("version") == UPSTREAM_VERSION), 20,
               "the strict core answering its version")

    health = "http://127.0.0.1:%d/health" % desktop.panel_port

    def through_the_core():
        answer = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "5",
                                 "-x", "http://127.0.0.1:7890", health], capture_output=True, text=True)
        return answer.stdout == "200"

    wait_until(through_the_core, 60, "a request through the strict core's mixed port")
    log("a request went through the strict core")

    choose_mode(client, desktop, "global")
    choose_mode(client, desktop, "rule")

    client.press("list item", t("nodeSelection"))
    client.click(client.find("list item", PICKED, timeout=30))
    wait_until(core_answers(desktop, "/proxies",
                            lambda answer: any(group.get("now") == PICKED
                                               for group in answer["proxies"].values())),
               20, "the core's selector on %s" % PICKED)
    log("the core took the picked node")
    if client.nodes("push button", t("back")):
        client.press("push button", t("back"))

    refused = refused_lines(desktop)
    if refused:
        raise StepFailed("the strict core refused what the client sent: %s" % refused[:3])
    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
