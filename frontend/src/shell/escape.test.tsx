// @vitest-environment jsdom
import { act, type ComponentType, useState } from "react";
import { flushSync } from "react-dom";
import { expect, test } from "vitest";
import { lazyPart } from "./frame/lazy-part";
import { useEscape } from "./escape";
import { testRoot } from "../test-support/react-root";

const view = testRoot();

// The browser lets React redraw between two listeners of one key press;
// flushSync does that here, in the sheet's own close.
function Sheet({ onClose }: { onClose: () => void }) {
  useEscape(() => flushSync(onClose));
  return <div data-dialog="sheet" />;
}

function Dialog({ onClose }: { onClose: () => void }) {
  useEscape(onClose);
  return <div data-dialog="dialog" />;
}

const LateDialog = lazyPart("The dialog", () => Promise.resolve(Dialog));

/** A page that opens a sheet, then a dialog over it; both get a new `onClose` on every draw. */
function Page({ DialogPart }: { DialogPart: ComponentType<{ onClose: () => void }> }) {
  const [sheet, setSheet] = useState(true);
  const [dialog, setDialog] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setDialog(true)}>
        Open
      </button>
      {dialog && <DialogPart onClose={() => setDialog(false)} />}
      {sheet && <Sheet onClose={() => setSheet(false)} />}
    </>
  );
}

const shown = () => [...document.querySelectorAll("[data-dialog]")].map((element) => element.getAttribute("data-dialog"));
const escape = () => act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));

test.each([
  ["with the page's first script", Dialog],
  ["in a script of its own, after the sheet", LateDialog],
])("Escape closes the dialog in front, one at a time, when it comes %s", async (_, DialogPart) => {
  act(() => view.root.render(<Page DialogPart={DialogPart} />));
  await act(async () => {
    view.container.querySelector("button")!.click();
    await new Promise((r) => setTimeout(r, 0));
  });
  expect(shown()).toEqual(["dialog", "sheet"]);
  escape();
  expect(shown()).toEqual(["sheet"]);
  escape();
  expect(shown()).toEqual([]);
});

/** A panel holding an editor that takes Escape for itself, as a completion list does. */
function Panel({ onClose }: { onClose: () => void }) {
  useEscape((event) => {
    if (!event.defaultPrevented) onClose();
  });
  return (
    <div data-dialog="panel">
      <input onKeyDown={(event) => event.key === "Escape" && event.preventDefault()} />
    </div>
  );
}

test("a key the front dialog's editor took closes nothing, neither the dialog nor the one behind it", () => {
  function Both() {
    const [sheet, setSheet] = useState(true);
    const [panel, setPanel] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setPanel(true)}>
          Open
        </button>
        {sheet && <Sheet onClose={() => setSheet(false)} />}
        {panel && <Panel onClose={() => setPanel(false)} />}
      </>
    );
  }
  act(() => view.root.render(<Both />));
  act(() => view.container.querySelector("button")!.click());
  expect(shown()).toEqual(["sheet", "panel"]);
  const input = view.container.querySelector("input")!;
  act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
  expect(shown()).toEqual(["sheet", "panel"]);
  escape();
  expect(shown()).toEqual(["sheet"]);
});
