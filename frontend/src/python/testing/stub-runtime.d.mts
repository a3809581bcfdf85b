// Types of stub-runtime.mjs, a test helper shared with the benchmarks.
/** The folder of the npm package's core files. */
export function pyodidePackageFolder(): string;
/** Makes a runtime folder with stand-in wheels; answers it with a trailing "/". */
export function makeStubRuntime(folder: string): string;
/** Serves a runtime folder as the program's kvdpy scheme does; `url` ends in "/runtime/". */
export function serveRuntime(folder: string): Promise<{ url: string; close(): Promise<void> }>;
