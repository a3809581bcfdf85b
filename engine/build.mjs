// Bundles the engine into one self-contained script with the front-end's
// bundler (Vite), its libraries taken from the front-end's node_modules:
//
//   node engine/build.mjs OUTPUT
//
// The script starts with "#!/usr/bin/env node" and is made executable, so
// the app starts it as it starts any engine program.
import { chmodSync, mkdtempSync, renameSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const output = resolve(process.argv[2] ?? 'quorvane-engine.mjs');
const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, '..', 'frontend');
const require = createRequire(join(frontend, 'node_modules', '/'));
const { build } = await import(require.resolve('vite'));

const staging = mkdtempSync(join(tmpdir(), 'quorvane-engine-build-'));
try {
  await build({
    root: here,
    configFile: false,
    logLevel: 'warn',
    plugins: [
      {
        // Bare imports resolve as from the front-end, which holds the libraries.
        name: 'libraries-of-the-front-end',
        enforce: 'pre',
        resolveId(source, importer, options) {
          if (/^[./]/.test(source) || source.startsWith('node:') || !importer?.startsWith(join(here, 'src'))) return null;
          return this.resolve(source, join(frontend, 'package.json'), { ...options, skipSelf: true });
        },
      },
    ],
    ssr: { noExternal: true, target: 'node' },
    build: {
      ssr: join(here, 'src', 'main.mjs'),
      outDir: staging,
      emptyOutDir: true,
      minify: true,
      target: 'node20',
      rollupOptions: { output: { entryFileNames: basename(output), codeSplitting: false, banner: '#!/usr/bin/env node' } },
    },
  });
  chmodSync(join(staging, basename(output)), 0o755);
  renameSync(join(staging, basename(output)), output);
} finally {
  rmSync(staging, { recursive: true, force: true });
}
