// The figure pages: the library, the guide and the make page with its
// figure editor, which the draft editor uses too.
export { FigureLibraryPage, ScenarioCard } from "./LibraryPage";
export { FigureGuidePage } from "./GuidePage";
export { figureGuideText } from "./guide-text";
export { FigureMakePage } from "./MakePage";
export { FigureEditor, figureSnippets, type FigureEditorProps } from "./FigureEditor";
export { addToDraft } from "./drafting";
export { MakerContext, type Maker } from "./Describe";
export { openInFigureEditor } from "./parts";
export {
  keepSliderPositions, readFigureLine, readLineStyles, setColour, setLabel, setSliderLine, toggleStyle, writeFigureLine,
  type FigureLine,
} from "./rewrites";
export { completionContext, deriveTemplate, namesAbove, rankCompletions, type FigureCompletion } from "./completion";
export { figureCompletions } from "./editor-sources";
export { figureLint, lineMarks } from "./lint";
