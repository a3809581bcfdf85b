// The figure pages: the library, the guide and the make page.
export { FigureLibraryPage, ScenarioCard } from "./LibraryPage";
export { FigureGuidePage } from "./GuidePage";
export { figureGuideText } from "./guide-text";
export { MakerContext, type Maker } from "./Describe";
export { openInFigureEditor } from "./parts";
