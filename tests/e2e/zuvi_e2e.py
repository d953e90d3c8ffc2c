"""Drives the real client as a user's desktop would.

A scenario builds a `Desktop` (private home and XDG folders, the
accessibility bus, an unlocked keyring, keyfile gsettings, the stand-in
panel), starts the built `zuvi` in it with `Desktop.start_client()` and works
its window through the accessibility tree: controls are found by role and
accessible name, clicked at their centre and typed into with xdotool (the
AT-SPI "Press" action does not reach Quick Controls buttons), and read back.

Every process a scenario starts carries a run token in its environment; at
the end each of them, and whatever they started, is ended by PID. A failing
step saves a screenshot and the accessibility tree beside the logs.
"""

import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import time
import traceback
import urllib.parse
import urllib.request

import pyatspi

BIN = os.environ["KESTIVO_BIN_DIR"]
SOURCE = os.environ["KESTIVO_SOURCE_DIR"]
ARTIFACTS = os.environ["KESTIVO_E2E_ARTIFACTS"]

DEMO_EMAIL = "demo@kestivo.test"
DEMO_PASSWORD = "demo-pass-1"


class StepFailed(Exception):
    pass


class Texts:
    """The client's own texts by message key, in one interface language: a
    scenario names controls as the window shows them."""

    def __init__(self, language="zh_CN"):
        with open(os.path.join(SOURCE, "src/l10n/catalogues/%s.json" % language)) as catalogue:
            self.catalogue = json.load(catalogue)

    def __call__(self, key):
        text = self.catalogue.get(key)
        if not isinstance(text, str):
            raise KeyError(key)
        return text


def log(*parts):
    print("[e2e %6.1fs]" % (time.monotonic() - _START), *parts, flush=True)


_START = time.monotonic()


