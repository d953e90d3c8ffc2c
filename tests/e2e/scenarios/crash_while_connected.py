"""A crash (SIGSEGV, SIGABRT, SIGBUS) or kill -9 of the client while it is
connected with the desktop proxy on: within 2 s, without a next start, no
core of ours runs and the desktop proxy is as it was before the connect. A
disconnect ends the guardian that does this, and so does a quit."""

import os
import resource
import signal
import time

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
PROXY = "org.gnome.system.proxy"
ENDINGS = [signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGKILL]


def scenario(desktop):
    # The crashes leave no core dumps in the run's folder.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    before = desktop.gsetting(PROXY, "mode")
    signed_in = False
    for ending in ENDINGS:
        name = signal.Signals(ending).name
        client = desktop.start_client()
        if signed_in:
            client.find("check box", "VPN", timeout=60)
            client.acknowledge_notice(t)
        else:
            client.sign_in(t)
            signed_in = True
        client.set_vpn(True)
        wait_until(lambda: desktop.gsetting(PROXY, "mode") == "'manual'", 30, "the desktop proxy on")
        wait_until(lambda: desktop.running_programs("ZuviCore"), 30, "a core running")
        # The client and its guardian, the same program.
        wait_until(lambda: len(desktop.running_programs("zuvi")) == 2, 10, "the guardian beside the client")
        log("connected; ending the client with", name)

        os.kill(client.pid, ending)
        ended = time.monotonic()
        client.wait(10)

        def given_back():
            return not desktop.running_programs("ZuviCore") and desktop.gsetting(PROXY, "mode") == before

        wait_until(given_back, 2, "no core and the desktop proxy as before, 2 s after %s" % name)
        log("%s: given back in %.2f s" % (name, time.monotonic() - ended))
        wait_until(lambda: not desktop.running_programs("zuvi"), 5, "no guardian left after %s" % name)
        desktop.screenshot("after-" + name.lower())

    # A disconnect, then a quit, as a user ends a session: the guardian goes
    # with the disconnect and gives back nothing on its own.
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=60)
    client.acknowledge_notice(t)
    client.set_vpn(True)
    wait_until(lambda: len(desktop.running_programs("zuvi")) == 2, 30, "the guardian beside the client")
    client.set_vpn(False)
    wait_until(lambda: len(desktop.running_programs("zuvi")) == 1, 10, "the guardian gone with the disconnect")
    client.set_vpn(True)
    wait_until(lambda: len(desktop.running_programs("zuvi")) == 2, 30, "a guardian at the next connect")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)
    wait_until(lambda: not desktop.running_programs("zuvi"), 10, "no guardian left after quitting")
    if desktop.gsetting(PROXY, "mode") != before:
        raise StepFailed("the desktop proxy is left on after quitting: %s" % desktop.gsetting(PROXY, "mode"))
    wait_until(lambda: not desktop.running_programs("ZuviCore"), 10, "no core left running")


run(scenario)
