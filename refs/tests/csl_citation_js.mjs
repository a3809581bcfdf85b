// Renders CSL records through citation-js (@citation-js/core with
// @citation-js/plugin-csl), as a reference manager would: each record alone,
// as an APA bibliography entry in plain text. The packages are the
// front-end's development dependencies, so they are looked up from its
// folder.
//
//   node csl_citation_js.mjs FRONTEND_FOLDER RECORDS.json
//
// RECORDS.json holds a list of CSL objects. Prints a JSON list with, per
// record, {"text": the entry} or {"error": what citation-js threw or
// warned}.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [frontend, recordsFile] = process.argv.slice(2);
const require = createRequire(join(frontend, 'package.json'));
const { Cite, logger } = require('@citation-js/core');
require('@citation-js/plugin-csl');

// citation-js reports input it cannot read through its logger rather than by
// throwing; such a warning counts as a failure of the record.
const warnings = [];
for (const level of ['warn', 'error']) {
  logger[level] = (...args) => warnings.push(args.map(String).join(' '));
}

const records = JSON.parse(readFileSync(recordsFile, 'utf8'));
const out = records.map((csl, index) => {
  warnings.length = 0;
  try {
    const cite = new Cite({ ...csl, id: `record-${index}` }, { forceType: '@csl/object' });
    const text = cite.format('bibliography', { format: 'text', template: 'apa', lang: 'en-US' }).trim();
    if (warnings.length > 0) return { error: warnings.join('; ') };
    return { text };
  } catch (error) {
    return { error: String(error && error.stack ? error.stack : error) };
  }
});
process.stdout.write(JSON.stringify(out) + '\n');
