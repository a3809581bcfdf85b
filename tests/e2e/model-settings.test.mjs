// The model settings in the real program's window, with a private desktop
// keyring (gnome-keyring in a D-Bus session of the test's own) and the model
// provider double on 127.0.0.2: a key typed for the double's address is kept
// in the keyring under its account and nowhere in the page's storage; the
// connection test lists the double's models; a key the service refuses is
// named as such; forgetting the key removes the keyring's item. Signing in to
// OpenRouter goes through the core's loopback listener with a stand-in
// browser (the system's handler of https pages in the test's own desktop
// folders) that only calls the callback with curl; OpenRouter's key exchange
// is the double's, and every other https request meets a closed proxy port,
// so nothing leaves the machine.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { startKeyring } from "./keyring.mjs";
import { click as clickIn, dialogText as dialogTextOf, fill as fillIn, openModelSettings, waitForDialogText } from "./model-settings-fixture.mjs";
import { startProviderDouble } from "./provider-double.mjs";
import { Driver, ended, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const KEY = "sk-e2e-typed-key";
const SERVICE = "org.quorvane.desktop.ai-key";

const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-models-"));
let keyring;
let provider;
let address;
let driver;

function secretLookup(account) {
  const found = keyring.secretTool(["lookup", "service", SERVICE, "account", account]);
  return found.status === 0 ? found.stdout : null;
}

/** A stand-in browser as the desktop's handler of https pages: it notes the page and calls its callback with curl. */
function standInBrowser() {
  const config = join(scratch, "config");
  const data = join(scratch, "desktop-data");
  mkdirSync(config, { recursive: true });
  mkdirSync(join(data, "applications"), { recursive: true });
  const script = join(scratch, "browser.sh");
  writeFileSync(
    script,
    `#!/bin/sh
printf '%s\n' "$1" >> ${join(scratch, "opened.txt")}
callback=$(${process.execPath} -e 'process.stdout.write(new URL(process.argv[1]).searchParams.get("callback_url") ?? "")' "$1")
[ -n "$callback" ] && curl -s --noproxy '*' "$callback?code=e2e-code" > ${join(scratch, "browser-page.html")}
exit 0
`,
  );
  chmodSync(script, 0o755);
  writeFileSync(
    join(data, "applications", "quorvane-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  writeFileSync(join(config, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=quorvane-test-browser.desktop\n");
  return { XDG_CONFIG_HOME: config, XDG_DATA_DIRS: `${data}:/usr/local/share:/usr/share` };
}

const click = (selector, text) => clickIn(driver, selector, text);
const fill = (label, value) => fillIn(driver, label, value);
const dialogText = () => dialogTextOf(driver);

before(async () => {
  keyring = await startKeyring(scratch);
  // The double is built beside the program.
  ({ provider, url: address } = await startProviderDouble(dirname(dirname(binary ?? ".")), { address: "127.0.0.2" }));
  driver = await Driver.start({
    binary,
    env: {
      DBUS_SESSION_BUS_ADDRESS: keyring.bus,
      QUORVANE_TEST_OPENROUTER_BASE: `${address.replace(/\/v1$/, "")}/api/v1`,
      // Any https request but the double's meets a closed port.
      https_proxy: "http://127.0.0.1:9",
      HTTPS_PROXY: "http://127.0.0.1:9",
      no_proxy: "127.0.0.2",
      NO_PROXY: "127.0.0.2",
      ...standInBrowser(),
    },
  });
  await openModelSettings(driver, address);
});

after(async () => {
  await driver?.stop();
  provider?.stdin.end();
  await Promise.all([ended(provider, 5000), keyring?.stop()]);
  rmSync(scratch, { recursive: true, force: true });
});

// The dialog lists the models by itself once a key is stored, beside the
// connection test's own request, so the list is answered the same each time.
const listAnswer = (act) => provider.ask({ answer: { target: "/v1/models", act } });

test("a typed key is kept in the keyring under its account, and the connection test lists the models", async () => {
  await listAnswer({ status: 200, content_type: "application/json", body: JSON.stringify({ data: [{ id: "m1" }, { id: "m2" }] }) });
  await fill("Key", KEY);
  await click("[data-dialog=model-settings] button", "Test connection");
  await waitForDialogText(driver, "the test's answer", "Connected: 2 models");
  assert.equal(secretLookup("host:127.0.0.2"), KEY);
  const stored = await driver.run(`return Object.keys(localStorage).map((k) => k + "=" + localStorage.getItem(k)).join("\\n")`);
  assert.ok(!stored.includes(KEY), "the page's storage holds the key");
  const { requests } = await provider.ask({ requests: true });
  const listed = requests.filter((request) => request.target === "/v1/models").at(-1);
  const authorization = listed.headers.find(([name]) => name.toLowerCase() === "authorization")?.[1];
  assert.equal(authorization, `Bearer ${KEY}`);
});

test("a key the service refuses is named as refused", async () => {
  await listAnswer({ status: 401, content_type: "application/json", body: JSON.stringify({ error: { message: "bad key" } }) });
  await click("[data-dialog=model-settings] button", "Test connection");
  await waitForDialogText(driver, "the test's answer", "The service refused the saved key.");
});

test("Save keeps the settings; an empty key forgets the keyring's item", async () => {
  await click("[data-dialog=model-settings] button", "Save");
  await waitFor("the dialog to close", async () => (await dialogText()) === null);
  const settings = await driver.run(`return JSON.parse(localStorage.getItem("quorvane.llm"))`);
  assert.equal(settings.endpoint, address);
  const forgotten = await driver.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__QUORVANE_IPC__.invoke("secret_set", { account: "host:127.0.0.2", value: "" }).then(() => done(true), (e) => done(String(e)));`,
  );
  assert.equal(forgotten, true);
  assert.equal(secretLookup("host:127.0.0.2"), null);
});

test("signing in to OpenRouter through the browser ends signed in; Sign out forgets the key", async () => {
  const info = { data: { label: "Quorvane", usage: 0.25, limit: null, is_free_tier: true } };
  await provider.ask({ act: { status: 200, content_type: "application/json", body: JSON.stringify({ key: "sk-or-e2e" }) } });
  for (let i = 0; i < 3; i++) await provider.ask({ act: { status: 200, content_type: "application/json", body: JSON.stringify(info) } });
  await click(".model-badge");
  await waitFor("the settled dialog", () => driver.run(`return document.querySelector("[data-dialog=model-settings][data-settled=true]") !== null`));
  await fill("Where it runs", "cloud:openrouter");
  await click("[data-dialog=model-settings] button", "Sign in with OpenRouter");
  await waitForDialogText(driver, "the account", "Signed in to OpenRouter (key “Quorvane”): $0.25 used, free models only until credits are added.");
  assert.equal(secretLookup("openrouter"), "sk-or-e2e");
  const opened = new URL(readFileSync(join(scratch, "opened.txt"), "utf8").trim());
  assert.deepEqual([...opened.searchParams.keys()], ["callback_url", "code_challenge", "code_challenge_method", "key_label"]);
  // The stand-in browser writes the page it was answered as curl reads it, which may end after the dialog has moved on.
  const page = join(scratch, "browser-page.html");
  await waitFor("the stand-in browser's page", () => existsSync(page) && readFileSync(page, "utf8").includes("</html>"));
  assert.match(readFileSync(page, "utf8"), /<title>Signed in to OpenRouter<\/title>/);
  const { requests } = await provider.ask({ requests: true });
  const exchange = requests.find((request) => request.target === "/api/v1/auth/keys");
  assert.equal(JSON.parse(exchange.body).code, "e2e-code");
  await click("[data-dialog=model-settings] button", "Sign out");
  await waitForDialogText(driver, "signed out", "Sign in with OpenRouter");
  assert.equal(secretLookup("openrouter"), null);
});
