"""A first start as a new user meets it: the sign-in page, the demo account
signed in, the subscription downloaded, connected, a request through the
mixed port, disconnected, quit with nothing left running."""

import subprocess

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")


def scenario(desktop):
    client = desktop.start_client()
    client.find("text", t("xboardEmail"), timeout=60)
    missing = client.unnamed_controls()
    if missing:
        raise StepFailed("controls without a name on the sign-in page: %s" % missing)
    desktop.screenshot("sign-in")
    # The home's connect control is the skin's VPN switch.
    client.sign_in(t)
    desktop.screenshot("home")
    missing = client.unnamed_controls()
    if missing:
        raise StepFailed("controls without a name on the home: %s" % missing)
    log("signed in; connecting")
    client.set_vpn(True)
    desktop.screenshot("connected")

    health = "http://127.0.0.1:%d/health" % desktop.panel_port

    def through_the_core():
        answer = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "5",
                                 "-x", "http://127.0.0.1:7890", health], capture_output=True, text=True)
        return answer.stdout == "200"

    wait_until(through_the_core, 60, "a request through the mixed port")
    log("a request went through the core")

    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)
    wait_until(lambda: not desktop.running_programs("ZuviCore"), 10, "no core left running")
    wait_until(lambda: not desktop.running_programs("zuvi-helper-service"), 10, "no helper left running")


run(scenario)
