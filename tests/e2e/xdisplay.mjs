// A private X display for one test file, and xdotool on it. Tests that type
// keys into the program's native windows (menu accelerators, message boxes)
// need the keyboard focus to themselves; the other test files share the
// display that runs the suite, so each such file starts its own.
import { spawn, execFileSync } from "node:child_process";

export function startDisplay() {
  return new Promise((resolve, reject) => {
    // -displayfd: the server picks a free display and writes its number.
    const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let text = "";
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it was ready`)));
    child.stdio[3].on("data", (data) => {
      text += data;
      if (!text.includes("\n")) return;
      const display = `:${text.trim()}`;
      const run = (program, args) =>
        execFileSync(program, args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8" }).trim();
      const xdotool = (...args) => run("xdotool", args);
      resolve({
        display,
        xdotool,
        xprop: (...args) => run("xprop", args),
        // Types keys into a window, spaced as a reader types: a menu needs a
        // moment to open.
        keys(window, ...names) {
          xdotool("windowfocus", "--sync", window);
          xdotool("key", "--delay", "100", ...names);
        },
        // The visible windows titled exactly so, other than `except`.
        windowsTitled(title, except) {
          return xdotool("search", "--onlyvisible", "--name", `^${title}$`)
            .split("\n")
            .filter((w) => w && w !== except);
        },
        stop: () => child.kill("SIGTERM"),
      });
    });
  });
}
