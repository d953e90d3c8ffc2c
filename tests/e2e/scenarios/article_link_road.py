"""A link in a knowledge-base article, tapped as a reader would: the web
link goes to the system browser and the article stays in its web view; a
mail link opens nothing (only web addresses leave an article)."""

import time

from zuvi_e2e import StepFailed, Texts, extents, log, opened, recording_browser, run, wait_until

zh = Texts("zh_CN")
t = Texts("en")
TITLE = "Importing the subscription"
GUIDE = "https://docs.kestivo.test/guide"


def article_stays(client):
    client.find("heading", TITLE, timeout=5)
    named = [node.getRoleName() for node in client.nodes(None, TITLE)]
    if named != ["heading"]:
        raise StepFailed("the article left its web view: %r are named by its title" % named)


def scenario(desktop):
    record = recording_browser(desktop)
    client = desktop.start_client()
    client.press("push button", zh("switchLanguage"), timeout=60)
    client.press("list item", "English")
    client.find("push button", t("xboardLogin"), timeout=20)
    client.sign_in(t)

    client.press("page tab", t("userCenter"))
    services = client.find("list item", t("mineTrafficDetails"), timeout=10)
    client.click(client.scroll_to("list item", t("mineDocsCenter"), over=services))
    client.press("push button", TITLE, timeout=30)
    heading = client.find("heading", TITLE, timeout=30)
    # The document in the web view: give it the focus with a click on its
    # text, as a reader does, and reach its links with the keyboard (the web
    # content is not on the accessibility bus).
    time.sleep(3)
    x, y, w, h = extents(heading)
    desktop.move_pointer(x + w // 2, y + 200)
    desktop.xdotool("click", "1")
    time.sleep(0.5)
    desktop.screenshot("article_before_link")
    desktop.xdotool("key", "Tab")
    time.sleep(0.3)
    desktop.xdotool("key", "Return")
    log("the web link followed")
    wait_until(lambda: GUIDE in opened(record), 30, "the browser given the guide's address")

    # The refused move ends a moment later; the article must still be there,
    # in the web view: given up, the page would show its rich text instead
    # (a text item named by the title).
    time.sleep(3)
    desktop.screenshot("article_after_link")
    article_stays(client)

    # The next link writes to support by mail: not the browser's.
    desktop.xdotool("key", "Tab")
    time.sleep(0.3)
    desktop.xdotool("key", "Return")
    time.sleep(3)
    if opened(record) != [GUIDE]:
        raise StepFailed("the browser was given %r" % opened(record))
    article_stays(client)

    client.press("push button", t("back"))
    client.find("push button", TITLE, timeout=20)
    time.sleep(1)
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
