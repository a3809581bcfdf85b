// The set-up sheet, the plug-ins panel and the search page over the fake
// core, each beside the placeholder that stood in its place, for the
// opening benchmark: each button opens one of them, "#close" closes it.
import "../shell/storage-copy";
import "../index.css";
import { type ReactNode, useEffect, useState } from "react";
import { panelPlaceholders, SearchPlaceholder, SetupPlaceholder } from "../pages/placeholders";
import { loadPacks } from "../pages/packs";
import { PluginsPanel } from "../plugins-panel";
import { SearchPage } from "../search";
import { startPage } from "../shell/app-shell";
import { installFakeCore } from "../shell/fake-core";
import { SetupSheet } from "./SetupSheet";

const part = (id: string, name: string, download: number) => ({
  id, title: name, why: "", ready: false, update: null, downloadMb: download, diskMb: download * 4,
});
installFakeCore({
  answers: {
    lean_setup_status: { source: "app-data", downloadMb: 1060, diskMb: 10820, parts: [part("toolchain", "Lean", 600), part("mathlib", "Mathlib", 460)] },
    lean_setup_watch: { running: false, last: null },
    downloads_status: [{ id: "python", ready: false, available: true, running: false, done: 0, download: 126_000_000, disk: 400_000_000 }],
    storage_status: { parts: [{ id: "lean", bytes: 3_100_000_000, removable: true }], elanLean: false },
    plugins_list: {
      installed: [{ id: "binomials", manifest: { name: "Binomials", version: "1", licence: "MIT", description: "Counts subsets." }, class: "permissive", enabled: true, catalogued: true, libraries: [] }],
      catalogue: Array.from({ length: 12 }, (_, i) => ({
        id: `entry-${i}`, name: `Entry ${i}`, licence: "MIT", class: "permissive", kinds: ["tools", "python", "lean"].slice(i % 3, (i % 3) + 1),
        description: "A catalogue entry.", brings: [], installed: false, installable: true,
      })),
    },
    lean_search: { ready: true, stale: false, total: 251234, entries: [] },
    lean_steps: { declarations: [], steps: [], lemmas: [] },
  },
});

const packs = loadPacks();
const noop = () => {};
const PluginsPlaceholder = panelPlaceholders.plugins;
const SHOWN: Record<string, () => ReactNode> = {
  "open-setup": () => <SetupSheet focus={null} onClose={noop} />,
  "open-setup-placeholder": () => <SetupPlaceholder focus={null} onClose={noop} />,
  "open-plugins": () => <PluginsPanel />,
  "open-plugins-placeholder": () => <PluginsPlaceholder openLesson={null} showPanel={noop} autoAsk={null} />,
  "open-search": () => <SearchPage packs={packs} />,
  "open-search-placeholder": () => <SearchPlaceholder />,
};

function Harness() {
  const [shown, setShown] = useState<string | null>(null);
  useEffect(() => {
    document.documentElement.dataset.rendered = "true";
  }, []);
  return (
    <>
      {Object.keys(SHOWN).map((id) => (
        <button key={id} id={id} type="button" onClick={() => setShown(id)}>
          {id}
        </button>
      ))}
      <button id="close" type="button" onClick={() => setShown(null)}>
        close
      </button>
      {shown && SHOWN[shown]!()}
    </>
  );
}

startPage(<Harness />);
