// A page for the browser tests of figures: the page's stylesheet and theme,
// figures shown on request, and a frame drawn as it is given (rasters).
import { createRoot } from "react-dom/client";
import "../index.css";
import type { Frame } from "../figure-language";
import { applyTheme, type ThemeId } from "../shell/theme";
import { FigureView, type FigureViewProps } from "./FigureView";
import { Picture } from "./Picture";
import { colourReader, opaqueColourReader } from "./raster";

declare global {
  interface Window {
    showFigures(figures: readonly (FigureViewProps & { spacer?: number })[], theme?: ThemeId): void;
    showFrame(frame: Frame): void;
    /** A figure colour as faces are coloured from it, read in the page's theme now. */
    readColour(name: string): readonly number[] | undefined;
  }
}

const root = createRoot(document.getElementById("root")!);

window.showFigures = (figures, theme = "paper") => {
  applyTheme(theme);
  root.render(
    <main className="kvd-doc">
      {figures.map(({ spacer, ...props }, i) => (
        <div key={i}>
          {spacer !== undefined && <div className="spacer" style={{ height: spacer }} />}
          <FigureView {...props} />
        </div>
      ))}
    </main>,
  );
};

window.showFrame = (frame) => {
  applyTheme("paper");
  root.render(
    <figure className="kvd-figure">
      <Picture frame={frame} space={false} label="Figure" markerPrefix="raster" rgbOf={colourReader(document.body)} />
    </figure>,
  );
};

window.readColour = (name) => opaqueColourReader(document.body)(name);

document.documentElement.dataset.ready = "true";