def wait_until(predicate, timeout, what):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise StepFailed("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(0.2)


# --- the accessibility tree ------------------------------------------------


def _showing(node):
    try:
        states = node.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def _walk(node, depth=0):
    """Every showing node under `node`, depth first (bounded: a broken tree
    cannot keep the driver walking for ever)."""
    if depth > 60:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        if child is not None and _showing(child):
            yield from _walk(child, depth + 1)


def text_of(node):
    """What the node shows: its text if it has one, else its name."""
    try:
        text = node.queryText()
        return text.getText(0, -1)
    except Exception:
        return node.name or ""


def _matches(value, wanted):
    if wanted is None:
        return True
    if isinstance(wanted, re.Pattern):
        return wanted.search(value or "") is not None
    return value == wanted


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


# --- the client ------------------------------------------------------------


class Client:
    def __init__(self, desktop, process):
        self.desktop = desktop
        self.process = process
        self.pid = process.pid

    def running(self):
        return self.process.poll() is None

    def application(self, timeout=30):
        def find():
            for app in pyatspi.Registry.getDesktop(0):
                try:
                    if app is not None and app.get_process_id() == self.pid:
                        return app
                except Exception:
                    continue
            return None

        return wait_until(find, timeout, "the client on the accessibility bus")

    def nodes(self, role=None, name=None):
        app = self.application()
        app.clearCache()
        found = []
        for node in _walk(app):
            try:
                if (role is None or node.getRoleName() == role) and _matches(node.name, name):
                    found.append(node)
            except Exception:
                continue
        return found

    def find(self, role, name=None, timeout=20):
        """The first showing control of that role (and accessible name, a
        string or a compiled pattern)."""
        # A client slow to reach the accessibility bus has the whole time-out
        # too, not only the bus lookup's own.
        self.application(timeout)
        hits = wait_until(lambda: self.nodes(role, name), timeout, "a %s named %r" % (role, name))
        return hits[0]

    def absent(self, role, name=None, timeout=20):
        wait_until(lambda: not self.nodes(role, name), timeout, "no %s named %r" % (role, name))

    def click(self, node):
        x, y, w, h = extents(node)
        if w <= 0 or h <= 0:
            raise StepFailed("%s %r has no area to click" % (node.getRoleName(), node.name))
        self.desktop.move_pointer(x + w // 2, y + h // 2)
        self.desktop.xdotool("click", "1")
        time.sleep(0.3)

    def press(self, role, name, timeout=20):
        self.click(self.find(role, name, timeout))

    def scroll_to(self, role, name, over, steps=20):
        """Turns the wheel over `over` (a showing node of a list) until a
        showing control of that role and name comes into view, as a user
        scrolls down to it; returns it."""
        x, y, w, h = extents(over)
        self.desktop.move_pointer(x + w // 2, y + h // 2)
        for _ in range(steps):
            if self.nodes(role, name):
                # Just in at the edge it may still be under the clip: a few
                # notches more bring it whole into view.
                for _ in range(3):
                    self.desktop.xdotool("click", "5")
                    time.sleep(0.25)
                return self.find(role, name, timeout=5)
            self.desktop.xdotool("click", "5")
            time.sleep(0.25)
        raise StepFailed("no %s named %r after scrolling" % (role, name))

    def type_into(self, node, text):
        self.click(node)
        self.desktop.xdotool("key", "ctrl+a")
        self.desktop.xdotool("type", "--delay", "15", text)
        time.sleep(0.2)

    def wait_text(self, wanted, timeout=30):
        """A showing node whose name or text contains `wanted` (a string) or
        matches it (a pattern)."""

        def seen():
            for node in self.nodes():
                for value in (node.name or "", text_of(node), node.description or ""):
                    if isinstance(wanted, re.Pattern):
                        if wanted.search(value):
                            return node
                    elif wanted in value:
                        return node
            return None

        return wait_until(seen, timeout, "the text %r" % (wanted,))

    def tree(self):
        lines = []

        def visit(node, depth):
            try:
                x, y, w, h = extents(node)
                where = "%d,%d %dx%d" % (x, y, w, h)
            except Exception:
                where = "-"
            lines.append("%s%s %r %r %s" % ("  " * depth, node.getRoleName(), node.name, text_of(node)[:80], where))
            if depth < 60:
                for child in node:
                    if child is not None and _showing(child):
                        visit(child, depth + 1)

        try:
            visit(self.application(timeout=5), 0)
        except Exception as error:
            lines.append("no tree: %s" % error)
        return "\n".join(lines)

    def unnamed_controls(self):
        """Interactive controls on the showing page without an accessible name."""
        interactive = {"push button", "toggle button", "check box", "radio button", "text", "password text",
                       "page tab", "list item", "combo box", "slider", "spin button", "menu item", "switch"}
        missing = []
        for node in self.nodes():
            try:
                if node.getRoleName() in interactive and not (node.name or "").strip():
                    missing.append("%s at %s" % (node.getRoleName(), extents(node)))
            except Exception:
                continue
        return missing

    @staticmethod
    def checked(node):
        try:
            return node.getState().contains(pyatspi.STATE_CHECKED)
        except Exception:
            return False

    def sign_in(self, texts, email=DEMO_EMAIL, password=DEMO_PASSWORD):
        """Signs in on the sign-in page as a user would, and waits for the home
        (the panel's notices, which come first, are acknowledged)."""
        self.type_into(self.find("text", texts("xboardEmail"), timeout=60), email)
        self.type_into(self.find("password text", texts("xboardPassword")), password)
        self.press("push button", texts("xboardLogin"))
        self.press("push button", texts("iUnderstand"), timeout=90)
        return self.find("check box", "VPN", timeout=60)

    def set_vpn(self, on, timeout=90):
        switch = self.find("check box", "VPN")
        if self.checked(switch) != on:
            # The switch takes one press in 500 ms and none while a
            # disconnect runs (a double click is one press); it shows its new
            # place at once, so a user's next tap comes later than that.
            time.sleep(1.5)
            self.click(switch)
        wait_until(lambda: self.checked(self.find("check box", "VPN")) == on, timeout,
                   "the VPN switch %s" % ("on" if on else "off"))

    def terminate(self, timeout=60):
        os.kill(self.pid, signal.SIGTERM)
        return self.wait(timeout)

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)
        return self.wait(10)

    def wait(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise StepFailed("the client did not end within %ss" % timeout)

    @staticmethod
    def selected(node):
        try:
            return node.getState().contains(pyatspi.STATE_SELECTED)
        except Exception:
            return False

    def within(self, parent, role, name=None):
        """The showing controls of that role (and name) inside `parent`."""
        found = []
        for node in list(_walk(parent))[1:]:
            try:
                if node.getRoleName() == role and _matches(node.name, name):
                    found.append(node)
            except Exception:
                continue
        return found

    def description(self, role, name, timeout=20):
        """What a control shows besides its name (a row's value), as it tells
        assistive technology."""
        return self.find(role, name, timeout).description or ""

    def wait_description(self, role, name, predicate, timeout=30, what=None):
        """Waits until the description of that control satisfies `predicate`;
        returns it."""
        def seen():
            for node in self.nodes(role, name):
                value = node.description or ""
                if predicate(value):
                    return value or True
            return None

        value = wait_until(seen, timeout, what or "the value of the %s %r" % (role, name))
        return value if isinstance(value, str) else ""

    def sign_in_again(self, texts, email=DEMO_EMAIL, password=DEMO_PASSWORD):
        """Signs in once more in the same run: the panel's notices may have
        been acknowledged already, so the home may come without them."""
        self.type_into(self.find("text", texts("xboardEmail"), timeout=60), email)
        self.type_into(self.find("password text", texts("xboardPassword")), password)
        self.press("push button", texts("xboardLogin"))

        def arrived():
            for notice in self.nodes("push button", texts("iUnderstand")):
                self.click(notice)
                return None
            return self.nodes("check box", "VPN")

        return wait_until(arrived, 90, "the home after signing in again")[0]

    def relogin_after_expiry(self, texts, timeout=30):
        """Waits for the dialog that says the sign-in expired, grabs it and
        presses its sign-in-again button."""
        dialog = self.find("dialog", texts("xboardTokenExpiredTitle"), timeout=timeout)
        self.desktop.screenshot("expiry-dialog")
        again = self.within(dialog, "push button", texts("xboardRelogin"))
        if not again:
            raise StepFailed("the expiry dialog has no %r button" % texts("xboardRelogin"))
        self.click(again[0])

    def acknowledge_notice(self, texts, timeout=15):
        """Acknowledges the panel's notice that a start shows over the home,
        when it comes within `timeout` s; true when there was one."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for notice in self.nodes("push button", texts("iUnderstand")):
                self.click(notice)
                self.absent("push button", texts("iUnderstand"))
                return True
            time.sleep(0.3)
        return False

    def visit_tabs(self, texts):
        """Opens every tab of the bottom bar and waits for its page (the home's
        VPN switch, the other pages' titles); every control on them has a
        name. Ends on the home."""
        pages = (("xboardPlans", "label", texts("xboardPlanInfo")), ("userCenter", "label", texts("userCenter")),
                 ("xboardHome", "check box", "VPN"))
        for tab, role, name in pages:
            self.press("page tab", texts(tab))
            self.find(role, name, timeout=30)
            missing = self.unnamed_controls()
            if missing:
                raise StepFailed("controls without a name on the %s tab: %s" % (texts(tab), missing))


# --- the desktop -----------------------------------------------------------


class Desktop:
    def __init__(self):
        self.token = secrets.token_hex(8)
        self.root = ARTIFACTS
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        self.tmp = os.path.join(self.root, "tmp")
        for path in (self.home, self.runtime, self.tmp):
            os.makedirs(path, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ)
        self.env.update({
            "KESTIVO_E2E_RUN": self.token,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local/state"),
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
            "GSETTINGS_BACKEND": "keyfile",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "LANG": "C.UTF-8",
        })
        self.env.pop("QT_FORCE_STDERR_LOGGING", None)
        self.processes = []
        self.panel_port = None
        self.shots = 0
        self.last_client = None
        # The X server has answered before anything draws on it.
        wait_until(lambda: subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env,
                                          capture_output=True).returncode == 0, 20, "the X server")
        self._start_accessibility_bus()
        self._start_keyring()

    # processes

    def spawn(self, name, argv, env=None, stdin=None):
        out = open(os.path.join(self.root, name + ".log"), "ab")
        process = subprocess.Popen(argv, env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=stdin if stdin is not None else subprocess.DEVNULL,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def ours(self):
        """PIDs of every process of this run: those that carry its token (the
        ones the scenario started and whatever they started in turn) and
        those that name its folder on their command line (the client starts
        its core with an environment of its own, the core's home inside the
        run's folder)."""
        pids = []
        marker = ("KESTIVO_E2E_RUN=" + self.token).encode()
        folder = os.path.realpath(self.root).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as environ:
                    if marker in environ.read().split(b"\0"):
                        pids.append(int(entry))
                        continue
                with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                    if any(part.startswith(folder) for part in cmdline.read().split(b"\0")):
                        pids.append(int(entry))
            except OSError:
                continue
        return pids

    def running_programs(self, program):
        """PIDs of this run's processes whose executable is `program` of the build."""
        path = os.path.realpath(os.path.join(BIN, program))
        found = []
        for pid in self.ours():
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == path:
                    found.append(pid)
            except OSError:
                continue
        return found

    def end_everything(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except OSError:
                    pass
        end = time.monotonic() + 5
        while time.monotonic() < end and any(p.poll() is None for p in self.processes):
            time.sleep(0.1)
        for pid in self.ours():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for process in self.processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                pass

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=20)

    def move_pointer(self, x, y):
        """Moves the pointer there and waits until it is. xdotool's wait for
        a pointer already there lasts 15 s, so a second click on the same
        spot would come that much later than a user's."""
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, check=True, timeout=20,
                               capture_output=True, text=True).stdout
        at = dict(line.split("=", 1) for line in where.split() if "=" in line)
        if at.get("X") == str(x) and at.get("Y") == str(y):
            return
        self.xdotool("mousemove", "--sync", str(x), str(y))

    def _start_accessibility_bus(self):
        self.spawn("at-spi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        time.sleep(0.5)

    def _start_keyring(self):
        # The keyring's files live in the scenario's home; its password is
        # fed on stdin so that it starts unlocked.
        keyring = self.spawn("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                             stdin=subprocess.PIPE)
        keyring.stdin.write(secrets.token_hex(12).encode())
        keyring.stdin.close()
        wait_until(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            env=self.env, capture_output=True, text=True).stdout.find("true") >= 0, 20, "the keyring on the bus")

    # stand-ins

    def start_panel(self, *arguments):
        if self.panel_port:
            return self.panel_port
        out = os.path.join(self.root, "panel.out")
        panel = subprocess.Popen([os.path.join(BIN, "zuvi-sim-panel"), "--port", "0", *arguments], env=self.env,
                                 stdout=open(out, "wb"), stderr=open(os.path.join(self.root, "panel.log"), "wb"),
                                 stdin=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(panel)

        def port():
            with open(out) as text:
                hit = re.search(r"listening on 127\.0\.0\.1:(\d+)", text.read())
            return int(hit.group(1)) if hit else None

        self.panel_port = wait_until(port, 20, "the stand-in panel")
        values = os.path.join(self.root, "build-values.json")
        subprocess.run([os.path.join(SOURCE, "scripts/demo-build-values"),
                        os.path.join(SOURCE, "config/build-values.example.json"), values, str(self.panel_port)],
                       check=True, env=self.env, timeout=60)
        self.env["KESTIVO_BUILD_VALUES"] = values
        return self.panel_port

    def panel(self, path, body=None, token=None):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.panel_port, path),
                                         data=json.dumps(body).encode() if body is not None else None,
                                         headers={"Content-Type": "application/json"})
        if token:
            request.add_header("Authorization", token)
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=10) as answer:
            return json.loads(answer.read() or b"{}")

    def subscription_token(self):
        """The demo account's subscription token, as the panel hands it out."""
        login = self.panel("/api/v1/passport/auth/login", {"email": DEMO_EMAIL, "password": DEMO_PASSWORD})
        address = self.panel("/api/v1/user/getSubscribe", token=login["data"]["auth_data"])["data"]["subscribe_url"]
        return urllib.parse.parse_qs(urllib.parse.urlsplit(address).query)["token"][0]

    def subscription_downloads(self, token):
        """How often the stand-in panel served the subscription of `token`."""
        return self.panel("/_sim/subscription?token=" + urllib.parse.quote(token))["downloads"]

    # the client

    def start_client(self, *arguments):
        self.start_panel()
        process = self.spawn("zuvi", [os.path.join(BIN, "zuvi"), *arguments])
        log("started zuvi", process.pid)
        self.last_client = Client(self, process)
        return self.last_client

    def gsetting(self, schema, key):
        """A desktop setting as the keyfile backend holds it (GVariant text)."""
        return subprocess.run(["gsettings", "get", schema, key], env=self.env, capture_output=True,
                              text=True, timeout=20).stdout.strip()

    def stop_panel(self):
        """Ends the stand-in panel: the next start finds no panel to reach."""
        for process in self.processes:
            if process.args and str(process.args[0]).endswith("zuvi-sim-panel") and process.poll() is None:
                process.terminate()
                process.wait(10)

    def data_path(self, *parts):
        """A path in the client's data folder."""
        return os.path.join(self.home, ".local/share/Kestivo/Kestivo", *parts)

    def preferences(self):
        path = self.data_path("shared_preferences.json")
        try:
            with open(path) as text:
                return json.load(text)
        except (OSError, ValueError):
            return {}

    # what a failing step leaves

    def save_stacks(self):
        """Every thread's stack of each running client, for a step that timed
        out on a client that never answered."""
        if shutil.which("gdb") is None:
            return
        for pid in self.running_programs("zuvi"):
            with open(os.path.join(self.root, "stacks-%d.txt" % pid), "w") as out:
                subprocess.run(["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt"],
                               stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=120)

    def screenshot(self, name):
        self.shots += 1
        path = os.path.join(self.root, "%02d-%s.png" % (self.shots, name))
        subprocess.run([os.path.join(BIN, "zuvi-e2e-screenshot"), path], env=self.env, timeout=30)
        return path

    # more of the client and what it keeps

    def start_clients_together(self, count, *arguments):
        """Starts `count` copies of the built `zuvi` back to back, as a desktop
        does on a double click; the copies that find another running end
        themselves."""
        self.start_panel()
        argv = [os.path.join(BIN, "zuvi"), *arguments]
        processes = [self.spawn("zuvi-%d" % i, argv) for i in range(count)]
        log("started zuvi together", *[p.pid for p in processes])
        clients = [Client(self, process) for process in processes]
        self.last_client = clients[0]
        return clients

    def windows(self):
        """The frames on the accessibility bus that belong to this run's
        processes, as (pid, frame)."""
        ours = set(self.ours())
        found = []
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.get_process_id() not in ours:
                    continue
                app.clearCache()
                for child in app:
                    if child is not None and child.getRoleName() == "frame":
                        found.append((app.get_process_id(), child))
            except Exception:
                continue
        return found

    def config(self):
        """The client's kept configuration document (from the preferences)."""
        text = self.preferences().get("config")
        try:
            return json.loads(text) if isinstance(text, str) else {}
        except ValueError:
            return {}

    def app_log(self):
        """The client's application log as far as it is written."""
        path = self.data_path("zuvi-logs", "zuvi.log")
        try:
            with open(path, encoding="utf-8", errors="replace") as text:
                return text.read()
        except OSError:
            return ""


def recording_browser(desktop):
    """An xdg-open that only writes down the addresses it is given; returns
    the file it writes them to."""
    folder = os.path.join(desktop.root, "opener")
    os.makedirs(folder, exist_ok=True)
    record = os.path.join(desktop.root, "opened.txt")
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as out:
        out.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % record)
    os.chmod(script, 0o700)
    desktop.env["PATH"] = folder + os.pathsep + desktop.env.get("PATH", "")
    return record


def opened(record):
    """The addresses the recording browser was given, in order."""
    try:
        with open(record) as text:
            return [line.strip() for line in text if line.strip()]
    except OSError:
        return []


def run(scenario, expected_to_fail=None):
    """Runs `scenario(desktop)`; exits 0 when it passes. A scenario marked
    expected-to-fail (naming the issue that mends it) passes by failing and
    fails once it passes, so that the mark is taken off."""
    desktop = None
    failure = None
    try:
        desktop = Desktop()
        scenario(desktop)
    except Exception:
        failure = traceback.format_exc()
        if desktop is not None:
            try:
                desktop.screenshot("failed")
                client = desktop.last_client
                if client is not None and client.running():
                    with open(os.path.join(desktop.root, "failed-tree.txt"), "w") as tree:
                        tree.write(client.tree())
            except Exception:
                pass
            try:
                desktop.save_stacks()
            except Exception:
                pass
    finally:
        if desktop is not None:
            desktop.end_everything()
    if failure:
        print(failure, file=sys.stderr)
        print("screenshots, tree and logs: %s" % ARTIFACTS, file=sys.stderr)
    if expected_to_fail:
        if failure:
            print("expected to fail until %s is mended" % expected_to_fail)
            sys.exit(0)
        print("passes now: take off the expected-to-fail mark (%s)" % expected_to_fail, file=sys.stderr)
        sys.exit(1)
    sys.exit(1 if failure else 0)
