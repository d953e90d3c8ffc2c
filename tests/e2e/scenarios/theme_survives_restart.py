"""The theme a user picks survives a restart: dark, chosen in the settings
reached from the user centre, is still the theme after a quit and a start
(the preferences hold it; the window cannot tell it to a screen reader)."""

from zuvi_e2e import StepFailed, Texts, log, run, wait_until

t = Texts("zh_CN")


def theme_mode(desktop):
    return (desktop.config().get("themeProps") or {}).get("themeMode")


def scenario(desktop):
    client = desktop.start_client()
    client.sign_in(t)
    if theme_mode(desktop) == "dark":
        raise StepFailed("the theme is dark before it was chosen: nothing is tested")
    client.press("page tab", t("userCenter"))
    services = client.find("list item", t("mineTrafficDetails"), timeout=10)
    client.click(client.scroll_to("list item", t("mineToolSettings"), over=services))
    client.press("list item", t("themeMode"))
    client.press("list item", t("dark"))
    wait_until(lambda: theme_mode(desktop) == "dark", 20, "the dark theme kept")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)

    log("second start: the theme kept")
    client = desktop.start_client()
    client.find("check box", "VPN", timeout=60)
    if theme_mode(desktop) != "dark":
        raise StepFailed("the second start's theme is %r" % theme_mode(desktop))
    client.terminate()


run(scenario)
