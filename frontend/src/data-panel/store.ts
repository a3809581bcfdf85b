// The values beside each lesson, their worked-example tours and what the
// panel shows last; kept for the life of the page, never saved.

import type { DataValue } from "../data";

export const NO_LESSON = "(no lesson)";

export interface Tour {
  readonly id: string;
  /** The step expressions already run. */
  readonly done: readonly string[];
}

interface LessonData {
  readonly values: readonly DataValue[];
  readonly tour: Tour | null;
}

const EMPTY: LessonData = { values: [], tour: null };
const lessons = new Map<string, LessonData>();
const listeners = new Set<() => void>();
let shown = NO_LESSON;

function notify(): void {
  for (const listener of [...listeners]) listener();
}

function update(lesson: string, change: (data: LessonData) => LessonData): void {
  lessons.set(lesson, change(lessons.get(lesson) ?? EMPTY));
  notify();
}

export function subscribeData(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function lessonValues(lesson: string): readonly DataValue[] {
  return (lessons.get(lesson) ?? EMPTY).values;
}

export function lessonTour(lesson: string): Tour | null {
  return (lessons.get(lesson) ?? EMPTY).tour;
}

/** Stores a value; one of the same name is replaced and moves to the end. */
export function putValue(lesson: string, value: DataValue): void {
  update(lesson, (data) => ({ ...data, values: [...data.values.filter((v) => v.name !== value.name), value] }));
}

/** Changes a stored value where it stands (its verification, say). */
export function updateValue(lesson: string, value: DataValue): void {
  update(lesson, (data) => ({ ...data, values: data.values.map((v) => (v.name === value.name ? value : v)) }));
}

export function removeValue(lesson: string, name: string): void {
  update(lesson, (data) => ({ ...data, values: data.values.filter((v) => v.name !== name) }));
}

/** Removes every value of a lesson and puts its example away. */
export function clearLesson(lesson: string): void {
  update(lesson, () => EMPTY);
}

export function setTour(lesson: string, tour: Tour | null): void {
  update(lesson, (data) => ({ ...data, tour }));
}

export function markStepDone(lesson: string, expr: string): void {
  update(lesson, (data) => (data.tour && !data.tour.done.includes(expr) ? { ...data, tour: { ...data.tour, done: [...data.tour.done, expr] } } : data));
}

/** The lesson the panel shows last. */
export function shownLesson(): string {
  return shown;
}

export function showLesson(lesson: string): void {
  shown = lesson;
}
