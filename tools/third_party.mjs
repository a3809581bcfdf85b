#!/usr/bin/env node
// Writes the list of packages the program is built from, for the About page:
// the page's npm production packages, read from the lock file, and the core's
// libraries, from the table below.
//
// The table is checked against the build: every library the CMake files look
// for (outside tests and benchmarks) must have a row, and every row's Debian
// package must be one the build installs (scripts/packages.txt). A library
// added to the build without a row stops this step, so the list cannot fall
// behind the program.
//
//   node tools/third_party.mjs          writes frontend/src/help/third-party.json
//   node tools/third_party.mjs --check  fails when that file is not up to date

import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..");
const OUTPUT = join(ROOT, "frontend/src/help/third-party.json");

/**
 * The core's libraries: the name shown, its licence (SPDX, "/" between
 * alternatives), the Debian package the build installs, and the names the
 * CMake files find it by (find_package or pkg-config modules).
 */
export const CORE_LIBRARIES = [
  { name: "WebKitGTK", licence: "LGPL-2.0-or-later AND BSD-2-Clause", debian: "libwebkit2gtk-4.1-dev", cmake: ["webkit2gtk-4.1"] },
  { name: "libsoup", licence: "LGPL-2.0-or-later", debian: "libwebkit2gtk-4.1-dev", cmake: ["libsoup-3.0"] },
  { name: "GTK", licence: "LGPL-2.1-or-later", debian: "libgtk-3-dev", cmake: ["gtk+-3.0"] },
  { name: "GdkPixbuf", licence: "LGPL-2.1-or-later", debian: "libgtk-3-dev", cmake: ["gdk-pixbuf-2.0"] },
  { name: "GLib", licence: "LGPL-2.1-or-later", debian: "libglib2.0-dev", cmake: ["glib-2.0", "gio-2.0"] },
  { name: "Boost", licence: "BSL-1.0", debian: "libboost-url1.81-dev", cmake: ["Boost"] },
  { name: "curl", licence: "curl", debian: "libcurl4-openssl-dev", cmake: ["CURL"] },
  { name: "OpenSSL", licence: "Apache-2.0", debian: "libssl-dev", cmake: ["OpenSSL"] },
  { name: "JSON for Modern C++", licence: "MIT", debian: "nlohmann-json3-dev", cmake: ["nlohmann_json"] },
  { name: "simdjson", licence: "Apache-2.0/MIT", debian: "libsimdjson-dev", cmake: ["simdjson"] },
  { name: "fmt", licence: "MIT", debian: "libfmt-dev", cmake: ["fmt"] },
  { name: "libzip", licence: "BSD-3-Clause", debian: "libzip-dev", cmake: ["libzip"] },
  { name: "libarchive", licence: "BSD-2-Clause", debian: "libarchive-dev", cmake: ["libarchive"] },
  { name: "libsodium", licence: "ISC", debian: "libsodium-dev", cmake: ["libsodium"] },
  { name: "Brotli", licence: "MIT", debian: "libbrotli-dev", cmake: ["libbrotlidec", "libbrotlienc"] },
  { name: "ICU", licence: "Unicode-DFS-2016", debian: "libicu-dev", cmake: ["ICU", "icu-uc"] },
  { name: "libxml2", licence: "MIT", debian: "libxml2-dev", cmake: ["LibXml2"] },
  { name: "libsecret", licence: "LGPL-2.1-or-later", debian: "libsecret-1-dev", cmake: ["libsecret-1"] },
];

/** Names CMake finds that are build machinery, not libraries in the program. */
const NOT_LIBRARIES = new Set(["PkgConfig", "Threads", "GTest"]);
const SKIPPED_FOLDERS = new Set(["node_modules", "tests", "bench", "fuzz", ".git", "frontend", "third_party"]);

function cmakeFiles(folder, found = []) {
  for (const entry of readdirSync(folder)) {
    const path = join(folder, entry);
    if (statSync(path).isDirectory()) {
      if (!SKIPPED_FOLDERS.has(entry) && !entry.startsWith("build")) cmakeFiles(path, found);
    } else if (entry === "CMakeLists.txt" || entry.endsWith(".cmake")) {
      found.push(path);
    }
  }
  return found;
}

/** Every library the build's CMake files look for, with the file that names it. */
export function librariesOfTheBuild(root = ROOT) {
  const names = new Map();
  for (const file of cmakeFiles(root)) {
    const text = readFileSync(file, "utf8");
    for (const [, args] of text.matchAll(/find_package\s*\(\s*([^)]*)\)/g)) {
      const name = args.trim().split(/\s+/)[0];
      if (!NOT_LIBRARIES.has(name)) names.set(name, relative(root, file));
    }
    for (const [, args] of text.matchAll(/pkg_check_modules\s*\(\s*([^)]*)\)/g)) {
      const words = args.trim().split(/\s+/).slice(1);
      for (const word of words) {
        if (!["REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH", "NO_CMAKE_ENVIRONMENT_PATH"].includes(word)) {
          names.set(word.replace(/[<>=].*$/, ""), relative(root, file));
        }
      }
    }
  }
  return names;
}

/** The table's faults against the build; none when it is whole. */
export function tableProblems(root = ROOT) {
  const problems = [];
  const known = new Set(CORE_LIBRARIES.flatMap((row) => row.cmake));
  for (const [name, file] of librariesOfTheBuild(root)) {
    if (!known.has(name)) problems.push(`${file} uses ${name}, which has no row in tools/third_party.mjs`);
  }
  const installed = new Set(
    readFileSync(join(root, "scripts/packages.txt"), "utf8")
      .split("\n")
      .map((line) => line.trim())
      .filter((line) => line && !line.startsWith("#")),
  );
  for (const row of CORE_LIBRARIES) {
    if (!installed.has(row.debian)) problems.push(`${row.name}: the Debian package ${row.debian} is not in scripts/packages.txt`);
  }
  return problems;
}

/** The page's production packages: every entry of the lock file not marked as needed only for development. */
export function pagePackages(lock) {
  const seen = new Map();
  for (const [path, entry] of Object.entries(lock.packages ?? {})) {
    if (!path || entry.dev || entry.devOptional || entry.link) continue;
    const name = entry.name ?? path.slice(path.lastIndexOf("node_modules/") + "node_modules/".length);
    const licence = typeof entry.license === "string" ? entry.license : "";
    seen.set(`${name}\n${licence}`, { name, licence });
  }
  return [...seen.values()].sort((a, b) => a.name.localeCompare(b.name, "en") || a.licence.localeCompare(b.licence, "en"));
}

export function thirdParty(root = ROOT) {
  const lock = JSON.parse(readFileSync(join(root, "frontend/package-lock.json"), "utf8"));
  return {
    page: pagePackages(lock),
    core: CORE_LIBRARIES.map(({ name, licence }) => ({ name, licence })),
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const problems = tableProblems();
  if (problems.length > 0) {
    for (const problem of problems) console.error(problem);
    process.exit(1);
  }
  const text = `${JSON.stringify(thirdParty(), null, 2)}\n`;
  if (process.argv.includes("--check")) {
    let current = "";
    try {
      current = readFileSync(OUTPUT, "utf8");
    } catch {}
    if (current !== text) {
      console.error(`${relative(ROOT, OUTPUT)} is not up to date: run node tools/third_party.mjs`);
      process.exit(1);
    }
  } else {
    writeFileSync(OUTPUT, text);
  }
}
