// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { ModelBadge } from "./ModelBadge";
import { forgetKeyAnswers } from "./keys";
import { forgetModelLists, type ModelEntry } from "./models";
import { ModelPicker } from "./ModelPicker";
import { LIST_DELAY_MS, ModelSettingsDialog } from "./ModelSettingsDialog";
import { chosenUpstream, saveModelSettings } from "./settings";
import { forgetAccountInfo } from "./signin";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let core: FakeCore;
let root: Root | null = null;
let host: HTMLElement;

beforeEach(() => {
  localStorage.clear();
  forgetModelLists();
  forgetKeyAnswers();
  forgetAccountInfo();
  core = installFakeCore();
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
  core.uninstall();
  vi.useRealTimers();
});

/** Lets the fake core's answers and React's updates through. */
async function settle(rounds = 8) {
  for (let i = 0; i < rounds; i++) await act(() => new Promise<void>((done) => setImmediate(done)));
}

/**
 * Settles until a check passes, for up to ten seconds by the clock. Digests are computed on the runtime's worker
 * threads, so a sign-in takes however long those take on a busy machine, not a set number of turns.
 */
async function eventually(check: () => void) {
  const deadline = performance.now() + 10_000;
  while (performance.now() < deadline) {
    try {
      check();
      return;
    } catch {
      await settle(1);
    }
  }
  check();
}

function mount(element: React.ReactElement) {
  root = createRoot(host);
  act(() => root!.render(element));
}

const $ = <T extends Element = HTMLElement>(selector: string) => host.querySelector<T>(selector);
const dialog = () => $("[data-dialog=model-settings]");
const text = () => dialog()?.textContent ?? "";

function field(label: string): HTMLInputElement | HTMLSelectElement {
  for (const wrapper of host.querySelectorAll("label.model-field")) {
    if (wrapper.querySelector("span")?.textContent === label) return wrapper.querySelector("input, select")!;
  }
  throw new Error(`no field ${label}`);
}

function button(name: string): HTMLButtonElement {
  const found = [...host.querySelectorAll("button")].find((b) => b.textContent === name);
  if (!found) throw new Error(`no button ${name}`);
  return found;
}

