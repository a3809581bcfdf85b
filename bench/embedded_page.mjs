// The built page a program embeds, served from a loopback HTTP server for
// the bare WebKitGTK window the start-up benchmarks compare the program with.
import http from "node:http";
import { readFile } from "node:fs/promises";
import { existsSync, readFileSync } from "node:fs";
import { join, extname, resolve } from "node:path";

/**
 * The front-end folder the program in `build` embeds: `explicit` when given,
 * else the build's QUORVANE_FRONTEND_DIST, else frontend/dist. The reference
 * must show the very page the program embeds.
 */
export function embeddedDist(build, explicit) {
  if (explicit) return resolve(explicit);
  const cache = join(build, "CMakeCache.txt");
  if (existsSync(cache)) {
    const line = readFileSync(cache, "utf8").match(/^QUORVANE_FRONTEND_DIST:[A-Z]+=(.+)$/m);
    if (line && line[1].trim()) return resolve(line[1].trim());
  }
  return resolve(new URL("../frontend/dist", import.meta.url).pathname);
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

/** Serves `dist` on loopback; answers the page's address and a `close`. */
export async function servePage(dist) {
  const server = http.createServer(async (req, res) => {
    const path = req.url === "/" ? "/index.html" : req.url.split("?")[0];
    try {
      const body = await readFile(join(dist, path));
      res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { dist, url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => server.close() };
}
