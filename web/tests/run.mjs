// SPDX-License-Identifier: MIT
// Runs one browser test file with node's test runner. Where node is too
// old, or Chromium, playwright-core or axe-core is missing, it says so and
// exits with 77, which CTest reports as a skip.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';

const SKIP_STATUS = 77;

const testFile = process.argv[2];
for (const variable of ['VELMORA_PATH', 'VELMORA_PAGE', 'VELMORA_SAMPLE', 'VELMORA_TAPE_TO_WAV']) {
  if (!process.env[variable]) {
    console.log(`${variable} is not set: run the browser tests through ctest`);
    process.exit(1);
  }
}

const missing = [];
if (Number(process.versions.node.split('.')[0]) < 18) missing.push('nodejs 18 or later (Debian: nodejs)');
const chromium = process.env.VELMORA_CHROMIUM || '/usr/bin/chromium';
if (!fs.existsSync(chromium)) missing.push(`${chromium} (Debian: chromium)`);
for (const name of ['playwright-core', 'axe-core']) {
  try {
    createRequire(import.meta.url).resolve(name);
  } catch {
    missing.push(`${name} (npm ci in web/)`);
  }
}
if (missing.length > 0) {
  console.log(`skipped: the browser tests need ${missing.join(', ')}`);
  process.exit(SKIP_STATUS);
}

const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', testFile], { stdio: 'inherit' });
process.exit(run.status ?? 1);
