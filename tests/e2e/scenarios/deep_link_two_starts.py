"""Two starts at once with a deep link, as a double click on an install link
does: one window, one question, and a profile imported only after the user
confirmed it, once.

The link is the registered scheme's install-config form; its address is a
subscription address of the account's own panel, so that the client trusts
it. (Signed in, an import downloads the account's current subscription
rather than the address itself: the new profile is what the preferences
show.)"""

import os
import time
import urllib.parse

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")
TOKEN = "deep-link-feed"


# What the copy that finds another running says before it ends.
HANDED = "Kestivo is already running; it was handed the link and asked to show its window."


def copy_output(desktop, index):
    with open(os.path.join(desktop.root, "zuvi-%d.log" % index), encoding="utf-8", errors="replace") as text:
        return text.read()


def profiles(desktop):
    return [profile.get("id") for profile in desktop.config().get("profiles") or []]


def confirm(client, dialog, title):
    """Presses the question's confirm button; the panel's notice of the start
    may come over it first and take the click."""
    for _ in range(3):
        client.acknowledge_notice(t, timeout=2)
        buttons = client.within(dialog, "push button", t("confirm"))
        if not buttons:
            raise StepFailed("the question has no %r button" % t("confirm"))
        client.click(buttons[0])
        try:
            client.absent("dialog", title, timeout=5)
            return
        except StepFailed:
            continue
    raise StepFailed("the question stays after confirming it")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    wait_until(lambda: len(profiles(desktop)) == 1, 30, "the account's profile kept")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)

    desktop.panel("/_sim/subscription", {"token": TOKEN, "preset": "changed"})
    address = "http://127.0.0.1:%d/api/v1/client/subscribe?token=%s" % (desktop.panel_port, TOKEN)
    link = "zuvi://install-config?url=" + urllib.parse.quote(address, safe="")
    copies = desktop.start_clients_together(2, link)
    # The copy that finds the other running hands its link over and ends.
    wait_until(lambda: any(not copy.running() for copy in copies), 60, "one of the two copies ending")
    time.sleep(2)
    running = [copy for copy in copies if copy.running()]
    if len(running) != 1:
        raise StepFailed("%d copies run after two starts" % len(running))
    for index, copy in enumerate(copies):
        if copy.running():
            continue
        if copy.wait() != 0:
            raise StepFailed("the copy that handed over ended with %s" % copy.wait())
        # Code 0 is also what a copy that reached nobody ends with: its own
        # words tell whether the running one took the link.
        said = copy_output(desktop, index)
        if HANDED not in said:
            raise StepFailed("the copy that ended did not hand its link over: %r" % said.strip()[-300:])
    client = running[0]
    desktop.last_client = client
    # Two copies start at once on a loaded machine: the one that stays may
    # take longer than a lone start to come onto the accessibility bus.
    client.application(timeout=90)

    title = t("add") + t("profile")
    dialog = client.find("dialog", title, timeout=60)
    desktop.screenshot("question")
    windows = desktop.windows()
    if len(windows) != 1:
        raise StepFailed("%d windows after two starts" % len(windows))
    if len(client.nodes("dialog", title)) != 1:
        raise StepFailed("%d questions for one link" % len(client.nodes("dialog", title)))
    # The start refreshes the account's profile in place; the link's waits.
    wait_until(lambda: len(profiles(desktop)) == 1, 30, "one profile while the question is open")
    before = profiles(desktop)

    confirm(client, dialog, title)
    wait_until(lambda: len(profiles(desktop)) == 2, 30, "the link's profile kept beside the account's")
    log("imported after confirming")
    # The second copy's link was the same request: no second question, no
    # second import.
    time.sleep(3)
    if client.nodes("dialog", title):
        raise StepFailed("a second question for the same link")
    after = profiles(desktop)
    if len(after) != 2 or not set(before) <= set(after):
        raise StepFailed("profiles %s before confirming, %s after" % (before, after))
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
