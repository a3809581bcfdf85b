// API keys and the page's AI commands in the real program, called from its
// page: a private desktop keyring (gnome-keyring in a D-Bus session of this
// file's own, read and planted with secret-tool), the provider double as a
// program on 127.0.0.2, and curl as the browser coming back from a sign-in
// over IPv4 and IPv6.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { startKeyring } from "./keyring.mjs";
import { startProviderDouble } from "./provider-double.mjs";
import { Driver, ended, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const SERVICE = "org.quorvane.desktop.ai-key";
const FORMER = "org.telbrisk.desktop.ai-key";
const CALLBACK = "signin_e2e_0123456789";

const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-keys-"));
let keyring;
let provider;
let base;
let driver;

const secretTool = (args, input) => keyring.secretTool(args, input);
const lookup = (service, account) => {
  const found = secretTool(["lookup", "service", service, "account", account]);
  return found.status === 0 ? found.stdout : null;
};

/** Calls a command from the page: {value} or {error}. */
function call(command, args = {}) {
  return driver.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__QUORVANE_IPC__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    command,
    args,
  );
}

before(async () => {
  keyring = await startKeyring(scratch);
  // The double is built beside the program; its base here is the server's
  // root, not its OpenAI-style /v1.
  let url;
  ({ provider, url } = await startProviderDouble(dirname(dirname(binary ?? ".")), { address: "127.0.0.2" }));
  base = url.replace(/\/v1$/, "");
  driver = await Driver.start({ binary, env: { DBUS_SESSION_BUS_ADDRESS: keyring.bus } });
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 60000 });
});

after(async () => {
  await driver?.stop();
  provider?.stdin.end();
  await Promise.all([ended(provider, 5000), keyring?.stop()]);
  rmSync(scratch, { recursive: true, force: true });
});

test("a key set from the page is what the keyring holds, and an empty value deletes it", async () => {
  assert.deepEqual(await call("secret_known", { account: "openai" }), { value: false });
  assert.deepEqual(await call("secret_set", { account: "openai", value: "sk-e2e-openai" }), { value: null });
  assert.deepEqual(await call("secret_known", { account: "openai" }), { value: true });
  assert.equal(lookup(SERVICE, "openai"), "sk-e2e-openai");
  assert.deepEqual(await call("secret_set", { account: "openai", value: "" }), { value: null });
  assert.deepEqual(await call("secret_known", { account: "openai" }), { value: false });
  assert.equal(lookup(SERVICE, "openai"), null);
  assert.deepEqual(await call("secret_set", { account: "Openai", value: "x" }), { error: "No such key: Openai" });
});

test("a key left under the former service moves on its first read", async () => {
  assert.equal(secretTool(["store", "--label=former", "service", FORMER, "account", "anthropic"], "sk-former").status, 0);
  assert.deepEqual(await call("secret_known", { account: "anthropic" }), { value: true });
  assert.equal(lookup(SERVICE, "anthropic"), "sk-former");
  assert.equal(lookup(FORMER, "anthropic"), null);
});

test("model lists and completions answer from the provider, the stored key going only where it may", async () => {
  assert.deepEqual(await call("secret_set", { account: "host:127.0.0.2", value: "sk-lan" }), { value: null });
  await provider.ask({ act: { status: 200, body: JSON.stringify({ data: [{ id: "m1" }] }) } });
  assert.deepEqual(await call("ai_list_models", { provider: "openai", endpoint: `${base}/v1/` }), {
    value: { body: { data: [{ id: "m1" }] }, keyed: true, status: 200 },
  });
  // The moved anthropic key is not sent to a host typed in the settings.
  await provider.ask({ act: { status: 401, body: JSON.stringify({ error: { message: "no key" } }) } });
  assert.deepEqual(await call("ai_list_models", { provider: "anthropic", endpoint: base }), {
    value: { body: { error: { message: "no key" } }, keyed: true, status: 401 },
  });
  await provider.ask({ act: { status: 200, body: JSON.stringify({ choices: [{ message: { content: "four" } }] }) } });
  const upstream = { provider: "openai", endpoint: `${base}/v1`, model: "m1" };
  assert.deepEqual(await call("ai_complete", { upstream, system: "terse", messages: [{ role: "user", content: "2+2" }] }), {
    value: "four",
  });
  const { requests } = await provider.ask({ requests: true });
  const header = (request, name) => request.headers.find(([key]) => key.toLowerCase() === name)?.[1] ?? null;
  assert.deepEqual(
    requests.map((r) => [r.method, r.target, header(r, "authorization"), header(r, "x-api-key")]),
    [
      ["GET", "/v1/models", "Bearer sk-lan", null],
      ["GET", "/v1/models", null, null],
      ["POST", "/v1/chat/completions", null, null],
    ],
  );
  assert.deepEqual(await call("ai_key_needed", { upstream: { provider: "anthropic", endpoint: "https://api.anthropic.com", model: "m" } }), {
    value: false,
  });
});

for (const family of ["4", "6"]) {
  test(`the browser's return over IPv${family} hands the code to the page`, async () => {
    const { value: port } = await call("oauth_listen", { path: CALLBACK });
    assert.equal(typeof port, "number");
    await driver.run(
      `window.__signIn = window.__QUORVANE_IPC__.invoke("oauth_wait", { port: arguments[0], timeoutSecs: 60,
         okTitle: "Signed in", okMessage: "Return to <Quorvane>.", failTitle: "Not signed in", failMessage: "Try again." })
         .then((value) => ({ value }), (error) => ({ error: String(error) }));`,
      port,
    );
    const host = family === "4" ? "127.0.0.1" : "[::1]";
    const browser = spawnSync("curl", [`-${family}`, "-s", "-i", `http://${host}:${port}/${CALLBACK}?code=c${family}&state=s`], {
      encoding: "utf8",
      timeout: 20_000,
    });
    assert.equal(browser.status, 0, browser.stderr);
    assert.match(browser.stdout, /^HTTP\/1\.1 200 OK\r\n/);
    assert.match(browser.stdout, /<h1>Signed in<\/h1><p>Return to &lt;Quorvane&gt;\.<\/p>/);
    const answered = await driver.runAsync(`const done = arguments[arguments.length - 1]; window.__signIn.then(done);`);
    assert.deepEqual(answered, { value: `c${family}` });
  });
}

test("only https pages are opened", async () => {
  assert.deepEqual(await call("ai_open_url", { url: "http://example.com/" }), { error: "Only https pages are opened." });
  assert.deepEqual(await call("ai_open_url", { url: "keys" }), { error: "Not an address: relative URL without a base" });
});
