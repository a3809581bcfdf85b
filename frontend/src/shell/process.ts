// Starting the program again (after an update is installed). Loaded on demand.

import { invoke } from "./bridge";

/** Ends the program and starts it again; the page goes with it. */
export const relaunch = (): Promise<void> => invoke<null>("plugin:process|restart").then(() => undefined);
