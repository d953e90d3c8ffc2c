"""A SIGTERM in the first seconds of a start ends the client through its own
exit: code 0, no core or helper left running, the preferences whole."""

import json
import os

from zuvi_e2e import BIN, StepFailed, log, run, wait_until
import time


def scenario(desktop):
    for after in (0.3, 1.2, 2.5, 4.0):
        client = desktop.start_client()
        time.sleep(after)
        log("SIGTERM after %.1fs" % after)
        code = client.terminate(timeout=60)
        if code != 0:
            raise StepFailed("exit code %s after a SIGTERM at %.1fs" % (code, after))
        wait_until(lambda: not desktop.running_programs("ZuviCore"), 10, "no core left running")
        wait_until(lambda: not desktop.running_programs("zuvi-helper-service"), 10, "no helper left running")
        path = os.path.join(desktop.home, ".local/share/Kestivo/Kestivo/shared_preferences.json")
        if os.path.exists(path):
            with open(path) as text:
                json.load(text)


run(scenario)
