"""What a user set up survives a restart: still signed in after a quit, and a
start with the panel out of reach comes up from what was kept (the
configuration snapshot and the downloaded profile)."""

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    # The downloaded profile runs: connecting works.
    client.set_vpn(True)
    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)

    log("second start: signed in without the sign-in page")
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=60)
    if client.nodes("password text"):
        raise StepFailed("the second start asks for the password again")
    client.terminate()

    log("third start: the panel is out of reach")
    desktop.stop_panel()
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=90)
    desktop.screenshot("offline-start")
    if client.nodes("password text"):
        raise StepFailed("an offline start asks for the password again")
    # The kept profile runs without the panel.
    client.set_vpn(True)
    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
