// A page for the browser tests of formulas: TexView in a paragraph that
// counts its clicks, and renderTex for the test to call.
import { createRoot } from "react-dom/client";
import { renderTex, TexView } from "./index";

declare global {
  interface Window {
    renderTex: typeof renderTex;
    paragraphClicks: number;
  }
}

window.renderTex = renderTex;
window.paragraphClicks = 0;

createRoot(document.getElementById("root")!).render(
  <p id="outside" onClick={() => window.paragraphClicks++}>
    <TexView source={"\\decl{Nat/succ}{n + 1} = m"} />
  </p>,
);
