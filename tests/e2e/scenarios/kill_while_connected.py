"""kill -9 while connected with the desktop proxy on: the next start finds
the proxy it left on a dead port and turns it off (or serves it again); the
user is still signed in."""

import os
import signal
import socket

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
PROXY = "org.gnome.system.proxy"


def listening(port):
    with socket.socket() as probe:
        probe.settimeout(1)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    client.set_vpn(True)
    wait_until(lambda: desktop.gsetting(PROXY, "mode") == "'manual'", 30, "the desktop proxy on")
    port = int(desktop.gsetting(PROXY + ".http", "port"))
    log("connected; the desktop proxy points at port", port)
    # Its guardian first, so that what the kill leaves is the next start's
    # to mend.
    for pid in desktop.running_programs("zuvi"):
        if pid != client.pid:
            os.kill(pid, signal.SIGKILL)
    client.kill()
    if desktop.gsetting(PROXY, "mode") != "'manual'":
        raise StepFailed("the kill left no desktop proxy to mend: nothing is tested")
    # Its core outlives it: the next start ends that orphan as its own.

    client = desktop.start_client()
    client.find("check box", "VPN", timeout=60)
    desktop.screenshot("after-restart")

    def mended():
        mode = desktop.gsetting(PROXY, "mode")
        return mode == "'none'" or (mode == "'manual'" and listening(port))

    wait_until(mended, 60, "the desktop proxy off, or on a port that answers")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)
    if desktop.gsetting(PROXY, "mode") != "'none'":
        raise StepFailed("the desktop proxy is left on after quitting: %s" % desktop.gsetting(PROXY, "mode"))
    wait_until(lambda: not desktop.running_programs("ZuviCore"), 10, "no core left running")


run(scenario)
