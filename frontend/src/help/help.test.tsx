// @vitest-environment jsdom
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, test } from "vitest";
import { isRoute } from "../shell/frame/routes";
import { agentToolsPart } from "./agent-tools";
import { deepenHeadings } from "./fences";
import { newVersionsPart, onlinePart, thirdPartyPart } from "./generated";
import { HelpPage } from "./HelpPage";
import { HELP_GROUPS, HELP_PAGES, helpPage } from "./pages";
import { type PageSettings, preparePage } from "./prepare";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const SETTINGS: PageSettings = {
  version: "0.1.0",
  feedback: "feedback@quorvane.org",
  mac: false,
  updatesEnabled: true,
  downloadPage: "https://quorvane.org/download",
  thirdParty: { page: [{ name: "react", licence: "MIT" }], core: [{ name: "fmt", licence: "MIT" }] },
};

describe("preparing a page", () => {
  test.each([
    ["the version and address", "v{{version}} to {{feedback}}", {}, "v0.1.0 to feedback@quorvane.org"],
    ["keys on Linux", "{{key:K}} and {{key:=}}", {}, "Ctrl+K and Ctrl+="],
    ["keys on macOS", "{{key:K}} and {{key:=}}", { mac: true }, "⌘K and ⌘="],
    ["a macOS-only note on Linux", "a{{mac:On Windows and Linux, use Ctrl for ⌘.}}b", {}, "ab"],
    ["a macOS-only note on macOS", "{{mac:On Windows and Linux, use Ctrl for ⌘.}}", { mac: true }, "On Windows and Linux, use Ctrl for ⌘."],
    ["a marker", "x\n<!-- kvd:new-versions -->\ny", { updatesEnabled: false }, "x\nNew versions: [https://quorvane.org/download](https://quorvane.org/download)\ny"],
    ["a marker inside a fence stays code", "```\n<!-- kvd:online -->\n```", {}, "```\n<!-- kvd:online -->\n```"],
    ["a marker inside a tilde fence stays code", "~~~~md\n<!-- kvd:nothing -->\n~~~\n~~~~", {}, "~~~~md\n<!-- kvd:nothing -->\n~~~\n~~~~"],
    ["a marker not alone on its line is text", "see <!-- kvd:nothing -->", {}, "see <!-- kvd:nothing -->"],
  ])("%s", (_, source, changes, prepared) => {
    expect(preparePage("p", source, { ...SETTINGS, ...changes })).toBe(prepared);
  });

  test("an unknown marker throws, naming the page and the part", () => {
    expect(() => preparePage("about", "<!-- kvd:nothing -->", SETTINGS)).toThrow('help page about: no generated part "nothing"');
    expect(() => preparePage("about", "<!-- kvd:toString -->", SETTINGS)).toThrow('help page about: no generated part "toString"');
  });
});

describe("moving headings deeper", () => {
  test.each([
    ["headings outside fences", "## A\ntext\n# B", 1, "### A\ntext\n## B"],
    ["six levels at most", "##### A\n###### B", 2, "###### A\n###### B"],
    ["a # without a blank is no heading", "#hashtag\n#", 1, "#hashtag\n#"],
    ["a backquote fence", "```\n# in code\n```\n# out", 1, "```\n# in code\n```\n## out"],
    ["a shorter fence does not close a longer one", "````\n```\n# in code\n````\n# out", 1, "````\n```\n# in code\n````\n## out"],
    ["a tilde fence is not closed by backquotes", "~~~\n```\n# in code\n~~~\n# out", 2, "~~~\n```\n# in code\n~~~\n### out"],
    ["a longer closing fence closes", "~~~\n# in\n~~~~~\n# out", 1, "~~~\n# in\n~~~~~\n## out"],
  ])("%s", (_, text, by, deeper) => {
    expect(deepenHeadings(text, by)).toBe(deeper);
  });
});

