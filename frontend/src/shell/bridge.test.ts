import { afterEach, describe, expect, it, vi } from "vitest";

type Bridge = typeof import("./bridge");

// Loads a fresh copy of the bridge, inside a marked page or outside any.
async function loadBridge(marked: boolean): Promise<Bridge> {
  vi.resetModules();
  const page: Record<string, unknown> = {};
  if (marked) page.__QUORVANE_SHELL__ = { mark: "m4rk", ipc: "ipc://localhost/" };
  vi.stubGlobal("window", page);
  return import("./bridge");
}

// A core that answers each command from a table; records every call.
function fakeCore(answers: Record<string, { status: number; body: unknown }>) {
  const calls: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    calls.push({ url, init });
    const name = decodeURIComponent(url.slice("ipc://localhost/".length));
    const answer = answers[name] ?? { status: 400, body: `Command ${name} not found` };
    return new Response(JSON.stringify(answer.body), { status: answer.status });
  });
  return calls;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("outside the desktop program", () => {
  it("reports the core absent and calls nothing", async () => {
    const calls = fakeCore({});
    const bridge = await loadBridge(false);
    expect(bridge.inDesktopShell()).toBe(false);
    await expect(bridge.invoke("updates_enabled")).rejects.toBe(bridge.CORE_ABSENT);
    await expect(bridge.listen("kvd-help", () => {})).rejects.toBe(bridge.CORE_ABSENT);
    expect(calls).toHaveLength(0);
  });
});

describe("invoke", () => {
  it("posts the arguments to the command's address with the page mark", async () => {
    const calls = fakeCore({ "plugin:app|version": { status: 200, body: "0.1.0" } });
    const bridge = await loadBridge(true);
    expect(await bridge.invoke("plugin:app|version", { a: [1, "x"] })).toBe("0.1.0");
    expect(calls[0].url).toBe("ipc://localhost/plugin%3Aapp%7Cversion");
    expect(calls[0].init.method).toBe("POST");
    expect(calls[0].init.body).toBe('{"a":[1,"x"]}');
    expect((calls[0].init.headers as Record<string, string>)["Quorvane-Page"]).toBe("m4rk");
  });

  it("rejects with the core's message as a plain string", async () => {
    fakeCore({});
    const bridge = await loadBridge(true);
    await expect(bridge.invoke("x")).rejects.toBe("Command x not found");
  });

  it("writes a channel argument as its reference", async () => {
    const calls = fakeCore({ lean_setup_watch: { status: 200, body: { last: null, running: false } } });
    const bridge = await loadBridge(true);
    const channel = new bridge.Channel();
    await bridge.invoke("lean_setup_watch", { onEvent: channel });
    expect(JSON.parse(calls[0].init.body as string)).toEqual({ onEvent: `__CHANNEL__:${channel.id}` });
  });
});

describe("channels", () => {
  it("hands messages over in their order, fetched ones included, then closes", async () => {
    const calls = fakeCore({ "plugin:__CHANNEL__|fetch": { status: 200, body: { big: true } } });
    const bridge = await loadBridge(true);
    const seen: unknown[] = [];
    const closed = new Promise<void>((resolve) => {
      const channel = new bridge.Channel((m) => seen.push(m));
      channel.onclose = resolve;
      // The held message 1 arrives after 2 and the close; 2 must wait for it.
      bridge.deliver([
        ["m", channel.id, 0, "a"],
        ["f", channel.id, 1],
        ["m", channel.id, 2, "c"],
        ["c", channel.id, 3],
      ]);
      expect(seen).toEqual(["a"]);
    });
    await closed;
    expect(seen).toEqual(["a", { big: true }, "c"]);
    expect(JSON.parse(calls[0].init.body as string)).toMatchObject({ index: 1 });
  });

  it("skips a held message the core no longer has and goes on", async () => {
    fakeCore({ "plugin:__CHANNEL__|fetch": { status: 400, body: "That channel message is no longer held." } });
    const bridge = await loadBridge(true);
    const seen: unknown[] = [];
    const channel = new bridge.Channel((m) => seen.push(m));
    await new Promise<void>((resolve) => {
      channel.onclose = resolve;
      bridge.deliver([["f", channel.id, 0], ["m", channel.id, 1, 2], ["c", channel.id, 2]]);
    });
    expect(seen).toEqual([2]);
    expect(channel.closed).toBe(true);
  });

  it("ignores entries for channels it does not have", async () => {
    fakeCore({});
    const bridge = await loadBridge(true);
    expect(() => bridge.deliver([["m", 12345, 0, "x"], ["c", 12345, 1]])).not.toThrow();
  });
});

describe("events", () => {
  it("reaches listeners of the event until they stop listening", async () => {
    const calls = fakeCore({
      "plugin:event|listen": { status: 200, body: 1 },
      "plugin:event|unlisten": { status: 200, body: null },
    });
    const bridge = await loadBridge(true);
    const heard: unknown[] = [];
    const stop = await bridge.listen<string>("kvd-help", (e) => heard.push(e.payload));
    bridge.deliver([["e", "kvd-help", "index"], ["e", "kvd-storage", null]]);
    await stop();
    bridge.deliver([["e", "kvd-help", "api"]]);
    expect(heard).toEqual(["index"]);
    expect(calls.map((c) => decodeURIComponent(c.url.split("/").pop()!))).toEqual([
      "plugin:event|listen",
      "plugin:event|unlisten",
    ]);
  });

  it("keeps no listener when the core refuses it", async () => {
    fakeCore({});
    const bridge = await loadBridge(true);
    const heard: unknown[] = [];
    await expect(bridge.listen("kvd-help", (e) => heard.push(e))).rejects.toMatch(/not found/);
    bridge.deliver([["e", "kvd-help", "index"]]);
    expect(heard).toEqual([]);
  });
});
