// The content security policy of the page that the development server
// serves: the program's own policy, with its `'self'` the server's origin,
// adapted only as far as the server needs. Its hot-reload websocket is the
// server's own, on whatever port it listens, and the module scripts it
// writes into index.html itself (the React refresh preamble) pass by their
// hashes. Nothing else is loosened, so a page that works here also works
// under the embedded front-end's policy.

/** The configured directives, as "app.security.csp" writes them. */
export type Directives = Record<string, string>;

const CONFIGURED_SOCKET = /^ws:\/\/localhost:\d+$/;

/**
 * The policy's header value. `port` is the server's; `inlineHashes` are the
 * hash sources ("'sha256-…'") of the scripts the server inlined.
 */
export function developmentPolicy(csp: Directives, port: number, inlineHashes: readonly string[] = []): string {
  const socket = `ws://localhost:${port}`;
  const directives = Object.entries(csp).map(([name, value]) => {
    const sources = value.split(/\s+/).filter((s) => s !== "");
    return [name, sources] as [string, string[]];
  });
  const find = (name: string) => {
    let found = directives.find(([n]) => n === name);
    if (!found) {
      found = [name, ["'self'"]];
      directives.push(found);
    }
    return found[1];
  };

  const connect = find("connect-src");
  const at = connect.findIndex((s) => CONFIGURED_SOCKET.test(s));
  if (at >= 0) connect[at] = socket;
  else connect.push(socket);

  if (inlineHashes.length > 0) {
    const script = find("script-src");
    for (const hash of inlineHashes) if (!script.includes(hash)) script.push(hash);
  }
  return directives.map(([name, sources]) => [name, ...sources].join(" ")).join("; ");
}

/** The text of every inline script (one without `src`) of an HTML page. */
export function inlineScripts(html: string): string[] {
  const out: string[] = [];
  for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (/\bsrc\s*=/i.test(match[1])) continue;
    out.push(match[2]);
  }
  return out;
}
