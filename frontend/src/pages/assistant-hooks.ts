// What the shell tells the assistant and shows of it, before the assistant's
// script has come: nothing answers yet, and the open lesson is kept so the
// assistant learns of it when it arrives.
import type { AssistantHooks, OpenLesson } from "../shell/frame";

/**
 * Hooks that stand in for the assistant's own until `arrive` hands them
 * over, when the assistant's script has been fetched (its panel shown, or
 * fetched ahead).
 */
export function lazyAssistantHooks(): { readonly hooks: AssistantHooks; readonly arrive: (loaded: AssistantHooks) => void } {
  let hooks: AssistantHooks | null = null;
  let open: OpenLesson | null = null;
  // Each listener, with what stops its subscription to the loaded hooks.
  const listeners = new Map<() => void, (() => void) | null>();

  const arrive = (loaded: AssistantHooks) => {
    if (hooks) return;
    hooks = loaded;
    loaded.openLesson(open);
    for (const listener of [...listeners.keys()]) {
      listeners.set(listener, loaded.subscribe(listener));
      listener();
    }
  };

  const stand: AssistantHooks = {
    openLesson: (lesson) => {
      open = lesson;
      hooks?.openLesson(lesson);
    },
    subscribe: (listener) => {
      if (hooks) return hooks.subscribe(listener);
      listeners.set(listener, null);
      return () => {
        listeners.get(listener)?.();
        listeners.delete(listener);
      };
    },
    answering: () => hooks?.answering() ?? false,
  };
  return { hooks: stand, arrive };
}
