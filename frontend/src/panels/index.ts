// Panels beside the page: where each sits (docked or floating), the grid the
// docked ones make, and the frame every panel is drawn in.
export { dockLayout, dockRows, NARROW, type DockCell, type DockLayout } from "./layout";
export { PanelFrame, type PanelFrameProps } from "./PanelFrame";
export {
  defaultPlacement,
  defaultPlacements,
  holdInside,
  readPlacements,
  readPlacementsText,
  type Placement,
  type Placements,
  type WindowSize,
} from "./placements";
export { createPlacementStore, placementStore, usePlacements, windowSize, type PlacementStore, type UsePlacements } from "./store";
