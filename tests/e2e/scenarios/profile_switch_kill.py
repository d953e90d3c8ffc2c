"""A profile switch survives a kill -9 one second later.

The skin has no page of profiles: the client switches its current profile
when it imports the account's subscription anew, a new profile taking the
place of the old one, whose body it deletes. Here the subscription itself
changes in between, as when another device resets it: the next start
imports the new address and switches to it. The client is killed one second
after the switch, and after another switch at the moment the old profile's
body is deleted; each time the configuration then names the new profile,
whose body is there, and a start with the panel out of reach connects with
the last one."""

import http.server
import os
import re
import subprocess
import threading
import time
from datetime import datetime

from zuvi_e2e import DEMO_EMAIL, DEMO_PASSWORD, StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
PROXY = "org.gnome.system.proxy"
SWITCHED = re.compile(r"^(\S+) .*当前配置切换为: (\S+)", re.M)


def body_exists(desktop, profile_id):
    return os.path.isfile(desktop.data_path("profiles", profile_id + ".yaml"))


def check_current(desktop, expected):
    config = desktop.config()
    current = config.get("currentProfileId")
    if current != expected:
        raise StepFailed("the configuration names profile %s, not %s switched to" % (current, expected))
    if expected not in [p.get("id") for p in config.get("profiles", [])]:
        raise StepFailed("profile %s is not in the profile list" % expected)
    if not body_exists(desktop, expected):
        raise StepFailed("the body of profile %s is gone" % expected)


class Seen(http.server.BaseHTTPRequestHandler):
    paths = []

    def do_GET(self):
        Seen.paths.append(self.path)
        self.send_response(204)
        self.end_headers()

    def log_message(self, *arguments):
        pass


def through_the_core(port):
    """A request through the core's inbound reaches a loopback server."""
    Seen.paths = []
    server = http.server.HTTPServer(("127.0.0.1", 0), Seen)
    server.timeout = 6
    waiter = threading.Thread(target=server.handle_request)
    waiter.start()
    subprocess.run(["curl", "-s", "-o", "/dev/null", "-m", "5", "-x", "http://127.0.0.1:%d" % port,
                    "http://127.0.0.1:%d/through-the-core" % server.server_port], capture_output=True)
    waiter.join()
    server.server_close()
    return Seen.paths == ["/through-the-core"]


def reset_subscription_elsewhere(desktop):
    """Another device of the account resets its subscription address."""
    login = desktop.panel("/api/v1/passport/auth/login", {"email": DEMO_EMAIL, "password": DEMO_PASSWORD})
    token = login["data"]["auth_data"]
    before = desktop.panel("/api/v1/user/getSubscribe", token=token)["data"]["subscribe_url"]
    after = desktop.panel("/api/v1/user/resetSecurity", token=token)["data"]
    if not after or after == before:
        raise StepFailed("the subscription address did not change")


def one_second_after_the_switch(desktop, switched_at, old):
    time.sleep(max(0.0, 1.0 - (datetime.now() - switched_at).total_seconds()))


def when_the_old_body_is_gone(desktop, switched_at, old):
    wait_until(lambda: not body_exists(desktop, old), 30, "the body of the profile switched from deleted")


def switch_and_kill(desktop, old, moment):
    """Another device resets the subscription; the next start imports the new
    address and switches to it; the client is killed at `moment`."""
    reset_subscription_elsewhere(desktop)
    start = len(desktop.app_log())
    client = desktop.start_client()
    # The switch: the import of the new address makes its profile current.
    switch = wait_until(lambda: SWITCHED.search(desktop.app_log()[start:]), 90, "the switch to a new profile")
    switched_at, new = datetime.fromisoformat(switch.group(1)), switch.group(2)
    if new == old:
        raise StepFailed("the import switched to the profile it had")
    moment(desktop, switched_at, old)
    client.kill()
    log("killed", moment.__name__.replace("_", " "), "from", old, "to", new)
    check_current(desktop, new)
    return new


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    wait_until(lambda: desktop.config().get("currentProfileId"), 60, "the first profile stored")
    current = desktop.config()["currentProfileId"]
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)
    check_current(desktop, current)

    for moment in (one_second_after_the_switch, when_the_old_body_is_gone):
        current = switch_and_kill(desktop, current, moment)

    log("a start with the panel out of reach connects with the profile switched to")
    desktop.stop_panel()
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=90)
    check_current(desktop, current)
    client.set_vpn(True)
    wait_until(lambda: desktop.gsetting(PROXY, "mode") == "'manual'", 30, "the desktop proxy on")
    port = int(desktop.gsetting(PROXY + ".http", "port"))
    wait_until(lambda: through_the_core(port), 30, "a request through the core")
    # Quitting disconnects.
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)
    check_current(desktop, current)


run(scenario)
