"""Another program holds the proxy port 7890 before the client starts: after
signing in the home still shows a node, a connect does not go through but
says in the interface language that port 7890 is taken, and its button leads
to the port setting; with another port chosen there, the connect carries a
request through the new port."""

import socket
import subprocess

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
TAKEN = 7890


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def scenario(desktop):
    other = socket.socket()
    other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    other.bind(("127.0.0.1", TAKEN))
    other.listen(1)
    try:
        client = desktop.start_client()
        client.sign_in(t)

        # The subscription's nodes are there although the core could not take
        # the port.
        not_a_node = {"", t("nodeLoadFailed"), t("xboardPleaseWait"), t("xboardNoAvailableNodes")}
        node = client.wait_description("list item", t("nodeSelection"), lambda value: value not in not_a_node, 60,
                                       "a node on the home's node row")
        log("the home shows the node", node)
        desktop.screenshot("home")

        client.click(client.find("check box", "VPN"))
        message = t("proxyPortInUse").replace("{0}", str(TAKEN))
        client.wait_text(message, 60)
        desktop.screenshot("port-taken")
        if client.checked(client.find("check box", "VPN")):
            raise StepFailed("the VPN switch is on while another program holds the port")
        if client.description("list item", t("nodeSelection")) != node:
            raise StepFailed("the home's node row changed to %r"
                             % client.description("list item", t("nodeSelection")))

        # The message leads to the port setting.
        client.press("push button", t("changeProxyPort"))
        client.press("list item", t("proxyPort"), timeout=30)
        port = free_port()
        client.type_into(client.find("text", t("proxyPort")), str(port))
        client.press("push button", t("submit"))
        client.absent("push button", t("submit"))
        client.wait_description("list item", t("proxyPort"), lambda value: str(port) in value, 30,
                                "the proxy port row showing %d" % port)
        desktop.screenshot("port-changed")
        leave = client.nodes("push button", t("back")) or client.nodes("push button", t("close"))
        if not leave:
            raise StepFailed("no way back from the network settings")
        client.click(leave[0])
        log("the proxy port is now", port)

        client.set_vpn(True)
        desktop.screenshot("connected")
        health = "http://127.0.0.1:%d/health" % desktop.panel_port

        def through_the_core():
            answer = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "5",
                                     "-x", "http://127.0.0.1:%d" % port, health], capture_output=True, text=True)
            return answer.stdout == "200"

        wait_until(through_the_core, 60, "a request through the new port")
        client.set_vpn(False, timeout=60)
        code = client.terminate()
        if code != 0:
            raise StepFailed("exit code %s" % code)
        wait_until(lambda: not desktop.running_programs("ZuviCore"), 10, "no core left running")
    finally:
        other.close()


run(scenario)
