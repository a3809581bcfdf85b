/**
 * Figures drawn live in the page: FigureView, and the slider groups that
 * figures of a page share.
 */
export { FigureView, type FigureViewProps } from "./FigureView";
export { sliderGroup, type SliderGroup } from "./slider-group";