describe("generated parts", () => {
  test("online, with updates enabled and without", () => {
    const on = onlinePart(true);
    expect(on.split("\n").slice(0, 3)).toEqual([
      "Once a day, while it is open, the app asks our download server for one small file: is there a newer version? Nothing about you or your work is sent.",
      "",
      "Everything else goes online only when you ask:",
    ]);
    expect(on).toContain("| update the app | our download server, for the new version |");
    const off = onlinePart(false);
    expect(off.split("\n")).toEqual([
      "The app goes online only when you ask:",
      "",
      "| When you… | It contacts |",
      "|---|---|",
      "| set up Lean | Lean's and Mathlib's servers |",
      "| look up a reference | public catalogues, with your search words |",
      "| ask the assistant | the model service you chose (a local model sends nothing) |",
      "| install a plugin | where that plugin comes from |",
      "| send feedback | nothing: your own mail sends it |",
    ]);
  });

  test("new versions, with updates enabled and without", () => {
    expect(newVersionsPart(true, "https://x/d")).toBe(
      "When a newer version is out, the app says so in a small card. It installs it when you press **Update and relaunch**, and never by itself.\n\n" +
        "**Help → Check for Updates…** asks now. Every version is also on [https://x/d](https://x/d).",
    );
    expect(newVersionsPart(false, "https://x/d")).toBe("New versions: [https://x/d](https://x/d)");
  });

  test("third-party: distinct packages counted, licences by size, alternatives written with OR", () => {
    const text = thirdPartyPart({
      page: [
        { name: "b", licence: "MIT" },
        { name: "a", licence: "MIT" },
        { name: "a", licence: "MIT" },
        { name: "z", licence: "Apache-2.0/MIT" },
        { name: "p|q", licence: "ISC" },
      ],
      core: [{ name: "fmt", licence: "MIT" }],
    });
    expect(text).toBe(
      [
        "**The page, from npm: 4 packages**",
        "",
        "| Licence | | Packages |",
        "|---|---|---|",
        "| MIT | 2 | a, b |",
        "| Apache-2.0 OR MIT | 1 | z |",
        "| ISC | 1 | p\\|q |",
        "",
        "**The core, from Debian: 1 packages**",
        "",
        "| Licence | | Packages |",
        "|---|---|---|",
        "| MIT | 1 | fmt |",
      ].join("\n"),
    );
  });

  test("the package list is the build's own: the table matches the CMake files and the lock file", () => {
    expect(() => execFileSync("node", [join(dirname(fileURLToPath(import.meta.url)), "../../../tools/third_party.mjs"), "--check"], { stdio: "pipe" })).not.toThrow();
  });
});

describe("the pages", () => {
  test("twelve pages in four groups, each with a title heading", () => {
    expect(HELP_PAGES.map((p) => p.id)).toEqual([
      "index", "api", "api-lessons", "api-figures", "api-python", "api-lean", "api-data", "api-agents", "api-plugins",
      "reading-lean", "references", "about",
    ]);
    expect([...new Set(HELP_PAGES.map((p) => p.group))]).toEqual([...HELP_GROUPS]);
    for (const page of HELP_PAGES) expect(page.source).toMatch(/^# \S/);
    expect(helpPage("nothing").id).toBe("index");
  });

  test("every address a page links to is a route, and every help page it names exists", () => {
    const ids = new Set(HELP_PAGES.map((p) => p.id));
    for (const updatesEnabled of [true, false]) {
      for (const page of HELP_PAGES) {
        const text = preparePage(page.id, page.source, { ...SETTINGS, updatesEnabled });
        for (const [, target] of text.matchAll(/\]\((#[^)\s]*)\)/g)) {
          expect(isRoute(decodeURIComponent(target.slice(2))), `${page.id}: ${target}`).toBe(true);
          if (target.startsWith("#/help/")) expect(ids.has(target.slice("#/help/".length)), `${page.id}: ${target}`).toBe(true);
        }
      }
    }
  });
});

let root: Root | null = null;
let host: HTMLElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = host = null;
});

async function show(id: string): Promise<HTMLElement> {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(<HelpPage page={id} />));
  await act(async () => {});
  return host;
}

const texts = (element: HTMLElement, selector: string) => [...element.querySelectorAll(selector)].map((e) => e.textContent);

