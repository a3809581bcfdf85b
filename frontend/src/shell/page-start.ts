// Imported by the page's entry right after the storage copy: the theme and
// the figure store's merge with the core begin while the rest of the page's
// script (the lesson packs, the typesetter, the pages) is still evaluated,
// so the core's figure list has come by the time the page mounts.
import { beginPageStart } from "./app-shell/start";

void beginPageStart();
