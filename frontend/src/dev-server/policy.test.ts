import { describe, expect, it } from "vitest";
import { developmentPolicy, inlineScripts } from "./policy";
import config from "../../quorvane.conf.json";

const csp = config.app.security.csp;
const directives = (header: string) => new Map(header.split("; ").map((d) => [d.split(" ")[0], d]));

describe("the development server's policy", () => {
  it("is the program's own policy, with the server's websocket on its own port", () => {
    const configured = Object.entries(csp).map(([name, value]) => `${name} ${value}`).join("; ");
    expect(developmentPolicy(csp, 1420)).toBe(configured);

    const moved = directives(developmentPolicy(csp, 5999));
    expect(moved.get("connect-src")).toBe("connect-src 'self' ipc: http://ipc.localhost ws://localhost:5999 kvdpy: http://kvdpy.localhost");
    for (const [name, value] of Object.entries(csp)) {
      if (name !== "connect-src") expect(moved.get(name)).toBe(`${name} ${value}`);
    }
  });

  it("lets the server's inline scripts run by their hashes only, never inline script at large", () => {
    const header = developmentPolicy(csp, 1420, ["'sha256-abc='", "'sha256-abc='"]);
    const script = directives(header).get("script-src")!;
    expect(script).toBe(`script-src ${csp["script-src"]} 'sha256-abc='`);
    expect(script).not.toContain("unsafe-inline");
  });

  it("adds the websocket to a policy that names none", () => {
    expect(developmentPolicy({ "default-src": "'self'" }, 1420)).toBe("default-src 'self'; connect-src 'self' ws://localhost:1420");
  });
});

describe("inline scripts of a page", () => {
  it("are the scripts without a source, as written", () => {
    const html = `<head><script type="module" src="/@vite/client"></script>
<script type="module">import { x } from "/@react-refresh";
x(window);</script></head><body><SCRIPT>a()</SCRIPT><script src=b.js></script></body>`;
    expect(inlineScripts(html)).toEqual([`import { x } from "/@react-refresh";\nx(window);`, "a()"]);
  });
});
