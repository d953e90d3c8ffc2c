"""A start that cannot read its preferences (a folder where the file belongs)
says so, on standard error and in a box, and ends with a failure code once
the box is closed. It holds the one copy's lock no longer than it runs
anything: a start while its box shows is no hand-over but a start of its
own, and once the file can be read the client starts as usual."""

import os
import shutil

from zuvi_e2e import BIN, Client, StepFailed, Texts, log, run, text_of

t = Texts("zh_CN")
ALREADY = "Kestivo is already running"


def said(desktop, name):
    with open(os.path.join(desktop.root, name + ".log"), encoding="utf-8", errors="replace") as text:
        return text.read()


def start(desktop, name):
    desktop.start_panel()
    client = Client(desktop, desktop.spawn(name, [os.path.join(BIN, "zuvi")]))
    desktop.last_client = client
    log("started", name, client.pid)
    return client


def box_of(client):
    """The OK button of the box that names the unreadable preferences."""
    button = client.find("push button", "OK", timeout=60)
    if not any(t("startPrefsUnreadable") in text_of(node) for node in client.nodes()):
        raise StepFailed("the box does not say the preferences cannot be read:\n%s" % client.tree())
    return button


def scenario(desktop):
    path = desktop.data_path("shared_preferences.json")
    os.makedirs(path)

    first = start(desktop, "zuvi-first")
    first_ok = box_of(first)
    desktop.screenshot("box")
    # While the first copy's box shows, a second start is a start of its own.
    second = start(desktop, "zuvi-second")
    second_ok = box_of(second)
    if ALREADY in said(desktop, "zuvi-second"):
        raise StepFailed("the second start was handed to the copy that could not start")

    # The second box shows over the first: it is closed first.
    for name, client, button in (("zuvi-second", second, second_ok), ("zuvi-first", first, first_ok)):
        client.click(button)
        code = client.wait(30)
        if code == 0:
            raise StepFailed("%s ended with code 0 after a start that could not read its preferences" % name)
        words = said(desktop, name)
        if t("startFailedTitle") not in words or path not in words:
            raise StepFailed("%s did not say why on standard error: %r" % (name, words.strip()[-500:]))
        log(name, "ended with", code)

    shutil.rmtree(path)
    third = start(desktop, "zuvi-third")
    third.find("text", t("xboardEmail"), timeout=90)
    if ALREADY in said(desktop, "zuvi-third"):
        raise StepFailed("the start after the failed ones was handed over")
    code = third.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
