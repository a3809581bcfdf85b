// A private desktop keyring for one test file: gnome-keyring's Secret Service,
// unlocked, in a D-Bus session of the file's own, so that what the program
// keeps in the keyring can be read back with secret-tool and nothing reaches
// the keyring of whoever runs the suite.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

/**
 * Starts the keyring with its home under `folder`. Answers `bus` (the
 * session's address, for the program's DBUS_SESSION_BUS_ADDRESS), `env` (an
 * environment that reaches the keyring), `secretTool(args, input)` and `stop()`.
 */
export async function startKeyring(folder) {
  const home = join(folder, "keyring");
  const base = {
    PATH: "/usr/bin:/bin",
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_RUNTIME_DIR: join(home, "runtime"),
  };
  mkdirSync(base.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const session = spawn(
    "dbus-run-session",
    [
      "--",
      "/bin/sh",
      "-c",
      "printf 'quorvane-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; " +
        "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null",
    ],
    { env: base, stdio: ["pipe", "pipe", "ignore"] },
  );
  let timer;
  const bus = await Promise.race([
    new Promise((done) => createInterface({ input: session.stdout }).once("line", done)),
    new Promise((_, fail) => (timer = setTimeout(() => fail(new Error("the keyring's session did not start")), 20_000))),
    new Promise((_, fail) => {
      session.once("error", fail);
      session.once("exit", () => fail(new Error("the keyring's session ended before it started")));
    }),
  ])
    .catch((error) => {
      session.kill();
      throw error;
    })
    .finally(() => clearTimeout(timer));
  const env = { ...base, DBUS_SESSION_BUS_ADDRESS: bus };
  return {
    bus,
    env,
    secretTool: (args, input) => spawnSync("secret-tool", args, { env, input, encoding: "utf8" }),
    /** dbus-run-session stops its bus (and the daemon with it) when its command ends; a signal would leave both running. */
    stop() {
      if (session.exitCode !== null || session.signalCode !== null) return Promise.resolve();
      return new Promise((done) => {
        const late = setTimeout(() => session.kill(), 10_000);
        session.once("exit", () => {
          clearTimeout(late);
          done();
        });
        session.stdin.end();
      });
    },
  };
}
