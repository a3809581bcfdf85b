// The model settings dialog as a reader uses it in the real window: found by
// its labels, filled as typing fills it, opened from the assistant's badge.
import assert from "node:assert/strict";
import { waitFor } from "./webdriver.mjs";

/** Clicks the first element matching a selector whose text or label is the given one. */
export async function click(driver, selector, text) {
  const done = await driver.run(
    `const found = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent === arguments[1] || e.getAttribute("aria-label")?.startsWith(arguments[1]));
     if (!found) return false;
     found.click();
     return true;`,
    selector,
    text ?? null,
  );
  assert.ok(done, `nothing to click: ${selector} ${text ?? ""}`);
}

/** Sets a field of the dialog (found by its label) as typing would. */
export async function fill(driver, label, value) {
  const done = await driver.run(
    `const wrapper = [...document.querySelectorAll("[data-dialog=model-settings] label.model-field")].find((l) => l.querySelector("span")?.textContent === arguments[0]);
     const field = wrapper?.querySelector("input, select");
     if (!field) return false;
     const prototype = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(prototype, "value").set.call(field, arguments[1]);
     field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
     return true;`,
    label,
    value,
  );
  assert.ok(done, `no field ${label}`);
}

/** The dialog's text, or null when it is closed. */
export const dialogText = (driver) => driver.run(`return document.querySelector("[data-dialog=model-settings]")?.textContent ?? null`);

/** Waits until the dialog's text holds `words`; a timeout says what the dialog read last. */
export async function waitForDialogText(driver, what, words) {
  let text = null;
  try {
    await waitFor(what, async () => (text = await dialogText(driver))?.includes(words));
  } catch (error) {
    throw new Error(`${error.message}; the dialog read: ${JSON.stringify(text)}`);
  }
}

/** Opens the dialog from the assistant's model badge on a fresh page and sets a custom model address. */
export async function openModelSettings(driver, address) {
  await waitFor("the first render", () => driver.run(`return document.documentElement.dataset.rendered === "true"`));
  await click(driver, "button", "Show the assistant");
  await waitFor("the model badge", () => driver.run(`return document.querySelector(".model-badge") !== null`));
  await click(driver, ".model-badge");
  await waitFor("the settled dialog", () => driver.run(`return document.querySelector("[data-dialog=model-settings][data-settled=true]") !== null`));
  await fill(driver, "Where it runs", "custom");
  await fill(driver, "Address", address);
}