function change(element: HTMLInputElement | HTMLSelectElement, value: string) {
  const prototype = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

const click = (element: Element) => act(() => void element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
const press = (element: Element, key: string) => act(() => void element.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));
const stored = () => JSON.parse(localStorage.getItem("quorvane.llm") ?? "null");

function openDialog(onClose = vi.fn()) {
  mount(<ModelSettingsDialog onClose={onClose} />);
  return onClose;
}

describe("the dialog", () => {
  test("a preset switch keeps only the rounds, and Save stores it and closes", async () => {
    saveModelSettings({ provider: "openai", endpoint: "https://models.example.org/v1", model: "mine", effort: "high", maxOutput: 8192, maxRounds: 24 });
    const onClose = openDialog();
    await settle();
    expect((field("Where it runs") as HTMLSelectElement).value).toBe("custom");
    change(field("Where it runs"), "cloud:anthropic-cloud");
    expect((field("Address") as HTMLInputElement).value).toBe("https://api.anthropic.com");
    click(button("Save"));
    await settle();
    expect(stored()).toEqual({ provider: "anthropic", endpoint: "https://api.anthropic.com", model: "claude-haiku-5-5", maxRounds: 24 });
    expect(onClose).toHaveBeenCalledOnce();
  });

  test("Save waits for a model and an address; the address is trimmed as it is typed", async () => {
    openDialog();
    change(field("Where it runs"), "local:jan");
    expect(button("Save").disabled).toBe(true);
    change($<HTMLInputElement>("[role=combobox]")!, "my-model");
    expect(button("Save").disabled).toBe(false);
    change(field("Address"), "   ");
    expect((field("Address") as HTMLInputElement).value).toBe("");
    expect(button("Save").disabled).toBe(true);
    change(field("Address"), "  http://127.0.0.1:1337/v1 ");
    expect((field("Address") as HTMLInputElement).value).toBe("http://127.0.0.1:1337/v1");
    expect((field("Where it runs") as HTMLSelectElement).value).toBe("local:jan");
  });

  test("a key the keychain refuses keeps the dialog open with the reason; the typed key is never stored by the page", async () => {
    const onClose = openDialog();
    await settle();
    core.fail("secret_set", "The keyring is locked.");
    change(field("Key"), "sk-typed-secret");
    click(button("Save"));
    await settle();
    expect(onClose).not.toHaveBeenCalled();
    expect(text()).toContain("The system would not keep the key (The keyring is locked.); it works until Quorvane quits.");
    expect(core.callsOf("secret_set")).toEqual([{ account: "host:api.deepseek.com", value: "sk-typed-secret" }]);
    for (let i = 0; i < localStorage.length; i++) expect(localStorage.getItem(localStorage.key(i)!)).not.toContain("sk-typed-secret");
    // The core keeps the refused key for the session: Save again closes without asking the keyring twice.
    expect((field("Key") as HTMLInputElement).value).toBe("");
    click(button("Save"));
    await settle();
    expect(onClose).toHaveBeenCalled();
    expect(core.callsOf("secret_set")).toHaveLength(1);
  });

  test("Test connection saves the typed key first, says so, and Cancel leaves it kept", async () => {
    const onClose = openDialog();
    await settle();
    expect(field("Key").getAttribute("placeholder")).toBe("Paste your key");
    change(field("Key"), "sk-typed");
    click(button("Test connection"));
    await settle();
    expect(core.calls.map((call) => call.command).filter((name) => name === "secret_set" || name === "ai_list_models")[0]).toBe("secret_set");
    expect(text()).toContain("Connected: 3 models");
    expect(text()).toContain("The test saved this key: it stays kept even if you close without saving.");
    expect(field("Key").getAttribute("placeholder")).toBe("A key is saved: type to replace it");
    click(button("Cancel"));
    expect(onClose).toHaveBeenCalledOnce();
    expect(stored()).toBeNull();
  });

  test("opened again, it shows the key state last read at once and asks again behind", async () => {
    openDialog();
    await settle();
    change(field("Key"), "sk-typed");
    click(button("Test connection"));
    await settle();
    act(() => root!.unmount());
    const asked = core.callsOf("secret_known").length;
    openDialog();
    expect(dialog()!.getAttribute("data-settled")).toBe("true");
    expect(field("Key").getAttribute("placeholder")).toBe("A key is saved: type to replace it");
    await settle();
    expect(core.callsOf("secret_known")).toHaveLength(asked + 1);
  });

  test.each([
    ["a host with an underscore", "http://x_y/v1", "none"],
    ["an IPv6 address of another computer", "https://[2001:db8::1]/v1", "none"],
    ["a host over 253 characters", `https://${"a".repeat(300)}.com/v1`, "none"],
    ["a named host", "https://models.example.org/v1", "key"],
    ["this computer", "http://[::1]:8080/v1", "local"],
  ])("%s: the key area is %s", async (_, address, area) => {
    openDialog();
    await settle();
    change(field("Where it runs"), "custom");
    change(field("Address"), address);
    await settle();
    expect($("[data-key-area]")!.getAttribute("data-key-area")).toBe(area);
    if (area === "none") expect(text()).toContain("No key can be kept for this address");
    if (area === "local") expect(text()).toContain("No key: the model runs on this computer, and nothing you ask leaves it.");
    const asked = core.callsOf("secret_known").map((args) => args.account);
    expect(asked.every((account) => account === "host:api.deepseek.com" || account === "host:models.example.org")).toBe(true);
  });

  test("a key for plain http to another computer is said to travel unencrypted", async () => {
    openDialog();
    await settle();
    change(field("Where it runs"), "custom");
    change(field("Address"), "http://gpu-box.example.org:8000/v1");
    expect(text()).toContain("This address is plain http: a key sent to it crosses the network unencrypted.");
    change(field("Address"), "https://gpu-box.example.org:8000/v1");
    expect(text()).not.toContain("plain http");
    await settle();
  });

  test("Ollama asks no key at all", async () => {
    openDialog();
    change(field("Where it runs"), "local:ollama");
    await settle();
    change(field("Address"), "http://gpu-box:11434");
    await settle();
    expect($("[data-key-area]")!.getAttribute("data-key-area")).toBe("local");
    expect(core.callsOf("secret_known").map((args) => args.account)).toEqual(["host:api.deepseek.com"]);
  });

  test("Thinking is offered only where the service can be asked; DeepSeek's High is sent as max", async () => {
    openDialog();
    change(field("Thinking"), "high");
    click(button("Save"));
    await settle();
    expect(stored()).toMatchObject({ effort: "high" });
    expect(chosenUpstream()?.effort).toBe("max");
    act(() => root!.unmount());
    openDialog();
    await settle();
    change(field("Where it runs"), "cloud:openai-cloud");
    change($<HTMLInputElement>("[role=combobox]")!, "gpt-4.1");
    expect(() => field("Thinking")).toThrow();
    change($<HTMLInputElement>("[role=combobox]")!, "gpt-5.2");
    expect(field("Thinking")).toBeTruthy();
    await settle();
  });

  test.each(["", "[::1]:8080/v1", "HTTP://EXAMPLE.COM", "http://x_y", `http://${"h".repeat(300)}/v1`, "javascript:alert(1)", "http://[::1"])(
    "the address %j never breaks the dialog",
    async (address) => {
      openDialog();
      change(field("Where it runs"), "custom");
      change(field("Address"), address);
      await settle();
      click(button("Test connection"));
      await settle();
      expect(text()).toContain("Model settings");
    },
  );

  test("a backdrop press closes without saving; Escape in the model field only closes its list", async () => {
    const onClose = openDialog();
    await settle();
    const combobox = $<HTMLInputElement>("[role=combobox]")!;
    act(() => combobox.focus());
    press(combobox, "Escape");
    expect(onClose).not.toHaveBeenCalled();
    press(field("Address"), "Escape");
    expect(onClose).toHaveBeenCalledOnce();
    act(() => void dialog()!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(onClose).toHaveBeenCalledOnce();
    act(() => void $(".model-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(stored()).toBeNull();
  });

  test("every command failing or answering nothing leaves a working dialog", async () => {
    for (const name of ["secret_known", "secret_set", "ai_list_models", "openrouter_key_info", "oauth_listen", "ai_open_url"]) core.fail(name, `${name} failed`);
    openDialog();
    await settle();
    change(field("Key"), "k");
    click(button("Test connection"));
    await settle();
    expect(text()).toContain("DeepSeek could not be reached (ai_list_models failed).");
    change(field("Where it runs"), "cloud:openrouter");
    await settle();
    click(button("Sign in with OpenRouter"));
    await eventually(() => expect(text()).toContain("ai_open_url failed"));
    for (const name of ["secret_known", "ai_list_models", "openrouter_key_info", "openrouter_finish"]) core.answer(name, null);
    change(field("Where it runs"), "cloud:deepseek");
    click(button("Test connection"));
    await settle();
    expect(text()).toContain("Model settings");
  });
});

describe("the list while the dialog is open", () => {
  test("asked 300 ms after the last change, and reused for ten minutes across openings", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    saveModelSettings({ provider: "openai", endpoint: "http://127.0.0.1:1234/v1", model: "" });
    let onClose = openDialog();
    await settle();
    await act(async () => void vi.advanceTimersByTime(LIST_DELAY_MS - 1));
    expect(core.callsOf("ai_list_models")).toHaveLength(0);
    change(field("Address"), "http://127.0.0.1:1234/v");
    change(field("Address"), "http://127.0.0.1:1234/v1");
    await act(async () => void vi.advanceTimersByTime(LIST_DELAY_MS - 1));
    expect(core.callsOf("ai_list_models")).toHaveLength(0);
    await act(async () => void vi.advanceTimersByTime(1));
    await settle();
    expect(core.callsOf("ai_list_models")).toEqual([{ provider: "openai", endpoint: "http://127.0.0.1:1234/v1" }]);
    expect($<HTMLInputElement>("[role=combobox]")!.placeholder).toBe("Search 3 models, or type any name");
    expect(onClose).not.toHaveBeenCalled();

    act(() => root!.unmount());
    onClose = openDialog();
    await act(async () => void vi.advanceTimersByTime(LIST_DELAY_MS));
    await settle();
    expect(core.callsOf("ai_list_models")).toHaveLength(1);
    expect($<HTMLInputElement>("[role=combobox]")!.placeholder).toBe("Search 3 models, or type any name");

    act(() => root!.unmount());
    vi.setSystemTime(Date.now() + 600_000);
    openDialog();
    await act(async () => void vi.advanceTimersByTime(LIST_DELAY_MS));
    await settle();
    expect(core.callsOf("ai_list_models")).toHaveLength(2);
  });

  test("a hosted service without a key asks for no list", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    openDialog();
    await settle();
    await act(async () => void vi.advanceTimersByTime(LIST_DELAY_MS * 3));
    await settle();
    expect(core.callsOf("ai_list_models")).toEqual([]);
    expect($<HTMLInputElement>("[role=combobox]")!.placeholder).toBe("");
  });
});

describe("OpenRouter in the dialog", () => {
  test("signing in shows the account, and signing out forgets the key", async () => {
    saveModelSettings({ provider: "openai", endpoint: "https://openrouter.ai/api/v1", model: "deepseek/deepseek-flash" });
    openDialog();
    await settle();
    expect(core.callsOf("openrouter_key_info")).toHaveLength(1);
    click(button("Sign in with OpenRouter"));
    await eventually(() => expect(text()).toContain("Signed in to OpenRouter (key “Quorvane”): $0.25 used, free models only until credits are added."));
    expect(core.callsOf("openrouter_key_info")).toHaveLength(2);
    expect(core.callsOf("oauth_cancel")).toHaveLength(1);
    click(button("Sign out"));
    await settle();
    expect(core.callsOf("secret_set")).toEqual([{ account: "openrouter", value: "" }]);
    expect(button("Sign in with OpenRouter")).toBeTruthy();
  });

  test("refused listening falls back to pasting the code", async () => {
    core.fail("oauth_listen", "Quorvane could not wait for the browser here: denied");
    saveModelSettings({ provider: "openai", endpoint: "https://openrouter.ai/api/v1", model: "x" });
    openDialog();
    await settle();
    click(button("Sign in with OpenRouter"));
    await eventually(() => expect(core.callsOf("ai_open_url")).toHaveLength(1));
    const opened = new URL(String(core.callsOf("ai_open_url")[0].url));
    expect(opened.searchParams.has("callback_url")).toBe(false);
    expect(button("Use it").disabled).toBe(true);
    change(field("Code from OpenRouter"), " pasted-code ");
    click(button("Use it"));
    await eventually(() => expect(text()).toContain("Signed in to OpenRouter"));
    expect(core.callsOf("openrouter_finish")[0]).toMatchObject({ code: "pasted-code" });
  });

  test("a key the keychain would not keep is said to last until the program quits; a failed exchange is shown", async () => {
    // The core still holds the key it could not keep, so it can describe it.
    core.answer("openrouter_finish", { info: { label: "" }, kept: "The keyring is locked." });
    core.answer("openrouter_key_info", () => (core.callsOf("openrouter_finish").length > 0 ? { label: "" } : null));
    saveModelSettings({ provider: "openai", endpoint: "https://openrouter.ai/api/v1", model: "x" });
    openDialog();
    await settle();
    click(button("Sign in with OpenRouter"));
    await eventually(() => expect(text()).toContain("Signed in; the system would not keep the key (The keyring is locked.), so it lasts until Quorvane quits."));
    core.answer("openrouter_key_info", null);
    core.fail("openrouter_finish", "HTTP 403");
    click(button("Sign out"));
    await settle();
    click(button("Sign in with OpenRouter"));
    await eventually(() => expect(host.querySelector(".signin-block .model-error")?.textContent).toBe("HTTP 403"));
  });

  test("Cancel while waiting stops the waiting at once", async () => {
    core.answer("oauth_wait", () => new Promise(() => {}));
    saveModelSettings({ provider: "openai", endpoint: "https://openrouter.ai/api/v1", model: "x" });
    openDialog();
    await settle();
    click(button("Sign in with OpenRouter"));
    expect(text()).toContain("Finish signing in in your browser…");
    await eventually(() => expect(core.callsOf("oauth_wait")).toHaveLength(1));
    click(button("Cancel"));
    await settle();
    expect(core.callsOf("oauth_cancel")).toEqual([{ port: 49_152 }]);
    expect(button("Sign in with OpenRouter")).toBeTruthy();
  });
});

describe("the badge", () => {
  test("names the model and where it runs, follows saved changes, and opens the dialog", async () => {
    mount(<ModelBadge />);
    const badge = $(".model-badge")!;
    expect(badge.textContent).toBe("deepseek-flash · DeepSeek");
    expect(badge.getAttribute("data-tip")).toBe("Your questions and the lesson text the assistant reads are sent to DeepSeek. Click to change the model.");
    act(() => saveModelSettings({ provider: "ollama", endpoint: "http://127.0.0.1:11434", model: "" }));
    expect(badge.textContent).toBe("choose a model · on this computer");
    act(() => saveModelSettings({ provider: "ollama", endpoint: "http://127.0.0.1:11434", model: "q" }));
    expect(badge.getAttribute("data-tip")).toBe("q at http://127.0.0.1:11434: nothing leaves this computer. Click to change the model.");
    click(badge);
    await settle();
    expect(dialog()).not.toBeNull();
    click(button("Cancel"));
    expect(dialog()).toBeNull();
  });
});

describe("the picker", () => {
  const MANY: ModelEntry[] = Array.from({ length: 1_000 }, (_, i) => ({ id: `vendor/model-${i}` }));

  function Picker({ models, loading = false, initial = "" }: { models: ModelEntry[]; loading?: boolean; initial?: string }) {
    const [value, setValue] = useState(initial);
    return (
      <>
        <ModelPicker label="Model" value={value} onChange={setValue} models={models} loading={loading} />
        <output>{value}</output>
      </>
    );
  }

  const input = () => $<HTMLInputElement>("[role=combobox]")!;
  const options = () => [...host.querySelectorAll("[role=option]")];
  const active = () => document.getElementById(input().getAttribute("aria-activedescendant") ?? "")?.textContent;

  test("1,000 models show 60 rows and say how many more", () => {
    mount(<Picker models={MANY} />);
    expect(input().placeholder).toBe("Search 1000 models, or type any name");
    act(() => input().focus());
    expect(options()).toHaveLength(60);
    expect(host.textContent).toContain("940 more: keep typing to narrow them.");
    change(input(), "model-99");
    expect(options().map((o) => o.textContent)).toEqual(["vendor/model-99", ...Array.from({ length: 10 }, (_, i) => `vendor/model-99${i}`)]);
    expect(host.textContent).not.toContain("more: keep typing");
  });

  test("the keys: arrows open and move round, Enter picks, Tab and Escape close", () => {
    const models = MANY.slice(0, 3);
    mount(<Picker models={models} initial="vendor/model-1" />);
    act(() => input().focus());
    expect(active()).toBe("vendor/model-1");
    press(input(), "Escape");
    expect(input().getAttribute("aria-expanded")).toBe("false");
    press(input(), "ArrowDown");
    expect(input().getAttribute("aria-expanded")).toBe("true");
    press(input(), "ArrowDown");
    press(input(), "ArrowDown");
    expect(active()).toBe("vendor/model-0");
    press(input(), "ArrowUp");
    expect(active()).toBe("vendor/model-2");
    press(input(), "Enter");
    expect($("output")!.textContent).toBe("vendor/model-2");
    expect(input().getAttribute("aria-expanded")).toBe("false");
    press(input(), "ArrowUp");
    press(input(), "Tab");
    expect(input().getAttribute("aria-expanded")).toBe("false");
  });

  test("a typed name that matches nothing is kept when the field is left", () => {
    mount(<Picker models={MANY.slice(0, 5)} />);
    act(() => input().focus());
    change(input(), "my-own/model");
    expect(host.textContent).toContain("No model matches; the name as typed is used.");
    press(input(), "Enter");
    act(() => input().blur());
    expect($("output")!.textContent).toBe("my-own/model");
  });

  test("a press on a row picks it; ids with markup are drawn as text", () => {
    mount(<Picker models={[{ id: "<b>bold</b>", free: true, name: "Bold", context: 8192 }, ...MANY.slice(0, 2)]} />);
    act(() => input().focus());
    const [first] = options();
    expect(first.querySelector("b")).toBeNull();
    expect(first.textContent).toBe("<b>bold</b>freeBold · 8k tokens of context");
    act(() => void first.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true })));
    expect($("output")!.textContent).toBe("<b>bold</b>");
  });

  test("placeholders while loading and with nothing known", () => {
    mount(<Picker models={[]} loading />);
    expect(input().placeholder).toBe("Asking the service for its models…");
    act(() => root!.render(<Picker models={[]} />));
    expect(input().placeholder).toBe("");
  });
});