describe("the help page", () => {
  test("an unknown id shows Welcome, marked in the navigation, with a card for every other page and no Previous", async () => {
    const page = await show("nothing");
    expect(page.querySelector(".kvd-doc h1")?.textContent).toContain("Welcome to Quorvane");
    expect(texts(page, ".help-nav a[aria-current=page]")).toEqual(["Welcome"]);
    expect(page.querySelector(".help-crumb")?.textContent).toBe("Help › Using the app");
    expect(page.querySelector(".help-crumb a")?.getAttribute("href")).toBe("#/help");
    expect(page.querySelectorAll(".help-cards .help-card")).toHaveLength(11);
    expect(texts(page, ".help-pager .help-card")).toEqual(["NextOverview"]);
    expect(texts(page, ".help-on-page button")).toContain("Keys");
    expect(texts(page, ".help-on-page button").every((label) => !/^\d/.test(label ?? ""))).toBe(true);
  });

  test("keys are written with Ctrl outside macOS", async () => {
    const page = await show("index");
    const keys = [...page.querySelectorAll("table tr")].map((row) => row.querySelector("td")?.textContent).filter(Boolean);
    expect(keys.slice(0, 3)).toEqual(["Ctrl+K", "Ctrl+F", "Ctrl+= Ctrl+− Ctrl+0"]);
    expect(page.textContent).not.toContain("⌘");
  });

  test("About outside the program, where this copy does not update itself: no daily check, no update row, the package tables", async () => {
    const page = await show("about");
    expect(page.querySelector(".kvd-doc h1")?.textContent).toContain("Quorvane 0.1.0");
    expect(page.textContent).not.toContain("Once a day");
    expect(page.textContent).not.toContain("update the app");
    expect(page.textContent).toContain("New versions: https://quorvane.org/download");
    expect(page.textContent).toMatch(/The page, from npm: \d+ packages/);
    expect(page.querySelector(".help-logo[width='56']")).not.toBeNull();
    expect(texts(page, ".help-pager .help-card")).toEqual(["PreviousWhere references come from"]);
  });

  test.each(HELP_PAGES.map((p) => p.id))("%s draws with no problems of its own", async (id) => {
    const page = await show(id);
    expect(page.querySelector(".kvd-doc")).not.toBeNull();
    expect(page.querySelector(".doc-problems")?.textContent ?? null).toBeNull();
    expect(page.querySelector(".xref.broken, .broken")).toBeNull();
  });
});

describe("the assistant's tools", () => {
  const draftWrite = {
    name: "draft_write",
    description: "Writes a draft. Cite as [@key] and refer\nto @thm:mvt.",
    inputSchema: {
      type: "object",
      properties: {
        id: { type: "string", description: "the draft | or none" },
        markdown: { type: "string", description: "the whole lesson" },
        append: { type: "boolean" },
        from: { type: "integer", description: "where to start reading a long answer" },
      },
      required: ["markdown"],
    },
  };

  test("groups in order, parameters with their types and whether they are required, descriptions cleaned", () => {
    const text = agentToolsPart([
      { name: "doc_outline", description: "The outline.", inputSchema: { type: "object", properties: {} } },
      draftWrite,
      {
        name: "figure_edit",
        description: "Edits.",
        inputSchema: {
          type: "object",
          properties: { edits: { type: "array", items: { type: "object" } }, v: { type: ["string", "number"] }, w: {} },
          required: ["edits"],
        },
      },
    ]);
    expect(text).toBe(
      [
        "The assistant has 3 tools.",
        "",
        "### Reading the lesson",
        "",
        "The lesson open in the app: its outline, its blocks and its words.",
        "",
        "#### `doc_outline`",
        "",
        "The outline.",
        "",
        "No parameters.",
        "",
        "### Figures",
        "",
        "The figure library and the figure language: find, build, check and edit a figure.",
        "",
        "#### `figure_edit`",
        "",
        "Edits.",
        "",
        "| Parameter | Type | | What it is |",
        "|---|---|---|---|",
        "| `edits` | list of object | required |  |",
        "| `v` | string or number | optional |  |",
        "| `w` | any | optional |  |",
        "",
        "### Writing lessons, Lean and references",
        "",
        "Drafts, the lesson checker, Lean in the sandbox, Mathlib, and citations from the catalogues.",
        "",
        "#### `draft_write`",
        "",
        "Writes a draft. Cite as `[@key]` and refer to `@thm:mvt`.",
        "",
        "| Parameter | Type | | What it is |",
        "|---|---|---|---|",
        "| `id` | string | optional | the draft \\| or none |",
        "| `markdown` | string | required | the whole lesson |",
        "| `append` | boolean | optional |  |",
        "",
        "### Python and data",
        "",
        "The reader’s Python and Data panels.",
      ].join("\n"),
    );
  });

  test("a tool in no group is a fault of the program's tables", () => {
    expect(() => agentToolsPart([{ ...draftWrite, name: "draft_burn" }])).toThrow("help: the assistant's tool draft_burn belongs to no group");
  });
});
