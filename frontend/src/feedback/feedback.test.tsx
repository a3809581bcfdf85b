// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, test, vi } from "vitest";
import { type FakeCore, installFakeCore } from "../shell/fake-core";
import { FeedbackDialog } from "./FeedbackDialog";
import {
  FALLBACK_INFO,
  feedbackBody,
  feedbackDetails,
  feedbackSubject,
  type FeedbackInfo,
  mailtoAddress,
  readFeedbackInfo,
  sendFeedback,
} from "./message";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LINUX: FeedbackInfo = { to: "feedback@quorvane.org", version: "0.1.0", system: "Linux 6.8", chip: "x86_64" };

let core: FakeCore | null = null;
let root: Root | null = null;
let host: HTMLElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  core?.uninstall();
  root = host = core = null;
  vi.restoreAllMocks();
});

describe("the message", () => {
  test.each([
    ["system and chip, page and about", LINUX, "Help: contents", "the reading of le_refl", [
      "Quorvane 0.1.0", "Linux 6.8, x86_64", "Page: Help: contents", "About: the reading of le_refl",
    ]],
    ["an empty chip leaves no trailing comma", { ...LINUX, chip: "" }, "Declaration: le_refl (Mathlib.Order.Basic)", null, [
      "Quorvane 0.1.0", "Linux 6.8", "Page: Declaration: le_refl (Mathlib.Order.Basic)",
    ]],
    ["outside the program, no page", FALLBACK_INFO, null, null, ["Quorvane 0.1.0", "a browser"]],
    ["no system and no chip", { ...LINUX, system: "", chip: "" }, null, null, ["Quorvane 0.1.0"]],
  ])("details: %s", (_, info, page, what, lines) => {
    expect(feedbackDetails(info, page, what ? { what } : null)).toEqual(lines);
  });

  test("subjects name the version, and what the feedback is about", () => {
    expect(feedbackSubject(LINUX, null)).toBe("Quorvane 0.1.0 feedback");
    expect(feedbackSubject(LINUX, { what: "the reading of x" })).toBe("Quorvane 0.1.0: the reading of x");
  });

  test.each([
    ["", "\n\n---\nQuorvane 0.1.0\na browser"],
    ["  The proof skips a step.\n", "The proof skips a step.\n\n---\nQuorvane 0.1.0\na browser"],
  ])("the body of %j starts with the trimmed text and ends with the details", (message, body) => {
    expect(feedbackBody(message, ["Quorvane 0.1.0", "a browser"])).toBe(body);
  });

  test("the mail address encodes subject and body as URI components", () => {
    const body = "50% & more?\n---\nPage: Declaration: a+b (M)";
    const url = mailtoAddress("feedback@quorvane.org", "Quorvane 0.1.0: x=y", body);
    expect(url).toBe(
      "mailto:feedback@quorvane.org?subject=Quorvane%200.1.0%3A%20x%3Dy&body=50%25%20%26%20more%3F%0A---%0APage%3A%20Declaration%3A%20a%2Bb%20(M)",
    );
    const query = new URLSearchParams(url.slice(url.indexOf("?") + 1));
    expect(query.get("body")).toBe(body);
  });
});

describe("talking to the core", () => {
  test("the core's info is used, and a failing or absent core gives the page's own", async () => {
    expect(await readFeedbackInfo()).toEqual(FALLBACK_INFO);
    core = installFakeCore({ answers: { feedback_info: LINUX } });
    expect(await readFeedbackInfo()).toEqual(LINUX);
    core.fail("feedback_info", "no");
    expect(await readFeedbackInfo()).toEqual(FALLBACK_INFO);
  });

  test("sending goes through feedback_mail inside the program and answers whether it went", async () => {
    core = installFakeCore({ answers: { feedback_mail: null } });
    expect(await sendFeedback("a@b", "S", "B")).toBe(true);
    expect(core.callsOf("feedback_mail")).toEqual([{ subject: "S", body: "B" }]);
    core.fail("feedback_mail", "No mail program is set up.");
    expect(await sendFeedback("a@b", "S", "B")).toBe(false);
  });

  test("outside the program the mail address is opened", async () => {
    const opened: string[] = [];
    expect(await sendFeedback("a@b", "S", "B", (url) => opened.push(url))).toBe(true);
    expect(opened).toEqual(["mailto:a@b?subject=S&body=B"]);
    expect(await sendFeedback("a@b", "S", "B", () => { throw new Error("refused"); })).toBe(false);
  });
});

