// SPDX-License-Identifier: MIT
// Runs one browser test file with node's test runner in one engine:
//   node run.mjs chromium|firefox|webkit FILE
// Where node is too old, or the engine or its npm package is missing, it
// says so and exits with 77, which CTest reports as a skip.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';

import { ENGINES, missingFor } from './engines.mjs';

const SKIP_STATUS = 77;

const [engine, testFile] = process.argv.slice(2);
if (!(engine in ENGINES) || !testFile) {
  console.log('usage: node run.mjs chromium|firefox|webkit FILE');
  process.exit(2);
}
for (const variable of ['VELMORA_PATH', 'VELMORA_PAGE', 'VELMORA_SAMPLE', 'VELMORA_TAPE_TO_WAV']) {
  if (!process.env[variable]) {
    console.log(`${variable} is not set: run the browser tests through ctest`);
    process.exit(1);
  }
}

const missing = [];
if (Number(process.versions.node.split('.')[0]) < 18) missing.push('nodejs 18 or later (Debian: nodejs)');
missing.push(...missingFor(engine));
for (const name of [...ENGINES[engine].packages, 'axe-core']) {
  try {
    createRequire(import.meta.url).resolve(name);
  } catch {
    missing.push(`${name} (npm ci in web/)`);
  }
}
if (missing.length > 0) {
  console.log(`skipped: the browser tests in ${ENGINES[engine].title} need ${missing.join(', ')}`);
  process.exit(SKIP_STATUS);
}

const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', testFile],
  { stdio: 'inherit', env: { ...process.env, VELMORA_ENGINE: engine } });
process.exit(run.status ?? 1);
