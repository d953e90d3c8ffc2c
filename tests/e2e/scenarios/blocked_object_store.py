"""The remote configuration's object store refuses the client's own address
(a blocked direct route) but lets in the core's: the running client fetches
the document through its built-in proxy, the loopback inbound it adds to the
core's configuration, and takes it as the current configuration.

A first start with the store open keeps the configuration snapshot, whose
fallback node makes the next start run the core before sign-in. Then the
stand-in panel comes back on the same port letting in only 127.0.0.2, the
address the stand-in core sends its connections from, serving a document
that differs from the kept one."""

import json
import os
import subprocess
import urllib.request

from zuvi_e2e import BIN, StepFailed, log, run, wait_until

EGRESS = "127.0.0.2"


def direct_get(desktop, path):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open("http://127.0.0.1:%d%s" % (desktop.panel_port, path), timeout=10) as answer:
        return answer.read()


def restart_panel_letting_in(desktop, address):
    """The stand-in panel again on its port, letting in only `address`; its
    control routes still answer the driver."""
    desktop.stop_panel()
    out = os.path.join(desktop.root, "panel-blocked.out")
    panel = subprocess.Popen([os.path.join(BIN, "zuvi-sim-panel"), "--port", str(desktop.panel_port),
                              "--allow-from", address], env=desktop.env, stdout=open(out, "wb"),
                             stderr=open(os.path.join(desktop.root, "panel-blocked.log"), "wb"),
                             stdin=subprocess.DEVNULL, start_new_session=True)
    desktop.processes.append(panel)

    def listening():
        with open(out) as text:
            return "listening on" in text.read()

    wait_until(listening, 20, "the stand-in panel back on its port")


def refused(desktop):
    try:
        direct_get(desktop, "/oss/custom.json")
    except OSError:
        return True
    return False


def after(text, first, then):
    """`then` is logged after `first`."""
    at = text.find(first)
    return at >= 0 and text.find(then, at + len(first)) >= 0


def scenario(desktop):
    client = desktop.start_client()
    wait_until(lambda: desktop.preferences().get("xboard_config_snapshot_v1"), 60, "the configuration snapshot kept")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)
    document = json.loads(direct_get(desktop, "/oss/custom.json"))
    if not document.get("contact", {}).get("api_proxy_nodes"):
        raise StepFailed("the document has no fallback node: the core would not run before sign-in")

    restart_panel_letting_in(desktop, EGRESS)
    document["contact"]["website"] = "https://fetched-through-the-inbound.example"
    desktop.panel("/_sim/oss-document", {"document": document})
    if not refused(desktop):
        raise StepFailed("the stand-in panel still answers the client's address: nothing is tested")
    if desktop.panel("/_sim/stats")["panel_requests"] != 0:
        raise StepFailed("the stand-in let a request in before the client started")
    # The stand-in core reads its behaviours from its home, the client's data folder.
    with open(desktop.data_path("zuvicore-behaviours.json"), "w") as behaviours:
        json.dump({"egressAddress": EGRESS}, behaviours)

    start = len(desktop.app_log())
    client = desktop.start_client()
    fetched = "[SimpleHttpClient] 经内置代理取到了"
    wait_until(lambda: fetched in desktop.app_log()[start:], 90, "the document fetched through the built-in proxy")
    text = desktop.app_log()[start:]
    if not after(text, "[SimpleHttpClient] 直连不通,同时从内置代理取", fetched):
        raise StepFailed("the document came without the direct fetch failing first")
    if "using __zuvi_api_fallback__" not in text:
        raise StepFailed("the core logged no connection through the fallback node")
    # Only the core's address gets past the stand-in's filter.
    if desktop.panel("/_sim/stats")["panel_requests"] < 1:
        raise StepFailed("the stand-in served nothing: the document did not come from it")
    # The fetched document, not the kept one, becomes the configuration: it
    # differs from the snapshot, so the configuration changes.
    wait_until(lambda: after(desktop.app_log()[start:], fetched, "OSS 配置获取成功 (source_0)"), 10,
               "the fetched document read")
    wait_until(lambda: after(desktop.app_log()[start:], fetched, "[BoardSdkProvider] OSS 配置变化"), 30,
               "the fetched document applied as the configuration")
    log("the document came through the built-in proxy and was applied")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
