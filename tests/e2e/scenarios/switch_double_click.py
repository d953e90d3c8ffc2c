"""The home's VPN switch takes one press in half a second: a double click on
it turns the connection on once (it stays on, the desktop proxy with it), and
a tap after that half second turns it off."""

import time

from zuvi_e2e import StepFailed, Texts, extents, log, run, wait_until

t = Texts("zh_CN")
PROXY = "org.gnome.system.proxy"


def switch(client):
    return client.find("check box", "VPN")


def proxy_mode(desktop):
    return desktop.gsetting(PROXY, "mode")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)

    log("a double click on the switch")
    x, y, w, h = extents(switch(client))
    client.desktop.move_pointer(x + w // 2, y + h // 2)
    client.desktop.xdotool("click", "--repeat", "2", "--delay", "150", "1")
    wait_until(lambda: proxy_mode(desktop) == "'manual'", 30, "the desktop proxy on")
    end = time.monotonic() + 3
    while time.monotonic() < end:
        if not client.checked(switch(client)):
            raise StepFailed("a double click took the switch off again")
        time.sleep(0.2)
    if proxy_mode(desktop) != "'manual'":
        raise StepFailed("the switch is on but the desktop proxy went off")

    log("a tap after the half second")
    client.set_vpn(False)
    wait_until(lambda: proxy_mode(desktop) != "'manual'", 20, "the desktop proxy off")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