async function showDialog(props: { about?: { what: string } | null; page?: string | null; onClose?: () => void } = {}) {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => {
    root!.render(<FeedbackDialog about={props.about ?? null} page={props.page ?? null} onClose={props.onClose ?? (() => {})} />);
  });
  await act(async () => {});
  return host;
}

function button(name: string): HTMLButtonElement {
  return [...host!.querySelectorAll("button")].find((b) => b.textContent === name)!;
}

async function type(text: string) {
  const field = host!.querySelector("textarea")!;
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function status(): string {
  return host!.querySelector("[role=status]")!.textContent ?? "";
}

describe("the dialog", () => {
  test("shows the address, the details and the about placeholder, and focuses the field", async () => {
    core = installFakeCore({ answers: { feedback_info: { ...LINUX, chip: "" } } });
    await showDialog({ about: { what: "the reading of le_refl" }, page: "Declaration: le_refl (Mathlib.Order.Basic)" });
    expect(host!.querySelector("strong")!.textContent).toBe("feedback@quorvane.org");
    expect(host!.querySelector("pre")!.textContent).toBe(
      "Quorvane 0.1.0\n\nLinux 6.8\n\nPage: Declaration: le_refl (Mathlib.Order.Basic)\n\nAbout: the reading of le_refl",
    );
    const field = host!.querySelector("textarea")!;
    expect(field.placeholder).toBe("What reads wrong, and what should it say?");
    expect(document.activeElement).toBe(field);
  });

  test("Copy puts the whole message on the clipboard, and says so or says where to write", async () => {
    const writes: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => void writes.push(text) },
    });
    await showDialog({ page: "Help: contents" });
    expect(host!.querySelector("textarea")!.placeholder).toBe("Your message…");
    await type("Thanks!");
    await act(async () => button("Copy").click());
    expect(writes).toEqual([
      "To: feedback@quorvane.org\nSubject: Quorvane 0.1.0 feedback\n\nThanks!\n\n---\nQuorvane 0.1.0\na browser\nPage: Help: contents",
    ]);
    expect(status()).toBe("Copied. Paste it into an email to feedback@quorvane.org.");
    await type("Thanks!!");
    expect(status()).toBe("");

    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async () => { throw new Error("NotAllowedError"); } },
    });
    await act(async () => button("Copy").click());
    expect(status()).toBe("Could not copy. Write to feedback@quorvane.org.");
    expect(host!.querySelector("textarea")!.value).toBe("Thanks!!");
  });

  test("Open in Mail hands a long message to feedback_mail, and a failure keeps it in the field", async () => {
    core = installFakeCore({ answers: { feedback_info: LINUX, feedback_mail: null } });
    await showDialog({ page: "Declaration: 100% (M)" });
    const long = "x".repeat(100_000);
    await type(long);
    await act(async () => button("Open in Mail").click());
    const [sent] = core.callsOf("feedback_mail");
    expect(sent.subject).toBe("Quorvane 0.1.0 feedback");
    expect(sent.body).toBe(`${long}\n\n---\nQuorvane 0.1.0\nLinux 6.8, x86_64\nPage: Declaration: 100% (M)`);
    expect(status()).toBe("Your mail app has the message. Send it from there.");

    core.fail("feedback_mail", "xdg-open failed");
    await act(async () => button("Open in Mail").click());
    expect(status()).toBe("No mail app opened. Copy the message instead.");
    expect(host!.querySelector("textarea")!.value).toBe(long);
  });

  test.each([
    ["Escape", () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))],
    ["Close", () => button("Close").click()],
    ["the backdrop", () => host!.querySelector(".feedback-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }))],
  ])("%s closes it", async (_, act_) => {
    const onClose = vi.fn();
    await showDialog({ onClose });
    act(act_);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test("a press inside the dialog does not close it", async () => {
    const onClose = vi.fn();
    await showDialog({ onClose });
    act(() => void host!.querySelector(".feedback h2")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
  });
});
