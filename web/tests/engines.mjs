// SPDX-License-Identifier: MIT
// The three browser engines, each driven as its own tools drive it, behind
// one small interface: open a page, run a function in it, close. Chromium
// through playwright-core, Firefox ESR through puppeteer-core over
// WebDriver BiDi, and WebKitGTK's MiniBrowser through WebKitWebDriver with
// selenium-webdriver, in a virtual X display. Each engine speaks Spanish.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

export const ENGINES = {
  chromium: {
    title: 'Chromium',
    binary: () => process.env.VELMORA_CHROMIUM || '/usr/bin/chromium',
    packages: ['playwright-core'],
    debian: 'chromium',
  },
  firefox: {
    title: 'Firefox',
    binary: () => process.env.VELMORA_FIREFOX || '/usr/bin/firefox-esr',
    packages: ['puppeteer-core'],
    debian: 'firefox-esr',
  },
  webkit: {
    title: 'WebKit',
    binary: () => process.env.VELMORA_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
    driver: () => process.env.VELMORA_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver',
    display: () => '/usr/bin/Xvfb',
    packages: ['selenium-webdriver'],
    debian: 'webkit2gtk-driver, xvfb',
  },
};

// What an engine lacks on this machine, as a person would install it.
export function missingFor(name) {
  const engine = ENGINES[name];
  const missing = [];
  for (const file of [engine.binary(), engine.driver?.(), engine.display?.()].filter(Boolean)) {
    if (!fs.existsSync(file)) missing.push(`${file} (Debian: ${engine.debian})`);
  }
  return missing;
}

// A free port on this machine's loopback.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Waits until something listens on the port, or the process ends.
async function listening(port, child) {
  for (let tries = 0; tries < 200; tries++) {
    if (child.exitCode !== null) throw new Error(`it ended with status ${child.exitCode}`);
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => {
        socket.end();
        resolve(true);
      });
      socket.on('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`nothing listens on ${port}`);
}

const SPANISH_ENV = { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', LANGUAGE: 'es' };

async function openChromium() {
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({
    executablePath: ENGINES.chromium.binary(),
    env: { ...process.env, ...SPANISH_ENV },
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--lang=es-ES'],
  });
  const page = await browser.newPage({ locale: 'es-ES' });
  return {
    goto: (url) => page.goto(url),
    run: (fn, arg) => page.evaluate(fn, arg),
    close: () => browser.close(),
  };
}

async function openFirefox() {
  const { default: puppeteer } = await import('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: ENGINES.firefox.binary(),
    headless: true,
    env: { ...process.env, ...SPANISH_ENV },
    extraPrefsFirefox: { 'intl.accept_languages': 'es-ES, es', 'intl.locale.requested': 'es-ES' },
  });
  const page = await browser.newPage();
  return {
    goto: (url) => page.goto(url),
    run: (fn, arg) => page.evaluate(fn, arg),
    close: () => browser.close(),
  };
}

async function openWebKit() {
  const { Builder } = await import('selenium-webdriver');
  const children = [];
  const stopAll = () => children.reverse().forEach((child) => child.exitCode === null && child.kill());
  try {
    // A display of its own, the first free number from 90 on.
    let display = 90;
    while (fs.existsSync(`/tmp/.X11-unix/X${display}`) || fs.existsSync(`/tmp/.X${display}-lock`)) display++;
    const screen = spawn(ENGINES.webkit.display(), [`:${display}`, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
      { stdio: 'ignore' });
    children.push(screen);
    const port = await freePort();
    // WebKitGTK takes the page's languages from the locale's variables.
    const driver = spawn(ENGINES.webkit.driver(), [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: 'ignore', env: { ...process.env, LANGUAGE: 'es', LANG: 'es_ES.UTF-8', LC_ALL: '', DISPLAY: `:${display}` },
    });
    children.push(driver);
    await listening(port, driver);
    const session = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: ENGINES.webkit.binary(), args: ['--automation'] },
    }).build();
    return {
      goto: (url) => session.get(url),
      // The function runs as an asynchronous script, its result or error
      // handed back through the callback WebDriver gives it.
      run: async (fn, arg) => {
        await session.manage().setTimeouts({ script: 300000 });
        const outcome = await session.executeAsyncScript(`const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => (${fn.toString()})(arguments[0]))
            .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`, arg);
        if (outcome.error) throw new Error(outcome.error);
        return outcome.value;
      },
      close: async () => {
        try {
          await session.quit();
        } finally {
          stopAll();
        }
      },
    };
  } catch (error) {
    stopAll();
    throw error;
  }
}

export function openEngine(name) {
  return { chromium: openChromium, firefox: openFirefox, webkit: openWebKit }[name]();
}
