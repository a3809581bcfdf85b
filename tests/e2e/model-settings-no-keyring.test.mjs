// The model settings in the real program's window on a desktop where no
// keyring answers (the session bus's address leads nowhere): a typed key is
// still kept by the program for the session, the dialog says so in those
// words, and the key reaches the provider double on 127.0.0.2 both from the
// connection test and from the page's own calls after the dialog is closed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { click, dialogText, fill, openModelSettings, waitForDialogText } from "./model-settings-fixture.mjs";
import { startProviderDouble } from "./provider-double.mjs";
import { Driver, waitFor } from "./webdriver.mjs";

const binary = process.env.QUORVANE_BIN;
const KEY = "sk-e2e-session-key";

const scratch = mkdtempSync(join(tmpdir(), "quorvane-e2e-no-keyring-"));
let provider;
let address;
let driver;

before(async () => {
  ({ provider, url: address } = await startProviderDouble(dirname(dirname(binary ?? ".")), { address: "127.0.0.2" }));
  driver = await Driver.start({ binary, env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(scratch, "no-bus")}` } });
  await openModelSettings(driver, address);
});

after(async () => {
  await driver?.stop();
  provider?.stdin.end();
  rmSync(scratch, { recursive: true, force: true });
});

const authorizations = async (target) => {
  const { requests } = await provider.ask({ requests: true });
  return requests.filter((request) => request.target === target).map((request) => request.headers.find(([name]) => name.toLowerCase() === "authorization")?.[1] ?? null);
};

test("a typed key the keyring cannot take is used for the session, and the dialog says it lasts until the program quits", async () => {
  await provider.ask({ answer: { target: "/v1/models", act: { status: 200, content_type: "application/json", body: JSON.stringify({ data: [{ id: "m1" }] }) } } });
  await fill(driver, "Key", KEY);
  await click(driver, "[data-dialog=model-settings] button", "Test connection");
  await waitForDialogText(driver, "the test's answer", "Connected: 1 models");
  assert.match(await dialogText(driver), /The system would not keep the key \(Couldn't access platform secure storage: [^)]+\); it works until Quorvane quits\./);
  const listed = await authorizations("/v1/models");
  assert.ok(listed.includes(`Bearer ${KEY}`), JSON.stringify(listed));

  await click(driver, "[data-dialog=model-settings] button", "Save");
  await waitFor("the dialog to close", async () => (await dialogText(driver)) === null);

  // After the dialog, the assistant finds the key too: it asks for none, and
  // the model list the settings ask for goes with it.
  const upstream = { provider: "openai", endpoint: address, model: "m1" };
  const call = (command, args) =>
    driver.runAsync(
      `const done = arguments[arguments.length - 1];
       window.__QUORVANE_IPC__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));`,
      command,
      args,
    );
  assert.deepEqual(await call("ai_key_needed", { upstream }), { value: false });
  await provider.ask({ answer: { target: "/v1/models", act: { status: 200, content_type: "application/json", body: JSON.stringify({ data: [{ id: "m2" }] }) } } });
  assert.deepEqual(await call("ai_list_models", { provider: "openai", endpoint: address }), {
    value: { body: { data: [{ id: "m2" }] }, keyed: true, status: 200 },
  });
  assert.equal((await authorizations("/v1/models")).at(-1), `Bearer ${KEY}`);
});
