"""A first start as a new user meets it: the sign-in page, the demo account
signed in, the subscription downloaded, connected, a request through the
mixed port, the home's download speed moving while a download runs through
it, disconnected, quit with nothing left running."""

import http.server
import re
import subprocess
import threading
import time

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
# The loopback server's download: long enough for the home's once-a-second
# figure to see it, slow enough to last.
CHUNK = 64 * 1024
CHUNKS = 120
PAUSE_S = 0.05
UNITS = {"B": 1, "KB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3}


class SlowDownload(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(CHUNK * CHUNKS))
        self.end_headers()
        try:
            for _ in range(CHUNKS):
                self.wfile.write(b"\0" * CHUNK)
                time.sleep(PAUSE_S)
        except OSError:
            pass

    def log_message(self, *arguments):
        pass


def bytes_per_second(figure):
    """The speed a figure such as "1.2 MB/s" says; none for another text."""
    hit = re.fullmatch(r"\s*([\d.]+)\s*([KMG]?B)/s\s*", figure or "")
    return float(hit.group(1)) * UNITS[hit.group(2)] if hit else None


def speed_moves(desktop, client, idle):
    """Downloads from a loopback server through the mixed port and waits for
    the home's download figure to leave its idle value for a real speed."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SlowDownload)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/download" % server.server_address[1]
    curl = desktop.spawn("curl", ["curl", "-s", "-o", "/dev/null", "--noproxy", "", "-x", "http://127.0.0.1:7890",
                                  "-m", "30", url])
    try:
        def moved(value):
            speed = bytes_per_second(value)
            return value != idle and speed is not None and speed >= 100 * 1024

        figure = client.wait_description("list item", t("download"), moved, 20,
                                         "the download speed moving from %r" % idle)
        log("the download speed shows", figure)
    finally:
        curl.kill()
        curl.wait()
        server.shutdown()
        server.server_close()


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

    idle = client.description("list item", t("download"))
    if bytes_per_second(idle) is None:
        raise StepFailed("the home's download figure reads %r, not a speed" % idle)
    wait_until(through_the_core, 60, "a request through the mixed port")
    log("a request went through the core")
    speed_moves(desktop, client, idle)

    client.set_vpn(False, timeout=60)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)
    wait_until(lambda: not desktop.running_programs("ZuviCore"), 10, "no core left running")
    wait_until(lambda: not desktop.running_programs("zuvi-helper-service"), 10, "no helper left running")


run(scenario)
