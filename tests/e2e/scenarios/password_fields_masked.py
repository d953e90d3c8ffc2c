"""What assistive technology reads of the password fields: the sign-in
password and both of the registration page's are typed into, and the text
each offers on the accessibility bus is the mask, never what was typed; each
keeps its name and its password role. On the registration page "Send
Verification Code" is answered on screen."""

from zuvi_e2e import StepFailed, Texts, log, run, text_of, wait_until

t = Texts("zh_CN")

SECRET = "Secret-Typed-42"


def read_back(client, field):
    """The field's text as the accessibility bus gives it."""
    shown = text_of(field)
    log("a password field reads %r" % shown)
    if SECRET in shown or any(part in shown for part in ("Secret", "Typed", "42")):
        raise StepFailed("a password field gives its clear text to assistive technology: %r" % shown)
    if len(shown) != len(SECRET):
        raise StepFailed("a password field reads %r, not a mask of what was typed" % shown)
    if not (field.name or "").strip():
        raise StepFailed("a password field lost its name")


def scenario(desktop):
    client = desktop.start_client()
    client.type_into(client.find("text", t("xboardEmail"), timeout=60), "someone@kestivo.test")
    password = client.find("password text", t("xboardPassword"))
    client.type_into(password, SECRET)
    read_back(client, client.find("password text", t("xboardPassword")))
    desktop.screenshot("sign-in")

    log("the registration page")
    client.press("push button", t("xboardRegister"))
    email = client.find("text", t("emailAddress"), timeout=30)
    client.type_into(email, "newcomer@kestivo.test")
    wait_until(lambda: len(client.nodes("password text")) >= 2, 20, "the two password fields")
    for index in range(2):
        client.type_into(client.nodes("password text")[index], SECRET)
    for field in client.nodes("password text"):
        read_back(client, field)
    desktop.screenshot("registration")

    log("Send Verification Code is answered")
    client.press("push button", t("sendVerificationCode"), timeout=20)
    client.wait_text(t("verificationCodeSentCheckEmail"), timeout=30)
    code = desktop.panel("/_sim/mailbox?email=newcomer%40kestivo.test")["email_code"]
    if not code:
        raise StepFailed("the panel sent no code")
    desktop.screenshot("code-sent")
    code = client.terminate()
    if code != 0:
        raise StepFailed("exit code %s" % code)


run(scenario)
