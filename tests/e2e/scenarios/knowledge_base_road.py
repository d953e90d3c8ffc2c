"""The knowledge base as a new user meets it: from the user centre the
Documentation row lists the stand-in panel's Chinese articles by category,
an article opens above the shell with its title and comes back to the list;
the closed article's web view leaves the engine nothing to warn of."""

import os
import time

from zuvi_e2e import StepFailed, Texts, log, run

t = Texts("zh_CN")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)

    client.press("page tab", t("userCenter"))
    services = client.find("list item", t("mineTrafficDetails"), timeout=10)
    client.click(client.scroll_to("list item", t("mineDocsCenter"), over=services))
    # Categories in the panel's order, each with its articles.
    client.find("push button", "入门", timeout=30)
    client.find("push button", "常见问题", timeout=10)
    client.press("push button", "如何导入订阅")
    log("the article opened")
    client.find("heading", "如何导入订阅", timeout=30)
    desktop.screenshot("knowledge_article")
    client.press("push button", t("back"))
    client.find("push button", "客户端下载", timeout=20)
    time.sleep(1)
    with open(os.path.join(desktop.root, "zuvi.log"), errors="replace") as console:
        if "Release of profile requested but WebEnginePage still not deleted" in console.read():
            raise StepFailed("the article's web profile went before its page")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
